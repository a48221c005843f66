#include "host/rpc/bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/common/json.h"
#include "host/content/content.h"
#include "host/rpc/base64.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quillon-bridge-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home" / "Documents");
    fs::create_directories(root_ / "elsewhere");
    BridgeOptions options;
    options.dataDir = root_ / "home" / ".local" / "share" / "org.velmorahq.quillon";
    options.fileScope.home = root_ / "home";
    options.fileScope.documents = root_ / "home" / "Documents";
    options.fileScope.dataDir = options.dataDir;
    options.fileScope.webViewDataDir = options.dataDir / "webview";
    options.deliverables.documentsDir = (root_ / "home" / "Documents").string();
    options.reveal.opener = "true";
    bridge_ = std::make_unique<Bridge>(std::move(options));
  }
  void TearDown() override {
    bridge_.reset();
    fs::remove_all(root_);
  }

  // Calls `method` and expects `status`; returns the parsed answer.
  Json call(std::string_view method, const Json& params, int status = 200) {
    RpcReply reply = bridge_->call(method, params);
    EXPECT_EQ(reply.status, status) << method << " " << params.dump() << " → " << reply.body;
    auto parsed = parseJson(reply.body);
    EXPECT_TRUE(parsed.ok()) << reply.body;
    return parsed.ok() ? *parsed : Json();
  }

  std::string syntheticWorkspace() {
    return call("openSyntheticWorkspace", Json::object())["result"]["workspace"]["id"];
  }

  fs::path root_;
  std::unique_ptr<Bridge> bridge_;
};

TEST_F(BridgeTest, RefusesMalformedRequestsWithTheirStatus) {
  struct Case {
    std::string body;
    int status;
    std::string messagePart;
  } cases[] = {
      {"{not json", 400, "not JSON"},
      {"[1,2]", 400, "JSON object"},
      {R"({"params":{}})", 400, "\"method\""},
      {R"({"method":"listWorkspaces","params":[1]})", 400, "\"params\""},
      {R"({"method":"dropEverything"})", 404, "unknown method"},
      // Method names match exactly, case included.
      {R"({"method":"Deliverables_dir"})", 404, "unknown method"},
      {R"({"method":"formatDate","params":{"dateFormat":"YYYY-MM-DD"}})", 400,
       "parameter \"date\" is missing"},
      {R"({"method":"formatDate","params":{"date":20260504,"dateFormat":"YYYY-MM-DD"}})", 400,
       "parameter \"date\" must be a string"},
      {R"({"method":"savePlan","params":{"wsId":"w_0000000000000000","visitId":"v","text":"t","approve":"yes","actor":"a"}})",
       404, "no workspace"},
      {R"({"method":"createVisit","params":{"wsId":"../../etc","patientId":"p","actor":"a"}})", 400,
       "not a workspace id"},
      {R"({"method":"noteMeasures","params":{"sections":{}}})", 400,
       "parameter \"sections\" must be an array"},
  };
  for (const Case& c : cases) {
    RpcReply reply = bridge_->handle(c.body);
    EXPECT_EQ(reply.status, c.status) << c.body << " → " << reply.body;
    auto answer = parseJson(reply.body);
    ASSERT_TRUE(answer.ok()) << reply.body;
    EXPECT_NE((*answer)["error"]["message"].get<std::string>().find(c.messagePart),
              std::string::npos)
        << c.body << " → " << reply.body;
  }
  // Refused calls created no workspace database.
  EXPECT_FALSE(fs::exists(bridge_->options().dataDir / "quillon-ws-w_0000000000000000.sqlite"));
}

TEST_F(BridgeTest, AVisitThroughTheBridgeKeepsAnIntactRecordOfActions) {
  const std::string ws = syntheticWorkspace();
  const Json patients = call("all", {{"wsId", ws}, {"store", "patients"}})["result"];
  ASSERT_EQ(patients.size(), 1u);
  const std::string patientId = patients[0]["id"];
  const Json visit = call("createVisit", {{"wsId", ws}, {"patientId", patientId},
                                          {"actor", "Dr Test"}, {"date", "2026-05-04"}})["result"];
  const std::string visitId = visit["id"];
  const std::string dictation = call("sampleDictation", Json::object())["result"];
  const Json written = call("writeNote", {{"wsId", ws}, {"visitId", visitId},
                                          {"dictation", dictation}, {"actor", "Dr Test"}})["result"];
  EXPECT_FALSE(written["sections"].empty());
  const Json measures = call("noteMeasures", {{"sections", written["sections"]}})["result"];
  EXPECT_FALSE(measures.empty());
  call("finalizeVisit", {{"wsId", ws}, {"visitId", visitId}, {"actor", "Dr Test"}});
  // A finalized note is locked: a second finalize is refused input, not a server fault.
  call("finalizeVisit", {{"wsId", ws}, {"visitId", visitId}, {"actor", "Dr Test"}}, 400);
  call("recordCopied", {{"wsId", ws}, {"visitId", visitId}, {"actor", "Dr Test"}});

  const Json entries = call("listAuditEntries", {{"wsId", ws}, {"noteId", visitId}})["result"];
  ASSERT_GE(entries.size(), 5u);
  EXPECT_EQ(entries[0]["action"], "created");
  EXPECT_EQ(entries.back()["action"], "copied");
  EXPECT_EQ(call("verifyChain", {{"wsId", ws}, {"noteId", visitId}})["result"],
            Json({{"ok", true}}));

  const Json pdf = call("buildNotePdf", {{"wsId", ws}, {"visitId", visitId}})["result"];
  auto bytes = decodeBase64(pdf["pdf"].get<std::string>());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(0, 5), "%PDF-");
  const Json saved = call("saveDeliverable", {{"parts", pdf["folder"]},
                                              {"fileName", pdf["fileName"]},
                                              {"contentBase64", pdf["pdf"]}});
  EXPECT_TRUE(fs::exists(saved["result"].get<std::string>()));

  call("get", {{"wsId", ws}, {"store", "visits"}, {"id", "v_nonexistent00000"}}, 404);
  call("get", {{"wsId", ws}, {"store", "secrets"}, {"id", visitId}}, 400);
  call("createVisit", {{"wsId", ws}, {"patientId", "p_nobody0000000000"}, {"actor", "a"}}, 404);
}

TEST_F(BridgeTest, PathParametersStayInsideTheFileScope) {
  const std::string documents = (root_ / "home" / "Documents").string();
  const std::string outside = (root_ / "elsewhere" / "x.txt").string();
  const std::string records = bridge_->options().dataDir.string() + "/quillon-meta.sqlite";
  struct Case {
    std::string method;
    Json params;
  } refused[] = {
      {"writeFile", {{"path", outside}, {"contents", encodeBase64("x")}}},
      {"writeFile", {{"path", documents + "/../../elsewhere/x.txt"}, {"contents", "eA=="}}},
      {"writeFile", {{"path", records}, {"contents", "eA=="}}},
      {"writeFile", {{"path", "relative/x.txt"}, {"contents", "eA=="}}},
      {"createFolder", {{"path", bridge_->options().dataDir.string() + "/webview/x"}}},
      {"pathExists", {{"path", "/etc/passwd"}}},
      {"revealInFolder", {{"path", documents + "/a/../b"}}},
      {"saveDeliverable", {{"parts", {"..", "x"}}, {"fileName", "a.pdf"}, {"text", "x"}}},
      {"saveDeliverable", {{"parts", {"x"}}, {"fileName", "../a.pdf"}, {"text", "x"}}},
  };
  for (const Case& c : refused) {
    const Json answer = call(c.method, c.params, 403);
    EXPECT_EQ(answer["error"]["code"], "permission-denied") << c.params.dump();
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(records));

  // A link inside Documents that leads out is judged by where it leads.
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "home" / "Documents" / "link");
  call("writeFile", {{"path", documents + "/link/y.txt"}, {"contents", "eA=="}}, 403);
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "y.txt"));

  call("createFolder", {{"path", documents + "/Quillon/a/b"}, {"recursive", true}});
  call("writeFile", {{"path", documents + "/Quillon/a/b/n.txt"}, {"contents", encodeBase64("note\n")}});
  EXPECT_EQ(call("pathExists", {{"path", documents + "/Quillon/a/b/n.txt"}})["result"], true);
  std::ifstream file(root_ / "home" / "Documents" / "Quillon" / "a" / "b" / "n.txt");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "note\n");
  EXPECT_EQ(call("deliverables_dir", Json::object())["result"], documents + "/Quillon");
}

TEST_F(BridgeTest, ReadsUploadedNoteFilesAndReportsTheUnreadableOnes) {
  const Json files = Json::array(
      {{{"name", "note.txt"}, {"bytes", encodeBase64("SUBJECTIVE:\nPt reports pain 4/10.\n")}},
       {{"name", "broken.pdf"}, {"bytes", encodeBase64("not a pdf")}}});
  const Json read = call("readNoteFiles", {{"files", files}})["result"];
  ASSERT_EQ(read["notes"].size(), 1u) << read.dump();
  EXPECT_EQ(read["notes"][0]["name"], "note.txt");
  EXPECT_EQ(read["notes"][0]["lines"][0]["text"], "SUBJECTIVE:");
  ASSERT_EQ(read["errors"].size(), 1u);
  EXPECT_EQ(read["errors"][0].get<std::string>().rfind("broken.pdf: ", 0), 0u);
  call("readNoteFiles", {{"files", Json::array({{{"name", "a.txt"}}})}}, 400);
}

TEST_F(BridgeTest, LearnsAFormatFromTheReadableUploadsOnly) {
  const std::string ws = syntheticWorkspace();
  auto upload = [](std::string name, std::string text) {
    return Json{{"name", std::move(name)}, {"bytes", encodeBase64(text)}};
  };
  const std::string body =
      "Patient: Liesel Brannock    DOB: 03/14/1979\n\nSUBJECTIVE:\nPt reports neck pain 5/10.\n\n"
      "OBJECTIVE:\nCervical rotation L 60 deg.\n\nPLAN:\nContinue care 2x/wk x 4 wks.\n";
  const Json learned =
      call("learnAndSaveFormat",
           {{"wsId", ws},
            {"files", Json::array({upload("one.txt", body), upload("broken.pdf", "not a pdf"),
                                   upload("two.txt", body)})}})["result"];
  ASSERT_TRUE(learned["template"].is_object()) << learned.dump();
  EXPECT_EQ(learned["template"]["learnedFrom"].size(), 2u);
  EXPECT_EQ(learned["template"]["sections"][0]["heading"], "SUBJECTIVE");
  ASSERT_EQ(learned["errors"].size(), 1u);
  EXPECT_EQ(learned["errors"][0].get<std::string>().rfind("broken.pdf: ", 0), 0u);

  const Json entry =
      call("get", {{"wsId", ws}, {"store", "templates"}, {"id", "current"}})["result"];
  ASSERT_EQ(entry["samples"].size(), 2u);
  EXPECT_EQ(entry["samples"][1]["name"], "two.txt");
  EXPECT_EQ(call("templateInUse", {{"wsId", ws}})["result"], learned["template"]);

  // Nothing readable: the errors come back and the learned format stays in use.
  const Json none = call("learnAndSaveFormat",
                         {{"wsId", ws}, {"files", Json::array({upload("scan.png", "\x89PNG")})}})["result"];
  EXPECT_TRUE(none["template"].is_null());
  ASSERT_EQ(none["errors"].size(), 1u);
  EXPECT_EQ(call("templateInUse", {{"wsId", ws}})["result"], learned["template"]);

  call("learnAndSaveFormat", {{"wsId", ws}, {"files", Json::array({{{"name", "a.txt"}}})}}, 400);
  call("learnAndSaveFormat", {{"wsId", "w_0000000000000000"}, {"files", Json::array()}}, 404);
}

TEST_F(BridgeTest, SampleFilesComeAsNamedBase64Bytes) {
  if (findContent("/samples/fallowmere-note-3.txt") == nullptr) {
    GTEST_SKIP() << "this build embeds the placeholder page, not the web content";
  }
  const Json notes = call("loadSampleNotes", Json::object())["result"];
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[2]["name"], "fallowmere-note-3.txt");
  auto text = decodeBase64(notes[2]["bytes"].get<std::string>());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("FALLOWMERE SPINE & SPORT CHIROPRACTIC"), std::string::npos);
}

TEST(Base64Test, RoundTripsAndRefusesForeignText) {
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"),
                            std::string("foo"), std::string("foob"), std::string("\0\xff\x80", 3)}) {
    EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
  }
  EXPECT_EQ(encodeBase64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(decodeBase64("Zm9v\nYg"), "foob");  // wrapped, padding left off
  for (const char* bad : {"Zm9v!", "Z", "Zm=v", "Zm9vY==="}) {
    EXPECT_FALSE(decodeBase64(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillon
