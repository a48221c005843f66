// The sample files shipped inside the program: the three notes a format can be learned from
// and the archive the synthetic-records workspace can import. Both are read from the embedded
// content, so the samples a user tries are exactly the files the web content links to.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"

namespace quillon {

struct SampleFile {
  std::string name;   // the file name, without a folder
  std::string bytes;  // the whole file
};

// Reads one content path ("/samples/archive/index.json"): its bytes, or kNotFound when the
// content holds no such entry.
using ContentReader = std::function<Result<std::string>(std::string_view path)>;

// The reader of the embedded content table.
Result<std::string> readEmbeddedContent(std::string_view path);

// "fallowmere-note-1.docx", "fallowmere-note-2.pdf", "fallowmere-note-3.txt" from "/samples/",
// in that order.
Result<std::vector<SampleFile>> loadSampleNotes(const ContentReader& read = readEmbeddedContent);

// The files listed by "/samples/archive/index.json" (a JSON array of file names), each read from
// "/samples/archive/", in the listed order. The samples are part of the program, so any gap is
// a fault of the build, reported as kInternal naming the missing file: an index that is not an
// array of plain file names, or a listed file that is not there.
Result<std::vector<SampleFile>> loadSampleArchive(const ContentReader& read = readEmbeddedContent);

}  // namespace quillon
