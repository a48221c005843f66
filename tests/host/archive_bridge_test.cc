// The archive import over the bridge, as the import screen drives it: read the sample archive,
// group it against the workspace, import a group, and find its notes already imported after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/common/json.h"
#include "host/rpc/archive_reads.h"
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

TEST_F(ArchiveBridgeTest, KeptReadIsGroupedOnceAndImportedByGroupKey) {
  const std::string ws =
      call("openSyntheticWorkspace", Json::object())["result"]["workspace"]["id"];
  Json files = call("loadSampleArchive", Json::object())["result"];
  Json whole = call("groupArchive", {{"wsId", ws},
                                     {"notes", call("readArchiveFiles", {{"files", files}})
                                                   ["result"]["parsed"]}})["result"];

  // The batches arrive out of order, and one is sent twice; the notes stay in the program.
  const std::string readId = call("startArchiveRead", Json::object())["result"]["readId"];
  const auto batch = [&](size_t index, size_t from, size_t to) {
    Json part = Json::array();
    for (size_t i = from; i < to; ++i) part.push_back(files[i]);
    const Json read =
        call("readArchiveFiles", {{"readId", readId}, {"batch", index}, {"files", part}})["result"];
    EXPECT_EQ(read["parsed"], Json::array());
  };
  batch(1, 4, 8);
  batch(0, 0, 4);
  batch(1, 4, 8);
  // The same groups as from the notes themselves, less the texts the page does not show.
  const Json grouped = call("groupArchive", {{"wsId", ws}, {"readId", readId}})["result"];
  for (Json& group : whole["groups"]) {
    for (Json& note : group["notes"]) note["text"] = note["bodyKey"] = "";
  }
  for (Json& note : whole["unmatched"]) note["text"] = note["bodyKey"] = "";
  EXPECT_EQ(grouped, whole);

  // A read is grouped once; then its groups are imported by key, with the notes' texts.
  const Json again = call("groupArchive", {{"wsId", ws}, {"readId", readId}}, 404);
  EXPECT_EQ(again["error"]["message"], std::string(kArchiveReadGone));
  call("readArchiveFiles", {{"readId", readId}, {"files", files}}, 404);
  const Json& brannock = grouped["groups"][0];
  ASSERT_EQ(brannock["name"], "Liesel Brannock");
  const Json imported = call("importGroup", {{"wsId", ws},
                                             {"readId", readId},
                                             {"groupKey", brannock["key"]},
                                             {"choice", "new"},
                                             {"actor", "a"}})["result"];
  EXPECT_EQ(imported["added"], 4);
  const Json visits = call("all", {{"wsId", ws}, {"store", "visits"}})["result"];
  size_t withText = 0;
  for (const Json& visit : visits) {
    if (visit["patientId"] == imported["patient"]["id"] && !visit["sections"].empty() &&
        !visit["sections"][0]["body"].get<std::string>().empty())
      ++withText;
  }
  EXPECT_EQ(withText, 4u);
  call("importGroup",
       {{"wsId", ws}, {"readId", readId}, {"groupKey", "nobody|"}, {"choice", "new"}, {"actor", "a"}},
       404);
  call("importGroup",
       {{"wsId", ws}, {"readId", "r_unknown"}, {"groupKey", brannock["key"]}, {"choice", "new"}, {"actor", "a"}},
       404);
  call("groupArchive", {{"wsId", ws}}, 400);
}

TEST(ArchiveReads, IdleAndSurplusReadsAreLetGo) {
  using namespace std::chrono_literals;
  ArchiveReads reads;
  const auto start = ArchiveReads::Clock::time_point{} + 1h;
  const std::string idle = reads.open(start);
  const std::string busy = reads.open(start);
  ParsedNote note;
  note.file = "a.txt";
  ASSERT_TRUE(reads.keep(busy, 0, {note}, start + 90min).ok());
  // Two hours after its last use a read is gone; one used meanwhile is not.
  EXPECT_EQ(reads.keep(idle, 0, {note}, start + 121min).error().code, ErrorCode::kNotFound);
  auto kept = reads.take(busy, start + 200min);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->size(), 1u);

  // With four open, opening a fifth lets the one untouched longest go.
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(reads.open(start + 300min + i * 1s));
  EXPECT_FALSE(reads.take(ids[0], start + 301min).ok());
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(reads.take(ids[i], start + 301min).ok()) << i;
}

}  // namespace
}  // namespace quillon
