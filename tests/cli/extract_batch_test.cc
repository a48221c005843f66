// quillon extract over many files, read on several threads: the output is the same as reading
// the files one at a time, in the order given, with unreadable files reported in that order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

TEST(ExtractBatchTest, ManyFilesKeepTheirOrderAndFormat) {
  std::string pattern = (fs::temp_directory_path() / "quillon-extract-batch-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  std::vector<std::string> files;
  std::string expectedErr;
  for (int i = 0; i < 60; ++i) {
    const std::string path = (dir / ("note" + std::to_string(i) + ".txt")).string();
    if (i % 9 == 4) {
      expectedErr += path + ": No such file or directory\n";  // never written
    } else {
      std::ofstream(path, std::ios::binary) << "Visit " << i << "\n\"quoted\"\tand tabbed\n";
    }
    files.push_back(path);
  }
  const cli_test::CliRun all = cli_test::runProgram(QUILLON_BINARY, [&] {
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }());
  ASSERT_TRUE(all.exitedWith(0)) << all.err;
  EXPECT_EQ(all.err, expectedErr);

  // The same array as each file read alone, joined.
  Json expected = Json::array();
  for (const std::string& path : files) {
    const cli_test::CliRun one = cli_test::runProgram(QUILLON_BINARY, {"extract", path});
    if (!one.exitedWith(0)) continue;
    auto parsed = parseJson(one.out);
    ASSERT_TRUE(parsed.ok()) << one.out;
    ASSERT_EQ(parsed->size(), 1u);
    expected.push_back((*parsed)[0]);
  }
  EXPECT_EQ(all.out, toJson(expected) + "\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon
