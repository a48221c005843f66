// Reads a NoteDocument fixture (tests/output/*.json). Shared by the tests and the benchmark,
// and the same file feeds the peer comparison script, so every side renders the same note.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/output/note_pdf.h"

namespace quillon::testing {

inline NoteDocument loadNoteDocument(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json j = nlohmann::json::parse(text.str());
  NoteDocument doc;
  for (const auto& line : j.at("header")) doc.header.push_back(line.get<std::string>());
  for (const auto& s : j.at("sections")) {
    doc.sections.push_back({s.at("heading").get<std::string>(), s.at("body").get<std::string>()});
  }
  for (const auto& line : j.at("signoff")) doc.signoff.push_back(line.get<std::string>());
  doc.footLeft = j.at("footLeft").get<std::string>();
  doc.synthetic = j.value("synthetic", false);
  if (j.contains("finalizedLine")) doc.finalizedLine = j.at("finalizedLine").get<std::string>();
  if (j.contains("appendix")) {
    doc.appendix.emplace();
    for (const auto& block : j.at("appendix")) {
      NoteAppendixBlock b;
      b.title = block.at("title").get<std::string>();
      for (const auto& line : block.at("lines")) b.lines.push_back(line.get<std::string>());
      doc.appendix->push_back(std::move(b));
    }
  }
  return doc;
}

}  // namespace quillon::testing
