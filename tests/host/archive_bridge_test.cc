// The archive import over the bridge, as the import screen drives it: read the sample archive,
// group it against the workspace, import a group, and find its notes already imported after.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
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
    options.fileScope.webViewDataDir = options.dataDir / "webview";
    options.deliverables.documentsDir = (root_ / "Documents").string();
    // The window's folder dialog, answered by the test: whatever `chosen_` holds.
    options.chooseFolder = [this] { return chosen_; };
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

  void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string note(std::string_view patient, std::string_view date) {
    return "Patient: " + std::string(patient) + "\nDate: " + std::string(date) + "\nPain 3/10.\n";
  }
  static std::vector<std::string> names(const Json& grouping) {
    std::vector<std::string> out;
    for (const Json& group : grouping["groups"]) out.push_back(group["name"]);
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root_;
  std::optional<fs::path> chosen_;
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

// Picked files travel as parts attached after the request's line, their bytes as they are on
// disk: any byte, line breaks and zeros included, reaches the reader unchanged.
TEST_F(ArchiveBridgeTest, ReadsFilesAttachedToTheRequestAndRefusesAMisCutBody) {
  const std::string first = "Patient: Nell Ashby\nDate: 2025-01-02\nPain 4/10.\n";
  const std::string second = std::string("Patient: Ida Marsh\r\nDate: 2025-02-03\n\0Pain 6/10.\n", 49);
  const auto request = [](const Json& files, const Json& attached) {
    return toJson(Json{{"method", "readArchiveFiles"},
                       {"params", {{"files", files}}},
                       {"attached", attached}}) +
           "\n";
  };
  const Json two = Json::array({{{"name", "a.txt"}, {"path", "old/a.txt"}, {"bytes", {{"attached", 0}}}},
                                {{"name", "b.txt"}, {"bytes", {{"attached", 1}}}}});
  const Json lengths = Json::array({first.size(), second.size()});

  RpcReply reply = bridge_->handle(request(two, lengths) + first + second,
                                   "Application/X-Quillon-Parts; charset=binary");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json parsed = parseJson(reply.body).value()["result"]["parsed"];
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0]["file"], "old/a.txt");
  EXPECT_EQ(parsed[0]["text"], first);
  EXPECT_EQ(parsed[1]["patientName"], "Ida Marsh");
  EXPECT_EQ(parsed[1]["measures"][0]["value"], 6);

  struct Case {
    std::string body;
    std::string contentType;
    std::string messagePart;
  } refused[] = {
      {request(two, lengths) + first + second.substr(1), std::string(kAttachedPartsType),
       "do not match the 96 bytes"},
      {request(two, lengths) + first + second + "x", std::string(kAttachedPartsType), "do not match"},
      {request(two, Json::array({first.size()})) + first + second, std::string(kAttachedPartsType),
       "do not match"},
      {request(two, Json::array({first.size(), -1})) + first + second, std::string(kAttachedPartsType),
       "each part's length"},
      {toJson(Json{{"method", "readArchiveFiles"}, {"params", {{"files", two}}}}) + "\n" + first,
       std::string(kAttachedPartsType), "an array of lengths"},
      {toJson(Json{{"method", "readArchiveFiles"}, {"params", {{"files", two}}}}),
       std::string(kAttachedPartsType), "a line of its own"},
      // A part the request does not have, attached or not.
      {request(two, Json::array({first.size()})) + first, std::string(kAttachedPartsType),
       "names attached part 1, and the request has 1"},
      {request(two, lengths), "application/json", "names attached part 0, and the request has 0"},
  };
  for (const Case& c : refused) {
    reply = bridge_->handle(c.body, c.contentType);
    EXPECT_EQ(reply.status, 400) << c.body.substr(0, 200) << " → " << reply.body;
    EXPECT_NE(reply.body.find(c.messagePart), std::string::npos) << reply.body;
  }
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

// The folder the window's dialog gave is read by the program, file by file as the page asks
// by place; every file is judged again as it is read, against the chosen folder and the
// program's own places, so a link laid in meanwhile or the web view's data never come in.
TEST_F(ArchiveBridgeTest, ChosenFolderIsReadInTheProgramWithinItsBounds) {
  const std::string ws =
      call("openSyntheticWorkspace", Json::object())["result"]["workspace"]["id"];
  write(root_ / "secret.txt", note("Sophie Secret", "2024-05-05"));
  write(root_ / "Old notes" / "2024" / "doe.txt", note("Jane Doe", "2024-01-02"));
  write(root_ / "Old notes" / "roe.txt", note("John Roe", "2024-02-03"));
  write(root_ / "Old notes" / "swapped.txt", note("Ann Swap", "2024-03-04"));
  fs::create_symlink(root_ / "secret.txt", root_ / "Old notes" / "linked.txt");
  write(root_ / "data" / "webview" / "storage.txt", note("Web View", "2024-04-04"));

  chosen_ = root_ / "Old notes";
  const Json chosen = call("chooseArchiveFolder", Json::object())["result"];
  EXPECT_EQ(chosen["folder"], "Old notes");
  // A link out of the folder is not listed at all.
  EXPECT_EQ(chosen["files"], 3);
  const std::string readId = chosen["readId"];
  // After the listing, a listed file becomes a link out of the folder.
  fs::remove(root_ / "Old notes" / "swapped.txt");
  fs::create_symlink(root_ / "secret.txt", root_ / "Old notes" / "swapped.txt");
  const Json first =
      call("readArchiveFolder", {{"readId", readId}, {"first", 0}, {"count", 2}})["result"];
  const Json last =
      call("readArchiveFolder", {{"readId", readId}, {"first", 2}, {"count", 1}})["result"];
  EXPECT_EQ(first["errors"], Json::array());
  ASSERT_EQ(last["errors"].size(), 1u);
  EXPECT_EQ(last["errors"][0].get<std::string>().rfind("swapped.txt: permission denied: ", 0), 0u)
      << last["errors"][0];
  const Json grouped = call("groupArchive", {{"wsId", ws}, {"readId", readId}})["result"];
  EXPECT_EQ(names(grouped), (std::vector<std::string>{"Jane Doe", "John Roe"}));

  // The whole home may be chosen; the web view's data beneath it is still refused.
  chosen_ = root_;
  const Json home = call("chooseArchiveFolder", Json::object())["result"];
  const Json read =
      call("readArchiveFolder",
           {{"readId", home["readId"]}, {"first", 0}, {"count", home["files"]}})["result"];
  bool webViewRefused = false;
  for (const Json& error : read["errors"]) {
    webViewRefused |=
        error.get<std::string>().rfind("data/webview/storage.txt: permission denied", 0) == 0;
  }
  EXPECT_TRUE(webViewRefused) << read["errors"];
  const Json all = call("groupArchive", {{"wsId", ws}, {"readId", home["readId"]}})["result"];
  for (const std::string& name : names(all)) EXPECT_NE(name, "Web View");
}

// A chosen folder's file is read through the file that was checked: what is put in its place
// after the check is not what is read, and a pipe put there is refused without waiting.
TEST_F(ArchiveBridgeTest, ChosenFolderFileIsReadAsItWasOpened) {
  const fs::path folder = root_ / "Old notes";
  write(folder / "a.txt", note("Jane Doe", "2024-01-02"));
  write(root_ / "secret.txt", note("Sec Ret", "2024-09-09"));
  auto opened = bridge_->fileScope().openWithin((folder / "a.txt").string(), folder);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  fs::remove(folder / "a.txt");
  fs::create_symlink(root_ / "secret.txt", folder / "a.txt");
  std::ifstream in(opened->readPath(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), note("Jane Doe", "2024-01-02"));

  const std::string ws =
      call("openSyntheticWorkspace", Json::object())["result"]["workspace"]["id"];
  // The link out is not listed; the second of the listed files becomes a pipe after listing.
  write(folder / "b.txt", note("John Roe", "2024-02-03"));
  write(folder / "c.txt", note("Ann Lee", "2024-03-04"));
  chosen_ = folder;
  const Json chosen = call("chooseArchiveFolder", Json::object())["result"];
  ASSERT_EQ(chosen["files"], 2);
  fs::remove(folder / "c.txt");
  ASSERT_EQ(::mkfifo((folder / "c.txt").c_str(), 0600), 0);
  const Json read =
      call("readArchiveFolder", {{"readId", chosen["readId"]}, {"first", 0}, {"count", 2}})["result"];
  EXPECT_EQ(read["errors"], Json::array({"c.txt: not a regular file"}));
  const Json grouped = call("groupArchive", {{"wsId", ws}, {"readId", chosen["readId"]}})["result"];
  EXPECT_EQ(names(grouped), (std::vector<std::string>{"John Roe"}));
}

TEST_F(ArchiveBridgeTest, ChosenFolderRefusals) {
  write(root_ / "file.txt", note("Jane Doe", "2024-01-02"));
  fs::create_directories(root_ / "empty");
  fs::create_directories(root_ / "data" / "webview" / "inner");
  fs::create_directory_symlink(root_ / "data" / "webview", root_ / "looks-harmless");
  struct Case {
    std::optional<fs::path> chosen;
    int status;
    std::string message;  // the start of the error message, or of the first error line
  };
  const Case cases[] = {
      {root_ / "data" / "webview" / "inner", 403, "permission denied"},
      {root_ / "looks-harmless", 403, "permission denied"},
      {fs::path("relative/folder"), 403, "permission denied"},
      {root_ / "file.txt", 400, (root_ / "file.txt").string() + ": not a folder"},
      {root_ / "missing", 400, (root_ / "missing").string() + ": not a folder"},
      {root_ / "empty", 200, (root_ / "empty").string() + ": No PDF, Word or text files"},
  };
  for (const Case& c : cases) {
    chosen_ = c.chosen;
    const Json answer = call("chooseArchiveFolder", Json::object(), c.status);
    const std::string message = c.status == 200 ? answer["result"]["errors"][0].get<std::string>()
                                                : answer["error"]["message"].get<std::string>();
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.chosen->string() << " → " << message;
    if (c.status == 200) {
      EXPECT_EQ(answer["result"]["files"], 0);
      EXPECT_FALSE(answer["result"].contains("readId"));
    }
  }
  // The dialog closed without a folder.
  chosen_.reset();
  EXPECT_EQ(call("chooseArchiveFolder", Json::object())["result"], nullptr);

  // The page names reads and places in a list, never a folder: a read it opened itself has no
  // folder, a place past the list is refused, and a path is no parameter at all.
  const std::string own = call("startArchiveRead", Json::object())["result"]["readId"];
  call("readArchiveFolder", {{"readId", own}, {"first", 0}, {"count", 1}}, 400);
  write(root_ / "notes" / "a.txt", note("Jane Doe", "2024-01-02"));
  chosen_ = root_ / "notes";
  const std::string readId = call("chooseArchiveFolder", Json::object())["result"]["readId"];
  call("readArchiveFolder", {{"readId", readId}, {"first", 1}, {"count", 1}}, 400);
  call("readArchiveFolder", {{"readId", readId}, {"first", 0}, {"count", 2}}, 400);
  call("readArchiveFolder", {{"readId", readId}, {"first", 0}, {"count", 1}, {"path", "/etc"}},
       400);
  call("readArchiveFolder", {{"readId", "r_unknown"}, {"first", 0}, {"count", 1}}, 404);

  // Where the program has no dialog of its own (serve mode), nothing is chosen this way.
  BridgeOptions options;
  options.dataDir = root_ / "data2";
  Bridge plain(std::move(options));
  EXPECT_EQ(plain.call("chooseArchiveFolder", Json::object()).status, 400);
}

TEST(ArchiveReads, IdleAndSurplusReadsAreLetGo) {
  using namespace std::chrono_literals;
  ArchiveReads reads;
  const auto start = ArchiveReads::Clock::time_point{} + 1h;
  const std::string idle = reads.open(start);
  const std::string busy = reads.open(start);
  ParsedNote note;
  note.file = "a.txt";
  ASSERT_TRUE(reads.keep(busy, 0, {note}, start + 20min).ok());
  // Half an hour after its last use a read is gone; one used meanwhile is not.
  EXPECT_EQ(reads.keep(idle, 0, {note}, start + 31min).error().code, ErrorCode::kNotFound);
  auto kept = reads.take(busy, start + 45min);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->size(), 1u);

  // With four open, opening a fifth lets the one untouched longest go.
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(reads.open(start + 300min + i * 1s));
  EXPECT_FALSE(reads.take(ids[0], start + 301min).ok());
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(reads.take(ids[i], start + 301min).ok()) << i;
}

// Kept reads held their notes' texts without a total for two hours: 600 notes of 1 MB held
// 1.1 GB. Together they now hold at most kMaxBytes; a read that needs the room lets the others
// go, untouched longest first, and one that alone would pass it is refused.
TEST(ArchiveReads, KeptNotesStayWithinOneTotal) {
  using namespace std::chrono_literals;
  ArchiveReads reads;
  const auto start = ArchiveReads::Clock::time_point{} + 1h;
  ParsedNote large;
  large.file = "large.txt";
  large.text.assign(size_t{1} << 20, 'a');
  large.bodyKey = large.text;
  const size_t perNote = 2u << 20;  // at least its text twice
  const size_t fit = ArchiveReads::kMaxBytes / perNote;

  const std::string older = reads.open(start);
  ASSERT_TRUE(reads.keep(older, 0, std::vector<ParsedNote>(fit / 2, large), start).ok());
  const std::string newer = reads.open(start + 1min);
  // Room for this batch beside the older read's notes: both are kept.
  ASSERT_TRUE(reads.keep(newer, 0, std::vector<ParsedNote>(fit / 4, large), start + 2min).ok());
  EXPECT_TRUE(reads.keep(older, 1, {}, start + 3min).ok());
  // No room beside them: the read untouched longest (the newer one now) is let go.
  ASSERT_TRUE(reads.keep(older, 2, std::vector<ParsedNote>(fit / 3, large), start + 4min).ok());
  EXPECT_EQ(reads.take(newer, start + 5min).error().code, ErrorCode::kNotFound);
  // Alone past the total: refused, and what was kept stays.
  const Status refused = reads.keep(older, 3, std::vector<ParsedNote>(fit / 2, large), start + 6min);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "The notes read so far take more memory than an import may hold at once (256 MB). "
            "Choose a smaller folder.");
  auto kept = reads.take(older, start + 7min);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->size(), fit / 2 + fit / 3);
}

}  // namespace
}  // namespace quillon
