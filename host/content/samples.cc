/*
 * Loads the bundled sample files through a reader function, by default the one over the embedded
 * table. The note loader walks a fixed list of names, the archive loader a list it parses from the
 * index, and both join each name to its folder and collect the bytes in order. Loading is all or
 * nothing: the first name or file that fails ends the call with an error and no partial list.
 */
#include "host/content/samples.h"

#include <array>

#include "core/common/json.h"
#include "host/content/content.h"

namespace quillon {
namespace {

Error missingSample(std::string_view path, const Error& cause) {
  // Whatever code the cause carries, the caller sees kInternal, since a gap in bundled content is
  // not a mistake in what the user asked for; the cause keeps its message.
  return Error{ErrorCode::kInternal,
               "the sample file " + std::string(path) + " is missing from the program: " +
                   cause.message};
}

Result<SampleFile> readSample(const ContentReader& read, std::string_view folder,
                              std::string_view name) {
  const std::string path = std::string(folder) + std::string(name);
  auto bytes = read(path);
  if (!bytes.ok()) return missingSample(path, bytes.error());
  return SampleFile{std::string(name), std::move(*bytes)};
}

// A listed name is joined to the archive folder, so it must stay a plain name inside it.
bool isPlainFileName(std::string_view name) {
  // With both slashes refused, "../x" and "a\b" fail, while dots inside a name such as "a..b"
  // pass.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

Result<std::string> readEmbeddedContent(std::string_view path) {
  const ContentEntry* entry = findContent(path);
  if (entry == nullptr) return notFound("no embedded file " + std::string(path));
  return decompressContent(*entry);
}

Result<std::vector<SampleFile>> loadSampleNotes(const ContentReader& read) {
  static constexpr std::array<std::string_view, 3> kNames = {
      "fallowmere-note-1.docx", "fallowmere-note-2.pdf", "fallowmere-note-3.txt"};
  std::vector<SampleFile> files;
  for (std::string_view name : kNames) {
    QUILLON_TRY(file, readSample(read, "/samples/", name));
    files.push_back(std::move(file));
  }
  return files;
}

Result<std::vector<SampleFile>> loadSampleArchive(const ContentReader& read) {
  constexpr std::string_view kIndex = "/samples/archive/index.json";
  auto indexText = read(kIndex);
  if (!indexText.ok()) return missingSample(kIndex, indexText.error());
  auto index = parseJson(*indexText);
  if (!index.ok() || !index->is_array()) {
    return Error{ErrorCode::kInternal,
                 "the sample archive index " + std::string(kIndex) +
                     " is not a JSON array of file names"};
  }
  std::vector<SampleFile> files;
  for (const Json& name : *index) {
    // The type is tested first because get_ref throws on a value that is not a string.
    if (!name.is_string() || !isPlainFileName(name.get_ref<const std::string&>())) {
      return Error{ErrorCode::kInternal, "the sample archive index " + std::string(kIndex) +
                                             " lists something that is not a file name: " +
                                             name.dump(-1, ' ', false, Json::error_handler_t::replace)};
    }
    QUILLON_TRY(file, readSample(read, "/samples/archive/", name.get_ref<const std::string&>()));
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace quillon
