/*
 * Drives the note workflow against a real store in a temporary directory: patients and visits are
 * created, notes written, edited and locked, recordings attached, plans drafted and approved.
 * Results are checked in two places, the visit as returned or stored and the audit chain, and a
 * refused operation should change neither. SetUp opens the store and makes one patient, on whom
 * startVisit and draftWith build visits; lastEntry and actions then read the chain. The last test
 * stands apart from the fixture and opens the sample workspace through the meta database.
 */
#include "core/workflow/workflow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/common/hash.h"
#include "core/compose/compose.h"
#include "core/records/audit.h"
#include "core/records/store.h"
#include "core/workflow/plan_records.h"
#include "core/workflow/workspaces.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::TempDir;

constexpr const char* kActor = "dr.lane@example.com";

class WorkflowTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests may use store_ without
  // checking it. The blanks around the name matter: a test below expects them gone from patient_.
  void SetUp() override {
    auto opened = WorkspaceStore::open(dir_.path(), "w_0123456789abcdef");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    store_ = std::move(opened).value();
    auto patient = createPatient(*store_, "  Corwin Ashcombe ", std::string("1975-05-09"));
    ASSERT_TRUE(patient.ok()) << patient.error().message;
    patient_ = *patient;
  }

  // Passing nullopt leaves the day to createVisit. On failure the helper reports and returns an
  // empty Visit, since the ASSERT macros return without a value and so only fit void functions.
  Visit startVisit(const std::optional<std::string>& date = std::string("2026-05-04")) {
    auto visit = createVisit(*store_, patient_.id, kActor, date);
    EXPECT_TRUE(visit.ok()) << visit.error().message;
    return visit.ok() ? *visit : Visit{};
  }

  // A draft visit with the given sections, stored directly.
  Visit draftWith(std::vector<NoteSection> sections, std::vector<std::string> header = {}) {
    // createVisit gives the visit its number and its "created" entry; the put that follows goes
    // past the workflow, so it adds no entry, keeps updatedAt and reads no measures from the text.
    // Tests that list the actions count on that.
    Visit visit = startVisit();
    visit.sections = std::move(sections);
    visit.header = std::move(header);
    EXPECT_TRUE(store_->put(visit).ok());
    return visit;
  }

  // Reads the visit back, so a comparison shows what was kept and not just what an operation
  // returned.
  Visit stored(const std::string& id) {
    auto visit = requireVisit(*store_, id);
    EXPECT_TRUE(visit.ok());
    return visit.ok() ? *visit : Visit{};
  }

  std::vector<std::string> actions(const std::string& visitId) {
    auto entries = listAuditEntries(*store_, visitId);
    EXPECT_TRUE(entries.ok());
    std::vector<std::string> names;
    if (entries.ok()) {
      for (const AuditEntry& entry : *entries) names.push_back(entry.action);
    }
    return names;
  }

  // The empty entry on failure avoids calling back() on an empty list; the caller's comparison
  // then fails instead.
  AuditEntry lastEntry(const std::string& visitId) {
    auto entries = listAuditEntries(*store_, visitId);
    EXPECT_TRUE(entries.ok() && !entries->empty());
    return entries.ok() && !entries->empty() ? entries->back() : AuditEntry{};
  }

  TempDir dir_;
  std::unique_ptr<WorkspaceStore> store_;
  Patient patient_;
};

// key is what editSection looks up. heading is the line as printed, with its number and colon,
// which the audit detail leaves out.
NoteSection section(std::string key, std::string heading, std::string role, std::string body) {
  NoteSection s;
  s.key = std::move(key);
  s.heading = std::move(heading);
  s.role = std::move(role);
  s.body = std::move(body);
  return s;
}

TEST_F(WorkflowTest, CreatePatientTrimsTheNameAndRefusesBadInput) {
  EXPECT_EQ(patient_.name, "Corwin Ashcombe");
  EXPECT_EQ(patient_.dob, "1975-05-09");
  EXPECT_EQ(patient_.source, PatientSource::kCreated);
  EXPECT_THAT(patient_.id, StartsWith("p_"));
  EXPECT_EQ(createPatient(*store_, " \t", std::nullopt).error().code, ErrorCode::kInvalidArgument);
  // The date has the right shape, but February has no 30th day.
  EXPECT_EQ(createPatient(*store_, "A", std::string("1975-02-30")).error().code,
            ErrorCode::kInvalidArgument);
  auto imported = createPatient(*store_, "B", std::nullopt, PatientSource::kImported);
  ASSERT_TRUE(imported.ok());
  EXPECT_FALSE(imported->dob.has_value());
  EXPECT_EQ(store_->all<Patient>()->size(), 2u);
}

TEST_F(WorkflowTest, VisitNumbersCountEveryVisitOfThePatientWhateverItsStatus) {
  const Visit first = startVisit();
  EXPECT_EQ(first.visitNumber, 1);
  EXPECT_EQ(first.status, VisitStatus::kDraft);
  EXPECT_EQ(first.source, VisitSource::kDictated);
  EXPECT_EQ(first.date, "2026-05-04");
  EXPECT_EQ(first.createdAt, first.updatedAt);
  EXPECT_EQ(lastEntry(first.id).detail, "visit 1");
  EXPECT_EQ(lastEntry(first.id).actor, kActor);

  // Two finalized visits and one imported one, plus a visit of somebody else.
  Visit second = startVisit();
  second.status = VisitStatus::kFinalized;
  ASSERT_TRUE(store_->put(second).ok());
  // The copy gets a new id but keeps number 2. With three visits the highest number is then 2, so
  // the expected 4 comes from counting the visits; the highest plus one would be 3.
  Visit imported = second;
  imported.id = "v_imported00000000";
  imported.status = VisitStatus::kImported;
  ASSERT_TRUE(store_->put(imported).ok());
  Visit firstDone = stored(first.id);
  firstDone.status = VisitStatus::kFinalized;
  ASSERT_TRUE(store_->put(firstDone).ok());
  auto other = createPatient(*store_, "Someone Else", std::nullopt);
  ASSERT_TRUE(createVisit(*store_, other->id, kActor).ok());

  const Visit fourth = startVisit(std::nullopt);
  EXPECT_EQ(fourth.visitNumber, 4);
  EXPECT_EQ(lastEntry(fourth.id).detail, "visit 4");
  // Without a date the visit takes the day part of its creation time, the first ten characters of
  // the timestamp.
  EXPECT_EQ(fourth.date, fourth.createdAt.substr(0, 10));
}

TEST_F(WorkflowTest, WritingTwiceReplacesTheNoteAndAppendsTwoEntriesEachTime) {
  const Visit visit = startVisit();
  // Eight words with uneven gaps: splitting at each single blank or newline would count empty
  // words as well. The transcript must keep those gaps as they were.
  const std::string dictation = "Pain is  6/10\n\ntoday.   Cervical flexion 40 degrees.";
  auto first = writeNote(*store_, visit.id, dictation, kActor);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->transcript, dictation);
  EXPECT_FALSE(first->sections.empty());
  EXPECT_FALSE(first->measures.empty());
  // Stored values carry no positions in the text, which would no longer hold once a section is
  // edited.
  for (const Measure& m : first->measures) {
    EXPECT_EQ(m.start, 0u);
    EXPECT_EQ(m.end, 0u);
  }
  EXPECT_EQ(stored(visit.id), *first);

  auto entries = listAuditEntries(*store_, visit.id);
  ASSERT_EQ(entries->size(), 3u);
  // Words are runs of non-white-space, however long the white space between them.
  EXPECT_EQ((*entries)[1].detail, "8 words · " + fingerprint(dictation));
  // The expected counts come from composing the same dictation with the same context, so a change
  // in the composer moves both sides together. What is tested is that writeNote uses this context
  // and words its entry from these figures.
  const ComposedNote composed = composeNote(dictation, plainLayout(),
                                            {patient_.name, patient_.dob, visit.date, 1, {}});
  EXPECT_EQ((*entries)[2].detail,
            std::to_string(composed.stats.placed) + " sentences placed · " +
                std::to_string(composed.stats.stockUsed) + " in your standard wording · " +
                std::to_string(composed.measures.size()) + " values");

  auto second = writeNote(*store_, visit.id, "Pain is 3/10 today.", kActor);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->transcript, "Pain is 3/10 today.");
  ASSERT_EQ(second->measures.size(), 1u);
  EXPECT_EQ(second->measures[0].value, 3);
  EXPECT_THAT(actions(visit.id), ElementsAre("created", "dictation-added", "note-written",
                                             "dictation-added", "note-written"));
  EXPECT_THAT(lastEntry(visit.id).detail, StartsWith("1 sentences placed · "));
}

TEST_F(WorkflowTest, WritingUsesTheLearnedTemplateAndTheCarriedValues) {
  Template tmpl = plainLayout();
  // The "MRN" field has the source "other" and is filled from the patient's carried values,
  // matched by label.
  tmpl.header = {HeaderLine{HeaderLineKind::kFields,
                            "",
                            "    ",
                            {HeaderField{"Patient", "patient", ": ", std::nullopt},
                             HeaderField{"MRN", "other", ": ", std::nullopt}}}};
  // No id is set: the entry's default one is where writeNote finds the format in use.
  TemplateEntry entry;
  entry.templateRecord = templateToJson(tmpl);
  ASSERT_TRUE(store_->put(entry).ok());
  Patient carried = patient_;
  carried.carried = {{"MRN", "A-77"}};
  ASSERT_TRUE(store_->put(carried).ok());

  const Visit visit = startVisit();
  auto written = writeNote(*store_, visit.id, "Pain is 6/10 today.", kActor);
  ASSERT_TRUE(written.ok());
  ComposeContext context{patient_.name, patient_.dob, visit.date, 1, {{"MRN", "A-77"}}};
  EXPECT_EQ(written->header, composeNote("Pain is 6/10 today.", tmpl, context).header);
}

// A locked note leaves out a header field it has no value for, and a line of nothing else; the
// seal is of the note as it is kept. A line no longer as the format writes it is left alone.
TEST_F(WorkflowTest, FinalizingLeavesOutHeaderFieldsWithoutAValue) {
  Template tmpl = plainLayout();
  const auto fields = [](std::string gap, std::vector<HeaderField> list) {
    return HeaderLine{HeaderLineKind::kFields, "", std::move(gap), std::move(list)};
  };
  // Four cases in one header: fixed text; a line where the birth date has no value but the others
  // do; a line with no value at all; and a line that is altered by hand below.
  tmpl.header = {
      HeaderLine{HeaderLineKind::kStatic, "HARBOUR PHYSIO", "", {}},
      fields("    ", {{"Patient", "patient", ": ", std::nullopt},
                      {"DOB", "dob", ": ", std::nullopt},
                      {"MRN", "other", ": ", std::nullopt}}),
      fields(" | ", {{"Referring", "other", ": ", std::nullopt},
                     {"Insurance", "other", ": ", std::nullopt}}),
      fields("    ", {{"Visit #", "visit", ": ", std::nullopt}}),
  };
  TemplateEntry entry;
  entry.templateRecord = templateToJson(tmpl);
  ASSERT_TRUE(store_->put(entry).ok());
  auto undated = createPatient(*store_, "Ada Quill", std::nullopt);
  ASSERT_TRUE(undated.ok());
  Patient carried = *undated;
  carried.carried = {{"MRN", "A-77"}};
  ASSERT_TRUE(store_->put(carried).ok());

  auto visit = createVisit(*store_, carried.id, kActor, std::string("2026-05-04"));
  ASSERT_TRUE(visit.ok());
  auto written = writeNote(*store_, visit->id, "Neck pain 6/10.", kActor);
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_THAT(written->header, ElementsAre("HARBOUR PHYSIO", "Patient: Ada Quill    DOB:    MRN: A-77",
                                           "Referring: | Insurance:", "Visit #: 1"));
  // Typed over by hand: no longer the format's line, so kept as it is.
  Visit edited = *written;
  edited.header[3] = "Visit #:    (first)";
  ASSERT_TRUE(store_->put(edited).ok());

  auto locked = finalizeVisit(*store_, visit->id, kActor);
  ASSERT_TRUE(locked.ok()) << locked.error().message;
  EXPECT_THAT(locked->header,
              ElementsAre("HARBOUR PHYSIO", "Patient: Ada Quill    MRN: A-77", "Visit #:    (first)"));
  EXPECT_EQ(stored(visit->id).header, locked->header);
  // The hash must match the shortened header. Taken before the empty fields were dropped, it would
  // not fit the text that is kept.
  EXPECT_EQ(locked->finalizedHash, fingerprint(visitNoteText(stored(visit->id), tmpl)));
}

TEST_F(WorkflowTest, EditingASectionReReadsTheValues) {
  const Visit visit = draftWith({
      section("reason", "1. REASON FOR VISIT:", "complaint", "Neck pain 6/10."),
      section("objective", "2. OBJECTIVE:", "objective", "Cervical flexion 40 degrees. Pain 4/10."),
  });

  // A value mentioned in two sections is stored once, from the first.
  auto edited = editSection(*store_, visit.id, "objective", "Cervical flexion 45 degrees. Pain 4/10.",
                            kActor);
  ASSERT_TRUE(edited.ok()) << edited.error().message;
  EXPECT_EQ(edited->sections[1].body, "Cervical flexion 45 degrees. Pain 4/10.");
  EXPECT_EQ(edited->sections[0].body, "Neck pain 6/10.");
  std::vector<std::string> keys;
  for (const Measure& m : edited->measures) keys.push_back(m.key + "=" + formatNumber(m.value));
  // pain.current is taken from the first section; the 4/10 in the second repeats the key and is
  // dropped.
  EXPECT_THAT(keys, ElementsAre("pain.current=6", "rom.cervical.flexion=45"));
  // The entry holds the heading without "2. " and the colon, and a fingerprint in place of the
  // clinical text.
  EXPECT_EQ(lastEntry(visit.id).detail,
            "OBJECTIVE · " + fingerprint("Cervical flexion 45 degrees. Pain 4/10."));

  // Editing the value out of the first section leaves the second section's value.
  edited = editSection(*store_, visit.id, "reason", "Neck pain.", kActor);
  ASSERT_TRUE(edited.ok());
  keys.clear();
  for (const Measure& m : edited->measures) keys.push_back(m.key + "=" + formatNumber(m.value));
  // Both values now come from the objective section, so they follow its text: flexion first, then
  // the pain value that was hidden before.
  EXPECT_THAT(keys, ElementsAre("rom.cervical.flexion=45", "pain.current=4"));
  EXPECT_EQ(lastEntry(visit.id).detail, "REASON FOR VISIT · " + fingerprint("Neck pain."));

  // An unknown key changes no text but is still recorded under the key.
  const Visit before = stored(visit.id);
  edited = editSection(*store_, visit.id, "nothing", "Pain 9/10.", kActor);
  ASSERT_TRUE(edited.ok());
  EXPECT_EQ(edited->sections, before.sections);
  EXPECT_EQ(lastEntry(visit.id).detail, "nothing · " + fingerprint("Pain 9/10."));
}

// The seal checked below takes the values as compact JSON with null for what is absent, so
// spacing, member order and number format all belong to it: changing one of them changes the
// fingerprint.
TEST_F(WorkflowTest, FinalizingFingerprintsTheTextAndCarriesHeaderValues) {
  Patient known = patient_;
  // One value the note does not mention and one it contradicts, to show that carrying merges and
  // does not replace the whole list.
  known.carried = {{"Referring", "Dr. Ames"}, {"MRN", "old"}};
  ASSERT_TRUE(store_->put(known).ok());
  Visit visit = draftWith({section("subjective", "Subjective:", "subjective", "Neck pain 6/10.")},
                          {"Patient: Corwin Ashcombe    MRN: 12345    Insurance: Acme Health",
                           "Provider: Dr. Lane  Date of Service: 05/04/2026",
                           "Clinic: North 1 Plan: Gold"});
  // Stored values that differ from the note are replaced by what the note says.
  visit.measures = {Measure{"bp", MeasureKind::kBp, "Blood Pressure", 120}};
  ASSERT_TRUE(store_->put(visit).ok());

  auto finalized = finalizeVisit(*store_, visit.id, kActor);
  ASSERT_TRUE(finalized.ok()) << finalized.error().message;
  EXPECT_EQ(finalized->status, VisitStatus::kFinalized);
  // The text is rendered here from the draft, apart from finalizeVisit, and hashed with sha256Hex.
  // That fixes finalizedHash as the first 16 hex digits of the SHA-256 of exactly this text.
  const std::string text =
      renderNoteText(visit.header, visit.sections, visit.signoff, plainLayout().headingStyle.inlineBody);
  EXPECT_EQ(finalized->finalizedHash, sha256Hex(text).substr(0, 16));
  EXPECT_EQ(finalized->finalizedAt, finalized->updatedAt);
  ASSERT_EQ(finalized->measures.size(), 1u);
  EXPECT_EQ(finalized->measures[0].key, "pain.current");
  // The seal: the text, then the patient, the patient's name, the date, the values and the
  // heading style the text was rendered with.
  EXPECT_EQ(lastEntry(visit.id).detail,
            "content " + *finalized->finalizedHash + " · sealed 3 " + fingerprint(patient_.id) +
                " " + fingerprint("Corwin Ashcombe") + " " + fingerprint(visit.date) + " " +
                fingerprint(R"([["pain.current",6,null,"/10",null]])") +
                (plainLayout().headingStyle.inlineBody ? " inline" : " own-line"));
  EXPECT_EQ(stored(visit.id), *finalized);

  // Patient, Provider and Date are the note's own fields; "Clinic" is followed by a single
  // space only, so its value runs into the next label and it is not carried.
  auto patient = requirePatient(*store_, patient_.id);
  // Referring is kept, MRN is overwritten in its place, and the new labels follow in note order.
  EXPECT_EQ(patient->carried, (CarriedValues{{"Referring", "Dr. Ames"},
                                             {"MRN", "12345"},
                                             {"Insurance", "Acme Health"},
                                             {"Plan", "Gold"}}));

  // A locked note stays as it was finalized.
  auto again = finalizeVisit(*store_, visit.id, kActor);
  EXPECT_EQ(again.error().code, ErrorCode::kInvalidArgument);
  EXPECT_EQ(writeNote(*store_, visit.id, "Pain 2/10.", kActor).error().code,
            ErrorCode::kInvalidArgument);
  EXPECT_EQ(editSection(*store_, visit.id, "subjective", "x", kActor).error().code,
            ErrorCode::kInvalidArgument);
  EXPECT_EQ(setDateOfService(*store_, visit.id, "2026-06-01", kActor).error().code,
            ErrorCode::kInvalidArgument);
  EXPECT_EQ(stored(visit.id), *finalized);
  EXPECT_THAT(actions(visit.id), ElementsAre("created", "finalized"));
}

TEST_F(WorkflowTest, RecordingsDatesAndRecordedOnlyActions) {
  const Visit visit = startVisit();
  // The type decides the file ending, .m4a for audio/mp4. 42.5 seconds is logged as 43, so this
  // half rounds up.
  auto recorded = attachRecording(*store_, visit.id, {"\x1a\x45\xdf\xa3", "audio/mp4", 42.5}, kActor);
  ASSERT_TRUE(recorded.ok());
  auto file = store_->get<StoredFile>(*recorded->audioId);
  ASSERT_TRUE(file.ok() && file->has_value());
  EXPECT_EQ((*file)->name, "dictation-" + visit.id + ".m4a");
  EXPECT_EQ((*file)->blob, "\x1a\x45\xdf\xa3");
  EXPECT_EQ(lastEntry(visit.id).detail, "43s · audio/mp4");

  // With no type the name falls back to .webm and the entry to plain "audio".
  auto uploaded = attachRecording(*store_, visit.id, {"bytes", "", 0}, kActor);
  ASSERT_TRUE(uploaded.ok());
  EXPECT_NE(uploaded->audioId, recorded->audioId);
  EXPECT_EQ((*store_->get<StoredFile>(*uploaded->audioId))->name, "dictation-" + visit.id + ".webm");
  EXPECT_EQ(store_->all<StoredFile>()->size(), 2u);  // the older recording stays
  EXPECT_EQ(lastEntry(visit.id).detail, "0s · audio");

  auto moved = setDateOfService(*store_, visit.id, "2026-05-11", kActor);
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(moved->date, "2026-05-11");
  // Moving the date does not renumber the visit.
  EXPECT_EQ(moved->visitNumber, 1);
  EXPECT_EQ(lastEntry(visit.id).detail, "2026-05-11");
  EXPECT_EQ(setDateOfService(*store_, visit.id, "11/05/2026", kActor).error().code,
            ErrorCode::kInvalidArgument);

  // The calls below only add to the chain. Comparing whole visits also shows that updatedAt stays,
  // so an export or a copy does not make another reader's revision stale.
  const Visit before = stored(visit.id);
  ASSERT_TRUE(recordTranscribed(*store_, visit.id, "Pain is\nsix  out of ten", kActor).ok());
  ASSERT_TRUE(recordExported(*store_, visit.id, ExportDestination::kDocuments, kActor).ok());
  ASSERT_TRUE(recordExported(*store_, visit.id, ExportDestination::kDownload, kActor).ok());
  ASSERT_TRUE(recordCopied(*store_, visit.id, kActor).ok());
  EXPECT_EQ(stored(visit.id), before);
  auto entries = listAuditEntries(*store_, visit.id);
  std::vector<std::string> tail;
  // Takes the last four entries, one for each successful record call above. The subtraction is
  // unsigned and would wrap with fewer than four.
  for (size_t i = entries->size() - 4; i < entries->size(); ++i) {
    tail.push_back((*entries)[i].action + ": " + (*entries)[i].detail);
  }
  EXPECT_THAT(tail, ElementsAre("transcribed: 6 words", "exported: PDF · saved to Documents",
                                "exported: PDF · downloaded",
                                "copied: note text copied for the chart"));
  EXPECT_TRUE(verifyChain(*entries).ok);
}

TEST_F(WorkflowTest, UnknownIdsAreNotFoundAndWriteNothing) {
  const std::string missing = "v_0000000000000000";
  // Each row wraps a call and yields only its error code, so operations with different result
  // types fit one table. Nothing runs until the loop below.
  const std::vector<std::pair<const char*, std::function<ErrorCode()>>> operations = {
      {"createVisit", [&] { return createVisit(*store_, "p_missing", kActor).error().code; }},
      {"writeNote", [&] { return writeNote(*store_, missing, "Pain 6/10.", kActor).error().code; }},
      {"editSection", [&] { return editSection(*store_, missing, "k", "b", kActor).error().code; }},
      {"finalizeVisit", [&] { return finalizeVisit(*store_, missing, kActor).error().code; }},
      {"attachRecording",
       [&] { return attachRecording(*store_, missing, {"x", "", 1}, kActor).error().code; }},
      {"setDateOfService",
       [&] { return setDateOfService(*store_, missing, "2026-01-01", kActor).error().code; }},
      {"recordCopied", [&] { return recordCopied(*store_, missing, kActor).error().code; }},
      {"draftPlan", [&] { return draftPlan(*store_, missing, kActor).error().code; }},
      {"savePlan", [&] { return savePlan(*store_, missing, "x", true, kActor).error().code; }},
  };
  for (const auto& [name, run] : operations) EXPECT_EQ(run(), ErrorCode::kNotFound) << name;
  EXPECT_THAT(*store_->all<Visit>(), IsEmpty());
  // Creating the fixture's patient adds no audit entry, so an empty list shows that none of the
  // calls did.
  EXPECT_THAT(*store_->all<AuditEntry>(), IsEmpty());
  EXPECT_THAT(*store_->all<StoredFile>(), IsEmpty());
}

TEST_F(WorkflowTest, AnEmptyDictationIsRefused) {
  const Visit visit = startVisit();
  EXPECT_EQ(writeNote(*store_, visit.id, " \n\t", kActor).error().code,
            ErrorCode::kInvalidArgument);
  // White space alone counts as empty, and the refusal comes before the dictation is logged.
  EXPECT_THAT(actions(visit.id), ElementsAre("created"));
}

TEST_F(WorkflowTest, AStoredTemplateThatCannotBeReadIsAnErrorNotThePlainLayout) {
  TemplateEntry entry;
  // The JSON is valid but "sections" has the wrong type, so it can be stored and fails only when
  // writeNote reads it as a template.
  entry.templateRecord = Json::object({{"sections", "not a list"}});
  ASSERT_TRUE(store_->put(entry).ok());
  const Visit visit = startVisit();
  auto written = writeNote(*store_, visit.id, "Pain 6/10.", kActor);
  ASSERT_FALSE(written.ok());
  EXPECT_THAT(written.error().message, HasSubstr("note format"));
  // The format is read before anything is recorded, so there is no "dictation-added" entry for a
  // note that was never written.
  EXPECT_THAT(actions(visit.id), ElementsAre("created"));
}

// --- plans stored on visits

TEST_F(WorkflowTest, DraftingAPlanLeavesTheNoteUntouched) {
  Visit first = draftWith({section("plan", "Plan:", "plan", "Continue 2x/wk x 4 wks.")});
  first.measures = {};
  auto done = finalizeVisit(*store_, first.id, kActor);
  ASSERT_TRUE(done.ok());
  // A later draft of the same patient is not part of the plan of an earlier visit.
  Visit later = draftWith({section("objective", "Objective:", "objective", "Pain 2/10.")});

  auto drafted = draftPlan(*store_, first.id, kActor);
  ASSERT_TRUE(drafted.ok()) << drafted.error().message;
  ASSERT_TRUE(drafted->plan.has_value());
  // updatedAt is the revision that edits are based on; drafting a plan leaves it alone, as the
  // note itself has not changed.
  EXPECT_EQ(drafted->updatedAt, done->updatedAt);
  // The 8 is worked out from the note's plan, 2 visits a week times 4 weeks.
  EXPECT_THAT(drafted->plan->lines,
              ElementsAre("Continue the current plan at 2x/wk.",
                          "Visit 2 of 8 in the current plan (2x/wk for 4 weeks)."));
  EXPECT_EQ(drafted->plan->text, drafted->plan->lines[0] + "\n" + drafted->plan->lines[1]);
  EXPECT_EQ(drafted->plan->status, PlanStatus::kDraft);
  EXPECT_FALSE(drafted->plan->approvedAt.has_value());
  EXPECT_EQ(lastEntry(first.id).detail, "2 suggestions");
  EXPECT_EQ(stored(first.id), *drafted);

  // The plan of the draft visit reads that visit's values afresh from its note.
  auto draftPlanOfLater = draftPlan(*store_, later.id, kActor);
  ASSERT_TRUE(draftPlanOfLater.ok());
  // draftWith stored no measures for this visit, so a line about pain can only come from reading
  // its text.
  EXPECT_THAT(draftPlanOfLater->plan->lines, ::testing::Contains("Recheck: Pain."));
}

TEST_F(WorkflowTest, SavingAndApprovingAPlanThenFinalizingDraftsAFreshOne) {
  const Visit visit = draftWith({section("objective", "Objective:", "objective", "Pain 6/10.")});
  // Without a drafted plan there is nothing to save or approve: the call succeeds, changes nothing
  // and logs nothing.
  auto unchanged = savePlan(*store_, visit.id, "Anything", true, kActor);
  ASSERT_TRUE(unchanged.ok());
  EXPECT_EQ(*unchanged, visit);
  EXPECT_THAT(actions(visit.id), ElementsAre("created"));

  ASSERT_TRUE(draftPlan(*store_, visit.id, kActor).ok());
  auto edited = savePlan(*store_, visit.id, "Continue.", false, kActor);
  ASSERT_TRUE(edited.ok());
  EXPECT_EQ(edited->plan->text, "Continue.");
  EXPECT_EQ(edited->plan->status, PlanStatus::kDraft);
  EXPECT_EQ(lastEntry(visit.id).detail, fingerprint("Continue."));
  auto approved = savePlan(*store_, visit.id, "Continue care.", true, kActor);
  ASSERT_TRUE(approved.ok());
  EXPECT_EQ(approved->plan->status, PlanStatus::kApproved);
  EXPECT_TRUE(approved->plan->approvedAt.has_value());
  // Saving replaces the text only; the lines stay as drafted, so the suggestions can still be
  // compared with what was approved.
  EXPECT_EQ(approved->plan->lines, edited->plan->lines);
  EXPECT_EQ(approved->updatedAt, visit.updatedAt);

  ASSERT_TRUE(finalizeVisit(*store_, visit.id, kActor).ok());
  // Drafting works on a locked visit, since the plan is not among the things the seal covers. The
  // new draft replaces the approved plan and its approval time.
  auto redrafted = draftPlan(*store_, visit.id, kActor);
  ASSERT_TRUE(redrafted.ok());
  EXPECT_EQ(redrafted->plan->status, PlanStatus::kDraft);
  EXPECT_FALSE(redrafted->plan->approvedAt.has_value());
  // Each plan call that changes something adds one entry: approving with new text logs
  // "plan-approved" alone, without a "plan-edited" before it.
  EXPECT_THAT(actions(visit.id),
              ElementsAre("created", "plan-drafted", "plan-edited", "plan-approved", "finalized",
                          "plan-drafted"));
  EXPECT_TRUE(verifyChain(*listAuditEntries(*store_, visit.id)).ok);
}

// --- workspaces

TEST(SyntheticWorkspaceTest, IsCreatedOnceWithItsOnePatient) {
  TempDir dir;
  auto first = openSyntheticWorkspace(dir.path());
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_TRUE(first->created);
  EXPECT_EQ(first->workspace.name, "Synthetic records");
  EXPECT_EQ(first->workspace.kind, WorkspaceKind::kSample);
  auto second = openSyntheticWorkspace(dir.path());
  ASSERT_TRUE(second.ok());
  // created tells the two calls apart, and the equal records show that reopening neither renames
  // the workspace nor stamps it anew.
  EXPECT_FALSE(second->created);
  EXPECT_EQ(second->workspace, first->workspace);

  // The workspace list and the "current" choice are kept in the meta database; patients are in the
  // workspace's own store, opened by id below.
  auto meta = openMetaDatabase(dir.path());
  EXPECT_EQ(listWorkspaces(**meta)->size(), 1u);
  EXPECT_EQ(**getPref(**meta, "current"), first->workspace.id);
  auto store = WorkspaceStore::open(dir.path(), first->workspace.id);
  auto patients = (*store)->all<Patient>();
  ASSERT_EQ(patients->size(), 1u);
  EXPECT_EQ((*patients)[0].name, "Corwin Ashcombe");
  EXPECT_EQ((*patients)[0].dob, "1975-05-09");

  // The lookup takes a name or an id.
  EXPECT_EQ(findWorkspace(**meta, "Synthetic records")->id, first->workspace.id);
  EXPECT_EQ(findWorkspace(**meta, first->workspace.id)->id, first->workspace.id);
  EXPECT_EQ(findWorkspace(**meta, "My practice").error().code, ErrorCode::kNotFound);
}

}  // namespace
}  // namespace quillon
