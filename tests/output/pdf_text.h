// Reads a PDF made in a test back through poppler's command-line tools, so the tests check
// what a reader of the file sees rather than what the writer meant to draw.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace quillon::testing {

inline std::string runCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// The PDF bytes in a temporary file for as long as the object lives.
class PdfOnDisk {
 public:
  explicit PdfOnDisk(const std::string& bytes) {
    static int counter = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("quillon-export-" + std::to_string(getpid()) + "-" + std::to_string(counter++) +
              ".pdf"))
                .string();
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~PdfOnDisk() { std::filesystem::remove(path_); }
  PdfOnDisk(const PdfOnDisk&) = delete;
  PdfOnDisk& operator=(const PdfOnDisk&) = delete;

  const std::string& path() const { return path_; }
  // The text with its layout kept, one printed line per line.
  std::string text() const { return runCommand("pdftotext -layout '" + path_ + "' -"); }
  // A field of pdfinfo ("Title", "Pages", ...), or "" when it is missing.
  std::string info(const std::string& field) const {
    const std::string output = runCommand("pdfinfo '" + path_ + "'");
    std::smatch m;
    return std::regex_search(output, m, std::regex(field + R"(:\s+([^\n]*))")) ? m[1].str() : "";
  }

 private:
  std::string path_;
};

}  // namespace quillon::testing
