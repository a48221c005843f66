// The archive import over the bridge, as the import screen drives it: read the sample archive,
// group it against the workspace, import a group, and find its notes already imported after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/common/json.h"
#include "host/rpc/base64.h"
#include "host/rpc/bridge.h"
#include "tests/host/contract_answers.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

class ArchiveBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quillon-archive-bridge-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    BridgeOptions options;
    options.dataDir = root_ / "data";
    options.fileScope.home = root_;
    options.fileScope.documents = root_ / "Documents";
    options.fileScope.dataDir = options.dataDir;
    options.deliverables.documentsDir = (root_ / "Documents").string();
    bridge_ = std::make_unique<Bridge>(std::move(options));
  }
  void TearDown() override {
    bridge_.reset();
    fs::remove_all(root_);
  }

  Json call(std::string_view method, const Json& params, int status = 200) {
    RpcReply reply = bridge_->call(method, params);
    EXPECT_EQ(reply.status, status) << method << " → " << reply.body.substr(0, 400);
    auto parsed = parseJson(reply.body);
    EXPECT_TRUE(parsed.ok()) << reply.body;
    if (parsed.ok()) expectAnswerFollowsContract(method, *parsed);
    return parsed.ok() ? *parsed : Json();
  }

  fs::path root_;
  std::unique_ptr<Bridge> bridge_;
};

TEST_F(ArchiveBridgeTest, SampleArchiveReadGroupedImportedAndRecognised) {
  const std::string ws =
      call("openSyntheticWorkspace", Json::object())["result"]["workspace"]["id"];
  Json files = call("loadSampleArchive", Json::object())["result"];
  ASSERT_EQ(files.size(), 8u);
  files.push_back({{"name", "broken.pdf"}, {"bytes", encodeBase64("%PDF-1.4 no")}});
  // A path inside the chosen folder is only a label: it never reaches the file system.
  files.push_back({{"name", "n.txt"},
                   {"path", "../old/n.txt"},
                   {"bytes", encodeBase64("Patient: Jane Doe\nDate: 2026-01-02\nPain 2/10.\n")}});

  const Json read = call("readArchiveFiles", {{"files", files}})["result"];
  ASSERT_EQ(read["parsed"].size(), 9u);
  EXPECT_EQ(read["parsed"][8]["file"], "../old/n.txt");
  ASSERT_EQ(read["errors"].size(), 1u);
  EXPECT_EQ(read["errors"][0].get<std::string>().rfind("broken.pdf: ", 0), 0u);

  const Json grouping = call("groupArchive", {{"wsId", ws}, {"notes", read["parsed"]}})["result"];
  ASSERT_EQ(grouping["groups"].size(), 3u) << grouping.dump().substr(0, 400);
  const Json& brannock = grouping["groups"][1];
  EXPECT_EQ(brannock["name"], "Liesel Brannock");
  EXPECT_EQ(brannock["notes"].size(), 4u);
  EXPECT_EQ(brannock["duplicates"].size(), 1u);

  const Json imported = call("importGroup", {{"wsId", ws},
                                             {"group", brannock},
                                             {"choice", "new"},
                                             {"actor", "Synthetic records workspace"}})["result"];
  EXPECT_EQ(imported["added"], 4);
  EXPECT_EQ(imported["patient"]["name"], "Liesel Brannock");
  EXPECT_EQ(imported["patient"]["source"], "imported");

  const Json again = call("groupArchive", {{"wsId", ws}, {"notes", read["parsed"]}})["result"];
  EXPECT_EQ(again["groups"][1]["notes"], Json::array());
  EXPECT_EQ(again["groups"][1]["duplicates"].size(), 5u);
  EXPECT_EQ(again["groups"][1]["matchId"], imported["patient"]["id"]);

  // Bad input is refused with a 4xx and changes nothing.
  call("importGroup", {{"wsId", ws}, {"group", "Liesel"}, {"choice", "new"}, {"actor", "a"}}, 400);
  call("groupArchive", {{"wsId", ws}, {"notes", Json::array({1})}}, 400);
  call("readArchiveFiles", {{"files", Json::array({{{"name", "a.txt"}}})}}, 400);
  call("importGroup",
       {{"wsId", "w_0000000000000000"}, {"group", brannock}, {"choice", "new"}, {"actor", "a"}},
       404);
}

}  // namespace
}  // namespace quillon
