// The web content carried inside the program: a read-only table of paths and Brotli-compressed
// bytes packed at build time from the web build's output folder (or from the placeholder page
// while there is no web build). Both the desktop window and `quillon serve` answer from it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/common/result.h"

namespace quillon {

struct ContentEntry {
  std::string_view path;    // begins with "/": "/index.html", "/samples/archive/index.json"
  std::string_view brotli;  // the file's bytes as one Brotli stream
  size_t size = 0;          // the file's size once decompressed
};

// Every entry, sorted by path.
std::span<const ContentEntry> contentTable();

// The entry stored under `path`, or nothing. Paths are matched exactly (case included); a
// query string or fragment must be removed by the caller.
const ContentEntry* findContent(std::string_view path);

// The entry's bytes. Fails with kInternal when the stored stream is damaged.
Result<std::string> decompressContent(const ContentEntry& entry);

// The media type served for `path`, chosen by its extension ("text/html; charset=utf-8" for
// ".html"); "application/octet-stream" for an extension not in the list.
std::string_view contentTypeFor(std::string_view path);

// The content security policy every HTML response carries. The network domains allowed to
// the content and the web-font hosts are build settings.
const std::string& contentSecurityPolicy();

// A request path made into a table key: the query and fragment dropped, percent escapes
// decoded, "/" mapped to "/index.html". Nothing for a path that does not begin with "/",
// holds a ".." component, a NUL or a bad escape: such a path names no entry.
std::optional<std::string> contentKey(std::string_view requestPath);

namespace content_internal {
extern const ContentEntry kEntries[];
extern const size_t kEntryCount;
}  // namespace content_internal

}  // namespace quillon
