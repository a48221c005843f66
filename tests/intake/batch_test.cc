// Many files on worker threads: the same results as reading them one by one, in input order,
// with a bounded number in flight. Runs under the sanitizers too, where a race between two
// documents read at once shows up as a memory error.
#include "core/intake/batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/intake/extract.h"
#include "fixtures.h"

namespace quillon {
namespace {

using testing::makeDocx;
using testing::makePdf;
using testing::PdfOptions;
using testing::PdfWord;

// What a result says, compared whole: kind and every line with its hint, or the message.
std::string describe(const Result<ExtractedDocument>& result) {
  if (!result.ok()) return "error: " + result.error().message;
  std::string out =
      result->name + " (" + std::string(enumText(kDocumentKindTexts, result->kind)) + ")\n";
  for (const ExtractedLine& line : result->lines) {
    out += line.hint ? std::string("[") + lineHintName(*line.hint) + "] " : "";
    out += line.text + "\n";
  }
  return out;
}

// A mix a clinician's folder holds: multi-page PDFs with headings and bold labels, Word notes
// with styles, lists and tables, text, and files that fail in each reader.
std::vector<NoteFile> mixedFolder() {
  std::vector<NoteFile> files;
  for (int n = 0; n < 6; ++n) {
    std::vector<std::vector<PdfWord>> pages;
    for (int p = 0; p <= n % 3; ++p) {
      std::vector<PdfWord> words = {
          {72, 716, "Assessment " + std::to_string(n), 15, "Helvetica-Bold"},
          {72, 690, "BP", 10, "Helvetica-Bold"},
          {90, 690, std::to_string(120 + n) + "/80"},
          {72, 676, "Pt reports neck pain after a fall on page " + std::to_string(p)},
          {300, 676, "and is otherwise well"},
          {72, 640, "- ibuprofen 400 mg"}};
      pages.push_back(words);
    }
    files.push_back({"note" + std::to_string(n) + ".pdf", makePdf(pages)});
    files.push_back(
        {"note" + std::to_string(n) + ".docx",
         makeDocx(
             "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Plan " +
             std::to_string(n) +
             "</w:t></w:r></w:p>"
             "<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/></w:pPr><w:r><w:t>Rest</w:t></w:r></w:p>"
             "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>HR</w:t></w:r></w:p></w:tc>"
             "<w:tc><w:p><w:r><w:t>72</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
             "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Follow-up</w:t></w:r></w:p>")});
  }
  files.push_back({"scan.pdf", makePdf({{}, {}}, PdfOptions{.image_only = true})});
  files.push_back({"locked.pdf", makePdf({{{72, 700, "secret"}}}, PdfOptions{.encrypted = true})});
  files.push_back({"cut.pdf", makePdf({{{72, 700, "cut short"}}}).substr(0, 200)});
  files.push_back({"broken.docx", "PK\x03\x04 not really a zip"});
  files.push_back({"visit.txt", "S:\tneck pain\r\nO: tender\n"});
  files.push_back({"photo.jpg", "\xFF\xD8\xFF\xE0"});
  return files;
}

TEST(BatchExtractTest, ThreadsGiveTheSequentialResultsInOrder) {
  std::vector<NoteFile> files = mixedFolder();
  // Several rounds of the folder, so that every kind is read on several threads at once.
  const size_t kinds = files.size();
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < kinds; ++i) files.push_back(files[i]);
  }
  std::vector<std::string> expected;
  {
    DocumentLibraries libraries;
    for (const NoteFile& file : files) {
      expected.push_back(describe(extractDocument(file.name, file.bytes, libraries)));
    }
  }
  ASSERT_NE(expected[0].find("[heading] Assessment 0"), std::string::npos) << expected[0];
  ASSERT_EQ(expected[kinds - 4],
            "error: The file is not a readable PDF (it may be damaged or incomplete).")
      << "the fixture meant to be damaged: " << files[kinds - 4].name;

  // A fresh DocumentLibraries each time: its first-use set-up races with the first files.
  for (const BatchOptions& options : {BatchOptions{.threads = 4, .inFlight = 3}, BatchOptions{},
                                     BatchOptions{.threads = 2, .inFlight = 1}}) {
    DocumentLibraries libraries;
    const std::vector<Result<ExtractedDocument>> results =
        extractDocuments(files, libraries, options);
    ASSERT_EQ(results.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(describe(results[i]), expected[i])
          << "input " << i << " (" << files[i].name << "), threads " << options.threads;
    }
  }
}

TEST(BatchExtractTest, DeliversInOrderWithABoundedNumberInFlight) {
  constexpr size_t kCount = 300;
  constexpr size_t kWindow = 5;
  // How far past the file being handed over a worker has started, at most.
  std::atomic<size_t> delivered{0};
  std::atomic<long> most_ahead{0};
  std::vector<size_t> order;
  DocumentLibraries libraries;
  extractDocuments(
      kCount,
      [&](size_t index) -> Result<NoteFile> {
        const long ahead = static_cast<long>(index) - static_cast<long>(delivered.load());
        for (long seen = most_ahead.load();
             ahead > seen && !most_ahead.compare_exchange_weak(seen, ahead);) {
        }
        if (index % 7 == 3) return ioError("No such file or directory");
        return NoteFile{"n" + std::to_string(index) + ".txt", "line " + std::to_string(index)};
      },
      [&](size_t index, Result<ExtractedDocument> document) {
        ++delivered;
        order.push_back(index);
        if (index % 7 == 3) {
          ASSERT_FALSE(document.ok());
          EXPECT_EQ(document.error().message, "No such file or directory");
        } else {
          ASSERT_TRUE(document.ok());
          EXPECT_EQ(document->lines.at(0).text, "line " + std::to_string(index));
        }
      },
      libraries, {.threads = 4, .inFlight = kWindow});
  ASSERT_EQ(order.size(), kCount);
  for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i);
  EXPECT_LE(most_ahead.load(), static_cast<long>(kWindow));
}

TEST(BatchExtractTest, AFailingReceiverStopsTheWorkers) {
  DocumentLibraries libraries;
  std::atomic<size_t> loaded{0};
  const auto load = [&](size_t index) -> Result<NoteFile> {
    ++loaded;
    return NoteFile{"n" + std::to_string(index) + ".txt", "text"};
  };
  EXPECT_THROW(extractDocuments(10000, load,
                                [](size_t index, Result<ExtractedDocument>) {
                                  if (index == 20) throw std::runtime_error("the receiver gave up");
                                },
                                libraries, {.threads = 3, .inFlight = 6}),
               std::runtime_error);
  // The workers were stopped, not left reading the remaining thousands.
  EXPECT_LE(loaded.load(), 21u + 6u);
}

TEST(BatchExtractTest, ReadsFilesFromDisk) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("quillon-batch-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "visit.txt", std::ios::binary) << "S: neck pain\n";
  const auto present = readDocumentFile((dir / "visit.txt").string());
  ASSERT_TRUE(present.ok());
  EXPECT_EQ(present->name, (dir / "visit.txt").string());
  EXPECT_EQ(present->bytes, "S: neck pain\n");
  const auto missing = readDocumentFile((dir / "missing.pdf").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory");
  const auto folder = readDocumentFile(dir.string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "Is a directory");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon
