// Fills a workspace with a made-up practice for development and benchmarks: patients with
// realistic names (some with accents), each with a history of dictated visits over the past
// years, every note composed from a generated spoken dictation by the product's own composer.
//
// What is written is what the visit operations write: patients by createPatient; each visit
// started as createVisit starts it (the next number of its patient, a "created" entry), its
// note by writeNote and, for all but a patient's open visit, locked by finalizeVisit. Only the
// counting of createVisit is done here, from the generator's own tally, because counting by
// reading every visit makes the operation slower with every note and a practice of 50,000
// notes out of reach. The operations read the clock, so every time stamp (createdAt, updatedAt,
// finalizedAt, the entries' times) is the time of generation, while the dates of service span
// the past years. No imported visits, recordings or plans are made.
//
// Writes are grouped into transactions of `batchSize` visits, so a run costs one sync to disk
// per batch rather than several per visit; a failure stops the run after the last whole batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/common/result.h"
#include "core/records/store.h"

namespace quillon::tools {

struct GenerateOptions {
  size_t patients = 50;
  size_t visits = 500;  // spread over the patients, at least one each while there are enough
  uint64_t seed = 1;    // the same seed and counts give the same names, dates and dictations
  int years = 10;       // dates of service fall within this many years up to today
  size_t batchSize = 200;
  // Roughly this share of the patients keep their latest visit open (a draft).
  double openShare = 0.03;
  std::string actor = "Workspace generator";
  // Called after each batch with the visits written so far and the total.
  std::function<void(size_t done, size_t total)> progress;
};

struct GenerateSummary {
  size_t patients = 0;
  size_t visits = 0;
  size_t openVisits = 0;
};

// Adds the made-up practice to `store` (which may already hold records; they are left alone).
Result<GenerateSummary> generateWorkspace(WorkspaceStore& store, const GenerateOptions& options);

// One spoken-style dictation with values (pain, blood pressure, ranges of motion, grip,
// disability index), varied by `seed`. Exposed so that tests and benchmarks can compose it.
std::string generatedDictation(uint64_t seed, const std::string& patientName, int visitNumber);

}  // namespace quillon::tools
