// The patient and the lookup the composer's tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/compose/compose.h"
#include "core/format/learner.h"
#include "core/intake/note_files.h"

namespace quillon::testing {

// Corwin Ashcombe, the synthetic workspace's patient, at the given visit.
inline ComposeContext corwin(int visitNumber = 1) {
  ComposeContext context;
  context.patientName = "Corwin Ashcombe";
  context.dob = "1979-04-12";
  context.dateOfService = "2026-09-21";
  context.visitNumber = visitNumber;
  return context;
}

// The composed section with `key`; a failure (and an empty section) when there is none.
inline const compose::NoteSection& section(const ComposedNote& note, std::string_view key) {
  for (const compose::NoteSection& s : note.sections)
    if (s.key == key) return s;
  ADD_FAILURE() << "no section " << key;
  static const compose::NoteSection none;
  return none;
}

// The format learned from the three sample notes the format screen offers (a Word file, a PDF
// and a text file), learned once.
inline const Template& learnedFromSampleNotes() {
  static const Template tmpl = [] {
    DocumentLibraries libraries;
    const std::string folder = std::string(QUILLON_SOURCE_DIR) + "/web/public/samples/";
    return learnFormat(readNoteFilePaths({folder + "fallowmere-note-1.docx",
                                          folder + "fallowmere-note-2.pdf",
                                          folder + "fallowmere-note-3.txt"},
                                         libraries)
                           .notes);
  }();
  return tmpl;
}

}  // namespace quillon::testing
