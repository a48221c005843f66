/*
 * Answers lookups in the table of embedded files and supplies what a response made from them
 * needs. A request path is first turned into a table key, the key is searched for in the sorted
 * table, and the entry found is decompressed into a fresh string; the media type and the security
 * policy are worked out separately. The policy string is the one piece of state built at run time,
 * on the first call, and is then kept.
 */
#include "host/content/content.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quillon {

std::span<const ContentEntry> contentTable() {
  return {content_internal::kEntries, content_internal::kEntryCount};
}

const ContentEntry* findContent(std::string_view path) {
  auto table = contentTable();
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const ContentEntry& e, std::string_view p) { return e.path < p; });
  // lower_bound gives the first entry not less than the path, which for an unknown path is its
  // neighbour or the end, so equality must still be checked.
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

Result<std::string> decompressContent(const ContentEntry& entry) {
  std::string out(entry.size, '\0');
  // Brotli reads size as the room in out and overwrites it with the bytes written. A stream that
  // needs more room fails by status; a shorter one succeeds with a smaller size, which the second
  // test catches.
  size_t size = entry.size;
  const auto status = BrotliDecoderDecompress(
      entry.brotli.size(), reinterpret_cast<const uint8_t*>(entry.brotli.data()), &size,
      reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) {
    return Error{ErrorCode::kInternal, "the embedded file " + std::string(entry.path) +
                                           " is damaged"};
  }
  return out;
}

std::string_view contentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".pdf", "application/pdf"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/plain; charset=utf-8"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".webm", "audio/webm"},
  }};
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/a.b/c" the dot is at 2 and the slash at
  // 4, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string_view ext = path.substr(dot);
  for (const auto& [extension, type] : kTypes) {
    if (extension == ext) return type;
  }
  return "application/octet-stream";
}

const std::string& contentSecurityPolicy() {
  static const std::string policy = [] {
    std::string connect = "'self' ipc:";
    for (std::string_view domain : {QUILLON_CSP_HOSTING_DOMAIN, QUILLON_CSP_MAKER_DOMAIN,
                                    QUILLON_CSP_AUTH_DOMAIN}) {
      if (!domain.empty()) connect += " https://*." + std::string(domain);
    }
    // The type faces are bundled, so the web-font hosts are empty unless a build asks for them.
    std::string style = "'self' 'unsafe-inline'";
    std::string font = "'self' data:";
    if (std::string_view host = QUILLON_CSP_FONT_STYLE_HOST; !host.empty()) {
      style += " https://" + std::string(host);
    }
    if (std::string_view host = QUILLON_CSP_FONT_FILE_HOST; !host.empty()) {
      font += " https://" + std::string(host);
    }
    return "default-src 'self' ipc:; img-src 'self' data: blob: asset:; "
           "media-src 'self' blob: data:; style-src " +
           style + "; font-src " + font + "; connect-src " + connect +
           "; worker-src 'self' blob:";
  }();
  return policy;
}

std::optional<std::string> contentKey(std::string_view requestPath) {
  const size_t end = requestPath.find_first_of("?#");
  // Cut before decoding, so an escaped question mark stays part of the name: "/a%3Fb?x" gives
  // "/a?b".
  if (end != std::string_view::npos) requestPath = requestPath.substr(0, end);
  if (requestPath.empty() || requestPath.front() != '/') return std::nullopt;
  std::string key;
  for (size_t i = 0; i < requestPath.size(); ++i) {
    char c = requestPath[i];
    if (c == '%') {
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      if (i + 2 >= requestPath.size()) return std::nullopt;
      const int hi = hex(requestPath[i + 1]);
      const int lo = hex(requestPath[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For "%2e" the digits are 2 and 14, giving 46, a dot; the index then moves to the last
      // digit and the loop steps past it.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    key += c;
  }
  // Checked on the decoded key, so "/%2e%2e/x" is refused like "/../x". Whole components are
  // compared, which lets a name such as "..a" through.
  for (size_t start = 1; start <= key.size();) {
    size_t stop = key.find('/', start);
    if (stop == std::string::npos) stop = key.size();
    if (key.compare(start, stop - start, "..") == 0) return std::nullopt;
    start = stop + 1;
  }
  if (key == "/") key = "/index.html";
  return key;
}

}  // namespace quillon
