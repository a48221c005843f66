/*
 * Drives a Bridge through its JSON methods against real files in a temporary folder, and checks
 * the status, the answer and what ends up on disk. The fixture builds a small home folder and one
 * Bridge per test; its helper sends a method with parameters and holds the parsed answer to the
 * method's contract, while two tests hand raw request text to the bridge. Steps depend on earlier
 * answers: a workspace id leads to a patient id, then a visit id, then a note that can be
 * finalized. Several tests go round the bridge, editing its SQLite files or planting links and a
 * pipe, and then ask it again. The last test checks the base64 functions alone.
 */
#include "host/rpc/bridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/common/json.h"
#include "host/content/content.h"
#include "host/rpc/base64.h"
#include "tests/host/contract_answers.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so workspaces, preferences and files made
// by one test are not seen by the next. Tests that need a record must create it themselves.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test processes running side by side, and the test name separates
    // the tests within one process.
    root_ = fs::temp_directory_path() /
            ("quillon-bridge-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id and test name may have left. A path
    // that does not exist is no error for remove_all.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home" / "Documents");
    // A sibling of the home folder, so it lies outside every folder named in the file scope below.
    // Tests aim refused writes here and then check that nothing appeared.
    fs::create_directories(root_ / "elsewhere");
    BridgeOptions options;
    options.dataDir = root_ / "home" / ".local" / "share" / "org.velmorahq.quillon";
    options.fileScope.home = root_ / "home";
    options.fileScope.documents = root_ / "home" / "Documents";
    // Must be the same folder as options.dataDir: the file scope tests build their paths from
    // bridge_->options().dataDir and expect the scope to judge them as lying in the data folder.
    options.fileScope.dataDir = options.dataDir;
    // Lies inside the data folder but is kept apart from it: a createFolder below it is expected
    // to be refused, while one in an exports folder beside it is accepted.
    options.fileScope.webViewDataDir = options.dataDir / "webview";
    options.deliverables.documentsDir = (root_ / "home" / "Documents").string();
    // `true` is the standard command that does nothing and succeeds, so running it as the opener
    // brings up no window on the test machine.
    options.reveal.opener = "true";
    // The options are moved away here, so tests read the paths back through bridge_->options().
    bridge_ = std::make_unique<Bridge>(std::move(options));
  }
  void TearDown() override {
    // Destroys the Bridge while its folder still exists; removing the folder first would take the
    // files from under an object that is still alive.
    bridge_.reset();
    fs::remove_all(root_);
  }

  // Calls `method` and expects `status`; returns the parsed answer.
  Json call(std::string_view method, const Json& params, int status = 200) {
    // Enters below the request text: the method name and parameters are passed directly, so the
    // parsing of a request body is not exercised here. Tests of that parsing use handle instead.
    RpcReply reply = bridge_->call(method, params);
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and so
    // cannot be used in a function that returns Json.
    EXPECT_EQ(reply.status, status) << method << " " << params.dump() << " → " << reply.body;
    auto parsed = parseJson(reply.body);
    EXPECT_TRUE(parsed.ok()) << reply.body;
    // Runs for refusals as well as successes, since it depends on the body parsing and not on the
    // status. An expected 404 must therefore also have the agreed shape.
    if (parsed.ok()) expectAnswerFollowsContract(method, *parsed);
    // Hands back the whole answer, so callers pick out "result" or "error" themselves. A body that
    // does not parse has already failed the test above and yields a default Json.
    return parsed.ok() ? *parsed : Json();
  }

  // Returns just the id, which later calls pass as wsId. The tests rely on this workspace starting
  // with exactly one patient, whose id they take from the first list entry.
  std::string syntheticWorkspace() {
    return call("openSyntheticWorkspace", Json::object())["result"]["workspace"]["id"];
  }

  // The test's own folder tree; the home folder, the data folder and the outside folder all hang
  // below it, so one remove_all clears them.
  fs::path root_;
  // Held by pointer so that SetUp can build it after the folders exist and TearDown can destroy it
  // before they are removed.
  std::unique_ptr<Bridge> bridge_;
};

// The cases follow a request through its checks: readable JSON, an object, a method, object
// parameters, a known method, the parameter contract, and finally the lookup. For example, the
// same unknown workspace id gives 400 with approve "yes" but 404 with approve true, because the
// type is judged first.
TEST_F(BridgeTest, RefusesMalformedRequestsWithTheirStatus) {
  // messagePart is matched as a substring, so a case pins the telling words of a message and
  // leaves the rest of its wording free.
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
       "params.date: required"},
      {R"({"method":"formatDate","params":{"date":20260504,"dateFormat":"YYYY-MM-DD"}})", 400,
       "params.date: expected string"},
      // The contract is checked before anything is looked up.
      {R"({"method":"savePlan","params":{"wsId":"w_0000000000000000","visitId":"v","text":"t","approve":"yes","actor":"a"}})",
       400, "params.approve: expected boolean"},
      {R"({"method":"savePlan","params":{"wsId":"w_0000000000000000","visitId":"v","text":"t","approve":true,"actor":"a"}})",
       404, "no workspace"},
      {R"({"method":"createVisit","params":{"wsId":"../../etc","patientId":"p","actor":"a"}})", 400,
       "not a workspace id"},
      {R"({"method":"noteMeasures","params":{"sections":{}}})", 400,
       "params.sections: expected array"},
  };
  for (const Case& c : cases) {
    // Uses handle because text such as "{not json" cannot be expressed as the ready-made Json that
    // the helper takes.
    RpcReply reply = bridge_->handle(c.body);
    EXPECT_EQ(reply.status, c.status) << c.body << " → " << reply.body;
    auto answer = parseJson(reply.body);
    // Fatal, because the next check dereferences the parsed answer. Even a refusal of unreadable
    // input must itself be valid JSON.
    ASSERT_TRUE(answer.ok()) << reply.body;
    EXPECT_NE((*answer)["error"]["message"].get<std::string>().find(c.messagePart),
              std::string::npos)
        << c.body << " → " << reply.body;
  }
  // Refused calls created no workspace database.
  EXPECT_FALSE(fs::exists(bridge_->options().dataDir / "quillon-ws-w_0000000000000000.sqlite"));
}

// Takes one visit from creation to a saved PDF. The order matters: finalizing comes after writing,
// and copying comes last so that its entry ends the record of actions.
TEST_F(BridgeTest, AVisitThroughTheBridgeKeepsAnIntactRecordOfActions) {
  const std::string ws = syntheticWorkspace();
  const Json patients = call("all", {{"wsId", ws}, {"store", "patients"}})["result"];
  // Fatal, because the next line reads element 0.
  ASSERT_EQ(patients.size(), 1u);
  const std::string patientId = patients[0]["id"];
  const Json visit = call("createVisit", {{"wsId", ws},
                                          {"patientId", patientId},
                                          {"actor", "Dr Test"},
                                          {"date", "2026-05-04"}})["result"];
  const std::string visitId = visit["id"];
  const std::string dictation = call("sampleDictation", Json::object())["result"];
  // The answer is the visit record with its sections, which are passed on unchanged to
  // noteMeasures below.
  const Json written = call("writeNote", {{"wsId", ws},
                                          {"visitId", visitId},
                                          {"dictation", dictation},
                                          {"actor", "Dr Test"}})["result"];
  EXPECT_FALSE(written["sections"].empty());
  const Json measures = call("noteMeasures", {{"sections", written["sections"]}})["result"];
  EXPECT_FALSE(measures.empty());
  call("finalizeVisit", {{"wsId", ws}, {"visitId", visitId}, {"actor", "Dr Test"}});
  // A finalized note is locked: a second finalize is refused input, not a server fault.
  call("finalizeVisit", {{"wsId", ws}, {"visitId", visitId}, {"actor", "Dr Test"}}, 400);
  // Accepted on a finalized note, unlike a second finalize: copying adds an entry to the record of
  // actions without altering the note.
  call("recordCopied", {{"wsId", ws}, {"visitId", visitId}, {"actor", "Dr Test"}});

  const Json entries = call("listAuditEntries", {{"wsId", ws}, {"noteId", visitId}})["result"];
  // ADamagedRowHidesNothingElse counts 4 entries after create, write and finalize; the copy here
  // brings that to 5. The lower bound leaves room for further entries, while the checks below fix
  // which are first and last.
  ASSERT_GE(entries.size(), 5u);
  EXPECT_EQ(entries[0]["action"], "created");
  EXPECT_EQ(entries.back()["action"], "copied");
  // Compares the whole object, so an answer with ok true and an additional reason would fail as
  // well.
  EXPECT_EQ(call("verifyChain", {{"wsId", ws}, {"noteId", visitId}})["result"],
            Json({{"ok", true}}));

  const Json pdf = call("buildNotePdf", {{"wsId", ws}, {"visitId", visitId}})["result"];
  // Fatal check next, since the decoded bytes are dereferenced after it.
  auto bytes = decodeBase64(pdf["pdf"].get<std::string>());
  ASSERT_TRUE(bytes);
  // A PDF file begins with these five bytes, so this shows that a document came through the base64
  // encoding and not an error text.
  EXPECT_EQ(bytes->substr(0, 5), "%PDF-");
  // The folder, file name and content go back just as buildNotePdf returned them, which ties the
  // two methods' formats together. The folder is a list of path parts, not a joined string.
  const Json saved = call(
      "saveDeliverable",
      {{"parts", pdf["folder"]}, {"fileName", pdf["fileName"]}, {"contentBase64", pdf["pdf"]}});
  EXPECT_TRUE(fs::exists(saved["result"].get<std::string>()));

  // The statuses separate two kinds of refusal: a well-formed request for a missing visit or
  // patient is 404, while a store name that is not offered is 400, even with the id of an existing
  // visit.
  call("get", {{"wsId", ws}, {"store", "visits"}, {"id", "v_nonexistent00000"}}, 404);
  call("get", {{"wsId", ws}, {"store", "secrets"}, {"id", visitId}}, 400);
  call("createVisit", {{"wsId", ws}, {"patientId", "p_nobody0000000000"}, {"actor", "a"}}, 404);
}

// A NUL sent as "\u0000" in a dictation was stored in the note's text (and from there went
// into its PDF and export). Control characters other than tabs and line ends are dropped where
// the dictation, or an edited section, enters the records.
TEST_F(BridgeTest, ANulInADictationIsNotStoredInTheNote) {
  const std::string ws = syntheticWorkspace();
  const std::string patientId = call("all", {{"wsId", ws}, {"store", "patients"}})["result"][0]["id"];
  const std::string visitId = call("createVisit", {{"wsId", ws}, {"patientId", patientId},
                                                   {"actor", "Dr Test"}})["result"]["id"];
  // The NUL is added as a char because a literal containing it would be cut short there when
  // turned into a std::string. The escape byte before "[2J" is a second control character; the tab
  // is one that must survive.
  const std::string dictation = std::string("Neck pain 3/10") + '\0' + " today.\x1b[2J\tBP 120/80.";
  Json visit = call("writeNote", {{"wsId", ws}, {"visitId", visitId}, {"dictation", dictation},
                                  {"actor", "Dr Test"}})["result"];
  // The cast matters where char is signed: a UTF-8 byte such as 0xE2 would be -30, count as below
  // 0x20, and be reported as a control character.
  const auto holdsControls = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
    });
  };
  // The two control bytes vanish with nothing put in their place. Of the escape sequence just the
  // first byte goes, so the printable "[2J" stays, and the tab is kept.
  EXPECT_EQ(visit["transcript"], "Neck pain 3/10 today.[2J\tBP 120/80.");
  // Ends up holding the key of the last section, which is the one edited below; the test does not
  // need to know which sections the note has.
  std::string key;
  for (const Json& section : visit["sections"]) {
    EXPECT_FALSE(holdsControls(section["body"])) << section["body"];
    key = section["key"];
  }
  // The second way text enters a note. It has to be tested separately, as the dictation's cleaning
  // says nothing about a body typed in afterwards.
  visit = call("editSection", {{"wsId", ws}, {"visitId", visitId}, {"sectionKey", key},
                               {"body", std::string("Edited") + '\0' + " text."}, {"actor", "Dr Test"}})["result"];
  for (const Json& section : visit["sections"]) {
    // Sections are found by key and not by position, so the check does not depend on the order in
    // which the edited visit returns them.
    if (section["key"] == key) {
      EXPECT_EQ(section["body"], "Edited text.");
    }
  }
}

// The operations the screens call instead of keeping copies of the core's rules.
// The review box's check runs on the note as it stands: an edit that changes a dictated
// number shows as that value changed, and the finalized entry records the count.
TEST_F(BridgeTest, ChecksTheDictatedValuesAgainstTheNoteAsEdited) {
  const std::string ws = syntheticWorkspace();
  const std::string patientId = call("all", {{"wsId", ws}, {"store", "patients"}})["result"][0]["id"];
  const std::string visitId = call("createVisit", {{"wsId", ws},
                                                   {"patientId", patientId},
                                                   {"actor", "Dr Test"},
                                                   {"date", "2026-05-04"}})["result"]["id"];
  // The three values are spoken in words: six out of ten, forty degrees and sixty degrees. The
  // check therefore has to match words in the dictation with figures in the note.
  call("writeNote", {{"wsId", ws},
                     {"visitId", visitId},
                     {"dictation", "Neck pain is six out of ten when driving. On exam, cervical "
                                   "flexion forty degrees, rotation to the left sixty degrees."},
                     {"actor", "Dr Test"}});
  // Shared by both checks, so the differing answers can come only from the edit made between them.
  const Json params = {{"wsId", ws}, {"visitId", visitId}};
  const Json clean = call("checkValueFidelity", params)["result"];
  EXPECT_EQ(clean["dictated"], 3);
  EXPECT_EQ(clean["clean"], true);
  EXPECT_EQ(clean["summary"], "All 3 values you dictated are in the note.");
  // The additional parentheses are needed because the preprocessor does not treat braces as
  // grouping; without them the commas would split the macro's arguments.
  EXPECT_EQ(clean["numbers"], (Json{{"said", 3}, {"matched", 3}}));

  // Replaces the subjective text, turning the dictated 6/10 into 7/10. The two angles are not
  // touched, so 2 of the 3 values still match.
  call("editSection", {{"wsId", ws},
                       {"visitId", visitId},
                       {"sectionKey", "subjective"},
                       {"body", "Patient reports neck Pain 7/10 when driving."},
                       {"actor", "Dr Test"}});
  const Json edited = call("checkValueFidelity", params)["result"];
  EXPECT_EQ(edited["clean"], false);
  EXPECT_EQ(edited["matched"], 2);
  // Fatal, because the entry is read by index in the next line.
  ASSERT_EQ(edited["changed"].size(), 1u);
  // Gives both sides of the difference: the value as dictated first, then what the note now says.
  EXPECT_EQ(edited["changed"][0]["text"], "Pain 6/10 \u2014 the note reads 7/10");
  EXPECT_EQ(edited["summary"], "2 of 3 values you dictated are in the note as dictated.");

  // Finalizing stays the clinician's choice; the entry says what the check found.
  call("finalizeVisit", {{"wsId", ws}, {"visitId", visitId}, {"actor", "Dr Test"}});
  const Json entries = call("listAuditEntries", {{"wsId", ws}, {"noteId", visitId}})["result"];
  // The finalize call was the last action on this note, so its entry is the last in the list.
  const std::string detail = entries.back()["detail"];
  // Checks the ending alone, leaving the start of the detail free. The counts agree with the check
  // above: 2 of 3, not the 3 of 3 from before the edit.
  EXPECT_TRUE(detail.ends_with(" \u00b7 values checked: 2 of 3 \u00b7 numbers checked: 2 of 3"))
      << detail;
  call("checkValueFidelity", {{"wsId", ws}, {"visitId", "v_nonexistent00000"}}, 404);
}

TEST_F(BridgeTest, AnswersTheScreensRulesFromTheCore) {
  const std::string ws = syntheticWorkspace();
  const Json lists = call("workspaceLists", {{"wsId", ws}})["result"];
  ASSERT_EQ(lists["patients"].size(), 1u);
  EXPECT_FALSE(lists["learned"]);
  // Until a format has been learned, the workspace's template is exactly the plain layout, and the
  // learned flag is false.
  EXPECT_EQ(lists["template"], call("plainLayout", Json::object())["result"]);
  const std::string patientId = lists["patients"][0]["id"];

  // Two visits: the values tab of the second compares with the finalized first.
  auto visitWith = [&](const char* date, const char* dictation) {
    const std::string id = call("createVisit", {{"wsId", ws},
                                                {"patientId", patientId},
                                                {"actor", "Dr A"},
                                                {"date", date}})["result"]["id"];
    call("writeNote", {{"wsId", ws}, {"visitId", id}, {"dictation", dictation}, {"actor", "Dr A"}});
    return id;
  };
  const std::string first = visitWith("2026-05-04", "Pain 7/10.");
  call("finalizeVisit", {{"wsId", ws}, {"visitId", first}, {"actor", "Dr A"}});
  const std::string second = visitWith("2026-05-11", "Pain 4/10.");

  // The frame's visit list, written as text, says what the visit records say.
  const Json frame = call("workspaceLists", {{"wsId", ws}})["result"];
  // A reference into frame, which therefore has to stay alive and unchanged through the loop.
  const Json& listed = frame["visits"];
  const Json records = call("all", {{"wsId", ws}, {"store", "visits"}})["result"];
  // Fatal, because the loop uses one index for both lists. It also relies on the two methods
  // returning visits in the same order.
  ASSERT_EQ(listed.size(), records.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    const Json& visit = records[i];
    // Built from the full record, so the list must agree with it field by field. valueCount is
    // derived: the number of entries in the record's measures.
    Json expected = {{"id", visit["id"]},
                     {"patientId", visit["patientId"]},
                     {"date", visit["date"]},
                     {"visitNumber", visit["visitNumber"]},
                     {"status", visit["status"]},
                     {"source", visit["source"]},
                     {"valueCount", visit["measures"].size()},
                     {"updatedAt", visit["updatedAt"]}};
    // Whole objects are compared, so a draft's list entry must leave finalizedAt out; a null in
    // its place would fail.
    if (visit.contains("finalizedAt") && !visit["finalizedAt"].is_null())
      expected["finalizedAt"] = visit["finalizedAt"];
    // Formats the raw date with the date format of the frame's own template, so the list's text
    // must match what formatDate gives a screen for the same date.
    expected["dateText"] = call("formatDate", {{"date", visit["date"]},
                                               {"dateFormat", frame["template"]["dateFormat"]}})["result"];
    EXPECT_EQ(listed[i], expected) << i;
  }
  const Json values = call("visitSeries", {{"wsId", ws}, {"visitId", second}})["result"];
  // The comparison is asked for on a draft: the second visit is not finalized, yet its values are
  // shown against the finalized one before it.
  EXPECT_EQ(values["previousVisitId"], first);
  ASSERT_EQ(values["rows"].size(), 1u);
  EXPECT_EQ(values["rows"][0]["previousDisplay"], "7/10");
  // 4 - 7 = -3. Lower pain is better, and the change is meaningful because it reaches the 2 points
  // named in the classifyChange text below.
  EXPECT_EQ(values["rows"][0]["change"],
            Json({{"dir", "better"}, {"delta", -3}, {"meaningful", true}}));
  // The patient's own trend leaves the draft out.
  const Json trend = call("buildSeries", {{"wsId", ws}, {"patientId", patientId}})["result"];
  ASSERT_EQ(trend.size(), 1u);
  // Both visits hold a pain value, but a single point is expected: the finalized 7/10.
  EXPECT_EQ(trend[0]["points"].size(), 1u);

  // 5 - 6 = -1: the direction is still better, but one point is below the two that count, so
  // meaningful is false and the reason is spelled out.
  EXPECT_EQ(call("classifyChange", {{"kind", "pain"}, {"earlier", 6}, {"later", 5}})["result"],
            Json({{"dir", "better"},
                 {"delta", -1},
                 {"meaningful", false},
                 {"why", "within normal variation: a change of less than 2 points is not counted"}}));
  // A strength value has both a number for comparing, 4.3, and a grade for reading, 4+. The
  // display must show the grade form and not "4.3/5".
  const Json strength = {{"key", "strength.hip.flexion.L"},
                         {"kind", "strength"},
                         {"label", "Hip flexion"},
                         {"value", 4.3},
                         {"unit", "/5"},
                         {"grade", "4+"},
                         {"raw", "4+/5"},
                         {"start", 0},
                         {"end", 0}};
  EXPECT_EQ(call("displayValue", {{"measure", strength}})["result"], "4+/5");
  // Words are parted by spaces, so "6/10." counts as one: Pt, reports, low, back, pain, 6/10.
  EXPECT_EQ(call("wordCount", {{"text", "Pt reports low back pain, 6/10."}})["result"], 6);
  // Six words against a typical two is three times as long, yet it is not flagged, so the rule is
  // more than a plain comparison with the typical length.
  EXPECT_EQ(call("sectionLength", {{"text", "Pt reports low back pain, 6/10."}, {"typicalWords", 2}})
                ["result"],
            Json({{"words", 6}, {"longerThanUsual", false}}));
  // Arrays compare by position, so the order of the types is part of what is checked.
  EXPECT_EQ(call("noteFileTypes", Json::object())["result"],
            Json({"pdf", "docx", "txt", "text", "md"}));
  // Strength changes are described in grade steps: 4 to 4.3 is the move from grade 4 to grade 4+,
  // the pairing used in the measure above.
  EXPECT_EQ(call("classifyChange", {{"kind", "strength"}, {"earlier", 4}, {"later", 4.3}})
                ["result"]["steps"],
            "one grade step");
  const Json view = call("formatView", {{"wsId", ws}})["result"];
  EXPECT_EQ(view["headings"],
            "Headings are not numbered, Title Case, ending in a colon, text starts on the next line.");
  EXPECT_EQ(view["sections"][2]["writing"], "Bullets (-) · about 40 words");
  // Covers three rules at once: a blank line parts the header from the sections, inline headings
  // share a line with their text, and the "O:" section with its empty body disappears, heading
  // included. The empty signoff adds nothing at the end.
  EXPECT_EQ(call("renderNoteText",
                 {{"header", {"Patient: A"}},
                  {"sections",
                   {{{"heading", "S:"}, {"body", "Better."}}, {{"heading", "O:"}, {"body", ""}}}},
                  {"signoff", Json::array()},
                  {"inlineHeadings", true}})["result"],
            "Patient: A\n\nS: Better.");
  const Json labels = call("sectionLabels", {{"wsId", ws}})["result"];
  ASSERT_EQ(labels.size(), 5u);
  EXPECT_EQ(labels[0]["heading"], "Subjective:");
  EXPECT_EQ(labels[0]["role"], "subjective");
  const std::string today = call("today", Json::object())["result"];
  // Ten characters is the length of a date written as YYYY-MM-DD, the form used for the visits
  // above.
  EXPECT_EQ(today.size(), 10u);

  // The export's file name is the core's, with the local date.
  const Json exported = call("exportWorkspace", {{"wsId", ws}})["result"];
  EXPECT_EQ(exported["fileName"], "quillon-records-synthetic-" + today + ".json");
}

TEST_F(BridgeTest, OpensOnePracticeWorkspacePerAccountAndLocalOnesWithout) {
  const Json a =
      call("openAccountWorkspace", {{"accountId", "acct-1"}, {"email", "a@x.example"}})["result"];
  // Repeats the same account id and address, as a second sign-in would. It must find the first
  // workspace, with created false, instead of making another.
  const Json again =
      call("openAccountWorkspace", {{"accountId", "acct-1"}, {"email", "a@x.example"}})["result"];
  EXPECT_TRUE(a["created"]);
  EXPECT_FALSE(again["created"]);
  EXPECT_EQ(a["workspace"], again["workspace"]);
  const Json local = call("createLocalPracticeWorkspace", {{"name", "Harrowgate PT"}})["result"];
  EXPECT_EQ(local["workspace"]["name"], "Harrowgate PT");
  // A local practice has an empty address, not a missing field.
  EXPECT_EQ(local["workspace"]["email"], "");
  // Creating a local practice also makes it the current one; no setPref call comes before this
  // check.
  EXPECT_EQ(call("getPref", {{"key", "current"}})["result"], local["workspace"]["id"]);
  // A name of spaces counts as no name. The count of workspaces below also shows that this refusal
  // left nothing behind.
  call("createLocalPracticeWorkspace", {{"name", "   "}}, 400);
  // One for the account, although it was opened twice, and one local practice.
  EXPECT_EQ(call("listWorkspaces", Json::object())["result"].size(), 2u);
}

// A damaged visit, patient or template row made exportWorkspace and workspaceLists answer 500,
// and one damaged workspace row in the meta database made every workspace unreachable. Each
// damaged row is now left out and named, and everything else is answered.
TEST_F(BridgeTest, ADamagedRowHidesNothingElse) {
  const std::string ws = syntheticWorkspace();
  const std::string patient = call("all", {{"wsId", ws}, {"store", "patients"}})["result"][0]["id"];
  // A second patient to damage, so that the workspace's first patient stays intact as the
  // yardstick in each round.
  const std::string other =
      call("createPatient", {{"wsId", ws}, {"name", "Odile Farrant"}})["result"]["id"];
  const std::string visit = call("createVisit", {{"wsId", ws}, {"patientId", patient},
                                                 {"actor", "Dr Test"}})["result"]["id"];
  call("writeNote", {{"wsId", ws}, {"visitId", visit}, {"dictation", "Neck pain. Pain 6/10."},
                     {"actor", "Dr Test"}});
  // The finalized visit is not damaged in any round; its entries, chain and status are checked
  // again each time. The draft below takes the damage instead.
  call("finalizeVisit", {{"wsId", ws}, {"visitId", visit}, {"actor", "Dr Test"}});
  const std::string draft = call("createVisit", {{"wsId", ws}, {"patientId", other},
                                                 {"actor", "Dr Test"}})["result"]["id"];
  const fs::path file = bridge_->options().dataDir / ("quillon-ws-" + ws + ".sqlite");
  // Edits a database file over its own SQLite connection, bypassing the bridge's checks. ASSERT_EQ
  // leaves just this lambda, so after a failed open the test goes on with the file unaltered. The
  // path is a parameter because the meta database is edited too.
  const auto tamper = [](const fs::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(handle);
  };

  // The two flags say where the damage has to be reported. Visits have inLists false because the
  // frame's list is expected to stay whole when a visit's own JSON is unreadable.
  struct Case {
    const char* store;
    std::string id;
    std::string sql;  // damages the row, or puts a damaged one in
    bool inLists;     // the frame's lists read this store
    bool inExport;    // the export file holds this store
  };
  // The damage differs by case: fields of the wrong type or missing, text that is not JSON, an
  // array in place of an object, and a text where a sequence number belongs. The audit id is the
  // visit id, a colon and the sequence number, so ":0" is the draft's first entry.
  const Case cases[] = {
      {"patients", other, "UPDATE patients SET json = '{\"id\": 7}' WHERE id = '" + other + "'",
       true, true},
      {"visits", draft, "UPDATE visits SET json = '{not json' WHERE id = '" + draft + "'", false,
       true},
      {"templates", "current", "INSERT INTO templates VALUES ('current', '[1]')", true, true},
      {"audit", draft + ":0",
       "UPDATE audit SET json = json_set(json, '$.seq', 'one') WHERE id = '" + draft + ":0'",
       false, true},
      {"files", "f_0000000000000000",
       "INSERT INTO files VALUES ('f_0000000000000000', '{', x'00')", false, false},
  };
  for (const Case& c : cases) {
    // Adds the store's name to failures inside the loop, which would otherwise look alike for each
    // case.
    SCOPED_TRACE(c.store);
    tamper(file, c.sql);

    const Json lists = call("workspaceLists", {{"wsId", ws}})["result"];
    // At most one row is damaged at a time, because each round ends by deleting its own. That is
    // why the count can be exactly 1 or 0.
    EXPECT_EQ(lists["damaged"].size(), c.inLists ? 1u : 0u) << lists["damaged"];
    if (c.inLists) {
      EXPECT_EQ(lists["damaged"][0]["store"], c.store);
      EXPECT_EQ(lists["damaged"][0]["id"], c.id);
    }
    // Stays 2 in each round, even in those after the visits case has deleted the draft's row from
    // the visits table. This list is thus not expected to follow that table directly.
    EXPECT_EQ(lists["visits"].size(), 2u);
    // A template row that cannot be read does not count as a learned format.
    EXPECT_EQ(lists["learned"], false);
    // A lower bound, since the second patient is damaged in the first round and gone from then on.
    ASSERT_GE(lists["patients"].size(), 1u);
    EXPECT_EQ(lists["patients"][0]["id"], patient);

    const Json exported = call("exportWorkspace", {{"wsId", ws}})["result"];
    // The export reports its own omissions, separately from the frame's lists: a damaged visit is
    // skipped here while the lists report nothing.
    ASSERT_EQ(exported["skipped"].size(), c.inExport ? 1u : 0u) << exported["skipped"];
    if (c.inExport) {
      EXPECT_EQ(exported["skipped"][0]["store"], c.store);
      EXPECT_EQ(exported["skipped"][0]["id"], c.id);
      EXPECT_NE(exported["skipped"][0]["message"].get<std::string>().find(c.id),
                std::string::npos);
    }
    // The export's text is a JSON document held inside a string of the answer, so it has to be
    // parsed a second time.
    const Json text = *parseJson(exported["text"].get<std::string>());
    EXPECT_EQ(text["patients"][0]["id"], patient);
    // Counts the finalized visit's entries alone. The draft has entries of its own, one of which
    // is damaged in the audit case, and they would make the total vary between rounds.
    EXPECT_EQ(std::count_if(text["audit"].begin(), text["audit"].end(),
                            [&](const Json& entry) { return entry["noteId"] == visit; }),
              4);
    EXPECT_EQ(call("verifyChain", {{"wsId", ws}, {"noteId", visit}})["result"]["ok"], true);
    EXPECT_EQ(call("getVisit", {{"wsId", ws}, {"visitId", visit}})["result"]["status"],
              "finalized");

    // Takes the damaged row out again, so that the next round's counts concern its own damage
    // alone.
    tamper(file, "DELETE FROM " + std::string(c.store) + " WHERE id = '" + c.id + "'");
  }

  // A damaged workspace row: the other workspaces are listed and open; the damaged one is
  // named, and asking for it says why.
  const std::string practice =
      call("createLocalPracticeWorkspace", {{"name", "Harrowgate PT"}})["result"]["workspace"]["id"];
  // The damaged row still carries its right id; it is the kind, a number in place of text, that
  // makes it unreadable.
  tamper(bridge_->options().dataDir / "quillon-meta.sqlite",
         "UPDATE workspaces SET json = '{\"id\": \"" + practice + "\", \"kind\": 3}' WHERE id = '" +
             practice + "'");
  const Json listed = call("listWorkspaces", Json::object())["result"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], ws);
  const Json damaged = call("damagedWorkspaces", Json::object())["result"];
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(damaged[0]["store"], "workspaces");
  EXPECT_EQ(damaged[0]["id"], practice);
  EXPECT_EQ(call("workspaceLists", {{"wsId", ws}})["result"]["visits"].size(), 2u);
  // 500 and not 404: the workspace exists but cannot be read, and the message has to name it.
  const Json refused = call("workspaceLists", {{"wsId", practice}}, 500);
  EXPECT_NE(refused["error"]["message"].get<std::string>().find(practice), std::string::npos);
  // A sign-in must not make a second, empty practice in place of one it cannot read.
  call("openAccountWorkspace", {{"accountId", "acct-1"}, {"email", "a@x.example"}}, 500);
  // Still just the synthetic workspace: the refused sign-in added none.
  EXPECT_EQ(call("listWorkspaces", Json::object())["result"].size(), 1u);
}

// The record-of-actions panel said "Chain intact" for a finalized note whose date of service
// was changed in the file: the panel's check is now the whole check audit verify makes.
TEST_F(BridgeTest, TheNotesCheckSeesWhatChangedAfterTheSeal) {
  const std::string ws = syntheticWorkspace();
  const std::string patient = call("all", {{"wsId", ws}, {"store", "patients"}})["result"][0]["id"];
  const std::string visit = call("createVisit", {{"wsId", ws}, {"patientId", patient},
                                                 {"actor", "Dr Test"}})["result"]["id"];
  call("writeNote", {{"wsId", ws}, {"visitId", visit}, {"dictation", "Neck pain. Pain 6/10."},
                     {"actor", "Dr Test"}});
  call("finalizeVisit", {{"wsId", ws}, {"visitId", visit}, {"actor", "Dr Test"}});
  // The starting point: the chain is intact before the file is touched, so the failures below come
  // from the edits.
  EXPECT_EQ(call("verifyChain", {{"wsId", ws}, {"noteId", visit}})["result"], Json({{"ok", true}}));

  const fs::path file = bridge_->options().dataDir / ("quillon-ws-" + ws + ".sqlite");
  const auto tamper = [&](const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(handle);
  };
  // Changes the visit's record and leaves the audit entries alone. The entries still agree with
  // each other, so this is found only by comparing the sealed note with the visit as it now
  // stands.
  tamper("UPDATE visits SET json = json_set(json, '$.date', '2020-01-01') WHERE id = '" + visit +
         "'");
  EXPECT_EQ(call("verifyChain", {{"wsId", ws}, {"noteId", visit}})["result"],
            Json({{"ok", false},
                  {"reason", "The date of service was changed after the note was sealed."},
                  {"changed", true}}));
  // This sequence of calls gives four entries, numbered from 0, so 3 is the last. Removing the end
  // leaves no gap between the remaining ones.
  tamper("DELETE FROM audit WHERE note_id = '" + visit + "' AND seq = 3");
  // The altered date from the previous step is still in place, yet the answer now speaks of the
  // missing entries with changed false: a broken chain is reported ahead of a changed note.
  EXPECT_EQ(call("verifyChain", {{"wsId", ws}, {"noteId", visit}})["result"],
            Json({{"ok", false},
                  {"reason", "The last entries of the chain are missing."},
                  {"changed", false}}));
}

TEST_F(BridgeTest, PathParametersStayInsideTheFileScope) {
  const std::string documents = (root_ / "home" / "Documents").string();
  const std::string outside = (root_ / "elsewhere" / "x.txt").string();
  // The records database lies in the data folder, where writing is otherwise permitted, so it
  // needs a refusal of its own.
  const std::string records = bridge_->options().dataDir.string() + "/quillon-meta.sqlite";
  // The paths leave the scope in different ways: directly, through "..", by being relative, or by
  // naming the records or the web view's folder. For saveDeliverable the ".." sits in the folder
  // parts or in the file name.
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
  // No workspace was opened in this test, so the database does not exist yet; a write let through
  // would have created it.
  EXPECT_FALSE(fs::exists(records));

  // A link inside Documents that leads out is judged by where it leads.
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "home" / "Documents" / "link");
  call("writeFile", {{"path", documents + "/link/y.txt"}, {"contents", "eA=="}}, 403);
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "y.txt"));

  // Needs recursive, since neither Quillon nor the folder a exists yet.
  call("createFolder", {{"path", documents + "/Quillon/a/b"}, {"recursive", true}});
  call("writeFile",
       {{"path", documents + "/Quillon/a/b/n.txt"}, {"contents", encodeBase64("note\n")}});
  EXPECT_EQ(call("pathExists", {{"path", documents + "/Quillon/a/b/n.txt"}})["result"], true);
  // Reads the file directly and not through the bridge, so the check covers the decoded bytes on
  // disk.
  std::ifstream file(root_ / "home" / "Documents" / "Quillon" / "a" / "b" / "n.txt");
  // The parentheses around the first iterator keep the compiler from reading this line as a
  // function declaration.
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "note\n");
  EXPECT_EQ(call("deliverables_dir", Json::object())["result"], documents + "/Quillon");
}

// writeFile and createFolder accepted any path under the home folder (".bashrc", the autostart
// folder), and a dangling link inside the allowed folder let writeFile create its target
// outside. Only the Quillon folder under Documents and the data folder are reachable now, and
// every link on the way is followed.
TEST_F(BridgeTest, FileOperationsReachOnlyTheQuillonFolderAndTheDataFolder) {
  const fs::path home = root_ / "home";
  const fs::path quillon = home / "Documents" / "Quillon";
  fs::create_directories(quillon);
  // The target does not exist, so a plain existence check would see nothing here, while opening
  // the link for writing would create the file outside.
  fs::create_symlink(root_ / "elsewhere" / "planted.txt", quillon / "dangling.txt");
  fs::create_directory_symlink(root_ / "elsewhere" / "missing", quillon / "dangling-folder");
  // Two links that point at each other never lead to a file. Following them must end in a refusal
  // and not in an endless loop.
  fs::create_symlink(quillon / "loop-b", quillon / "loop-a");
  fs::create_symlink(quillon / "loop-a", quillon / "loop-b");
  // Dangles as well, but its target lies inside the permitted folder, so it is the counterpart to
  // the refused links: where a link leads decides, not that it is a link.
  fs::create_symlink(quillon / "real.txt", quillon / "inside-link.txt");
  const std::string data = bridge_->options().dataDir.string();
  // The pathExists case must answer 403 and not false, so that callers learn nothing about files
  // outside the scope.
  const struct {
    std::string method;
    fs::path path;
  } refused[] = {
      {"writeFile", home / ".bashrc"},
      {"writeFile", home / ".config" / "autostart" / "x.desktop"},
      {"createFolder", home / ".config" / "autostart"},
      {"writeFile", home / "Documents" / "other.txt"},
      {"writeFile", quillon / "dangling.txt"},
      {"writeFile", quillon / "dangling-folder" / "x.txt"},
      {"writeFile", quillon / "loop-a"},
      {"pathExists", home / "Downloads" / "x.pdf"},
  };
  for (const auto& c : refused) {
    // The parameters are shaped per method: createFolder adds recursive, writeFile gets contents,
    // and pathExists keeps the path alone. A missing parameter could otherwise bring a 400 before
    // the path is judged.
    Json params = {{"path", c.path.string()}};
    if (c.method == "createFolder") params["recursive"] = true;
    if (c.method == "writeFile") params = {{"path", c.path.string()}, {"contents", "eA=="}};
    const Json answer = call(c.method, params, 403);
    EXPECT_EQ(answer["error"]["code"], "permission-denied") << c.path;
  }
  // The status alone does not show that the disk was left alone, so the targets are looked up as
  // well, including the parent folders a write might have created.
  EXPECT_FALSE(fs::exists(home / ".bashrc"));
  EXPECT_FALSE(fs::exists(home / ".config"));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "planted.txt"));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "missing"));

  call("writeFile", {{"path", (quillon / "inside-link.txt").string()}, {"contents", "eA=="}});
  // The write went through the link and created the file it points to.
  EXPECT_TRUE(fs::exists(quillon / "real.txt"));
  call("createFolder", {{"path", data + "/exports"}, {"recursive", true}});
  call("writeFile", {{"path", data + "/exports/a.txt"}, {"contents", "eA=="}});
  EXPECT_TRUE(fs::exists(fs::path(data) / "exports" / "a.txt"));
}

// writeFile onto a named pipe in Documents/Quillon never answered (the open waited for a
// reader), and serve then ignored SIGTERM. Anything but a regular file is refused at once, a
// pipe with a reader included, and nothing is written into it.
TEST_F(BridgeTest, WriteFileRefusesAPipeInsteadOfWaitingOnIt) {
  const fs::path quillon = root_ / "home" / "Documents" / "Quillon";
  fs::create_directories(quillon);
  // The name is that of an ordinary deliverable, so the refusal has to come from the file's type
  // and not from its name.
  const fs::path pipe = quillon / "note.pdf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const Json params = {{"path", pipe.string()}, {"contents", "eA=="}};
  // First without a reader, where a blocking open for writing would wait without end. The full
  // message is compared, so the path must be named in it.
  EXPECT_EQ(call("writeFile", params, 400)["error"]["message"],
            pipe.string() + ": not a regular file, so it was not written");
  // O_NONBLOCK lets the reading end open at once although nobody is writing. From here on an open
  // for writing would succeed, so the second refusal cannot rest on the open failing.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  call("writeFile", params, 400);
  char byte;
  // read gives 0 at end of file or -1 when nothing is waiting; 1 would mean that a byte had been
  // written into the pipe.
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
  // A regular file in the same folder is still written after the two refusals.
  call("writeFile", {{"path", (quillon / "real.txt").string()}, {"contents", "eA=="}});
}

// saveDeliverable refused the folder that buildNotePdf itself proposed for a patient whose
// name has a ".." component.
TEST_F(BridgeTest, TheFolderBuildNotePdfProposesIsOneSaveDeliverableAccepts) {
  const std::string ws = syntheticWorkspace();
  // Names that are awkward as folder names: one with ".." between slashes, one that is nothing
  // else, and one with a backslash, a colon and a slash.
  for (const std::string name : {"Anna/../Smith", "..", "Ellis \\ Roe: 2/3"}) {
    const std::string patientId =
        call("createPatient", {{"wsId", ws}, {"name", name}})["result"]["id"];
    const std::string visitId = call("createVisit", {{"wsId", ws},
                                                     {"patientId", patientId},
                                                     {"actor", "Dr Test"}})["result"]["id"];
    const Json built = call("buildNotePdf", {{"wsId", ws}, {"visitId", visitId}})["result"];
    const Json saved = call("saveDeliverable", {{"parts", built["folder"]},
                                                {"fileName", built["fileName"]},
                                                {"contentBase64", built["pdf"]}});
    // Fatal, because the path is read from this value next.
    ASSERT_TRUE(saved["result"].is_string()) << name << ": " << saved.dump();
    const fs::path written = saved["result"].get<std::string>();
    EXPECT_TRUE(fs::exists(written)) << name;
    // Normalizing first resolves any "..", which could otherwise begin with the right folder and
    // still lead out of it. rfind with position 0 matches at the start alone, so a result of 0
    // means the path starts with that folder.
    EXPECT_EQ(written.lexically_normal().string().rfind((root_ / "home" / "Documents" / "Quillon").string(), 0), 0u)
        << written;
  }
}

TEST_F(BridgeTest, ReadsUploadedNoteFilesAndReportsTheUnreadableOnes) {
  const Json files = Json::array(
      {{{"name", "note.txt"}, {"bytes", encodeBase64("SUBJECTIVE:\nPt reports pain 4/10.\n")}},
       {{"name", "broken.pdf"}, {"bytes", encodeBase64("not a pdf")}}});
  const Json read = call("readNoteFiles", {{"files", files}})["result"];
  // The unreadable PDF does not fail the request: the answer is 200, with one entry under notes
  // and one under errors.
  ASSERT_EQ(read["notes"].size(), 1u) << read.dump();
  EXPECT_EQ(read["notes"][0]["name"], "note.txt");
  EXPECT_EQ(read["notes"][0]["lines"][0]["text"], "SUBJECTIVE:");
  ASSERT_EQ(read["errors"].size(), 1u);
  // An error begins with the file's name, so the user can tell which upload it concerns.
  EXPECT_EQ(read["errors"][0].get<std::string>().rfind("broken.pdf: ", 0), 0u);
  // A file without bytes breaks the contract and refuses the whole request, unlike a file whose
  // bytes cannot be read.
  call("readNoteFiles", {{"files", Json::array({{{"name", "a.txt"}}})}}, 400);

  // Chosen files go as they are, attached after the request's line, the same read.
  const std::string note = "SUBJECTIVE:\nPt reports pain 4/10.\n";
  // The file's bytes field holds an index into the attached list, and that list holds sizes. Here
  // index 0 stands for 34 bytes, the length of the note.
  const Json request = {{"method", "readNoteFiles"},
                        {"params", {{"files", Json::array({{{"name", "note.txt"}, {"bytes", {{"attached", 0}}}}})}}},
                        {"attached", {note.size()}}};
  // The newline separates the request from the raw bytes, so the JSON before it has to be on one
  // line. The note's own newlines do no harm, because its extent is given by the size.
  const RpcReply attached = bridge_->handle(toJson(request) + "\n" + note, kAttachedPartsType);
  ASSERT_EQ(attached.status, 200) << attached.body;
  EXPECT_EQ((*parseJson(attached.body))["result"]["notes"][0]["lines"][0]["text"], "SUBJECTIVE:");
}

TEST_F(BridgeTest, LearnsAFormatFromTheReadableUploadsOnly) {
  const std::string ws = syntheticWorkspace();
  auto upload = [](std::string name, std::string text) {
    return Json{{"name", std::move(name)}, {"bytes", encodeBase64(text)}};
  };
  const std::string body =
      "Patient: Liesel Brannock    DOB: 03/14/1979\n\nSUBJECTIVE:\nPt reports neck pain 5/10.\n\n"
      "OBJECTIVE:\nCervical rotation L 60 deg.\n\nPLAN:\nContinue care 2x/wk x 4 wks.\n";
  // The broken file sits between the two good ones, which shows that reading goes on after a
  // failure.
  const Json learned =
      call("learnAndSaveFormat",
           {{"wsId", ws},
            {"files", Json::array({upload("one.txt", body), upload("broken.pdf", "not a pdf"),
                                   upload("two.txt", body)})}})["result"];
  ASSERT_TRUE(learned["template"].is_object()) << learned.dump();
  EXPECT_EQ(learned["template"]["learnedFrom"].size(), 2u);
  // The heading is kept without its colon, although the uploads write "SUBJECTIVE:".
  EXPECT_EQ(learned["template"]["sections"][0]["heading"], "SUBJECTIVE");
  ASSERT_EQ(learned["errors"].size(), 1u);
  EXPECT_EQ(learned["errors"][0].get<std::string>().rfind("broken.pdf: ", 0), 0u);

  const Json entry =
      call("get", {{"wsId", ws}, {"store", "templates"}, {"id", "current"}})["result"];
  ASSERT_EQ(entry["samples"].size(), 2u);
  // The third upload is the second sample: the unreadable file leaves no gap in the list.
  EXPECT_EQ(entry["samples"][1]["name"], "two.txt");
  EXPECT_EQ(call("templateInUse", {{"wsId", ws}})["result"], learned["template"]);

  // Nothing readable: the errors come back and the learned format stays in use.
  const Json none =
      call("learnAndSaveFormat",
           {{"wsId", ws}, {"files", Json::array({upload("scan.png", "\x89PNG")})}})["result"];
  // A null template says that nothing was learned; it does not mean the workspace has no template,
  // as the next check shows.
  EXPECT_TRUE(none["template"].is_null());
  ASSERT_EQ(none["errors"].size(), 1u);
  EXPECT_EQ(call("templateInUse", {{"wsId", ws}})["result"], learned["template"]);
  // Looks back at the first answer: where sections were found, the list of weighed lines is empty.
  EXPECT_EQ(learned["considered"], Json::array());

  // No section found: the answer names the lines weighed as headings and why each was not used.
  const std::string prose =
      "Moss Hill Chiropractic\n\nToday's visit\nPt reports neck pain 5/10.\nCare given\nCMT to C5.\n";
  const Json fallback =
      call("learnAndSaveFormat",
           {{"wsId", ws}, {"files", Json::array({upload("a.txt", prose), upload("b.txt", prose)})}})["result"];
  ASSERT_EQ(fallback["considered"].size(), 3u) << fallback.dump();
  EXPECT_EQ(fallback["considered"][1]["text"], "Today's visit");
  // Counts the uploads the line appears in; both files have the same text, so it is 2.
  EXPECT_EQ(fallback["considered"][1]["notes"], 2);
  EXPECT_FALSE(fallback["considered"][1]["reason"].get<std::string>().empty());

  // Parameters come first here too: a file without bytes is 400, while an empty list passes the
  // contract and then meets the unknown workspace as 404.
  call("learnAndSaveFormat", {{"wsId", ws}, {"files", Json::array({{{"name", "a.txt"}}})}}, 400);
  call("learnAndSaveFormat", {{"wsId", "w_0000000000000000"}, {"files", Json::array()}}, 404);
}

TEST_F(BridgeTest, SampleFilesComeAsNamedBase64Bytes) {
  // The samples come from the embedded web content, so a build without it skips the test instead
  // of failing.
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
  // Lengths 0 to 4 cover each remainder by three, and so each amount of padding; empty input must
  // decode to an empty string and not be refused. The last string is given its length of 3, as it
  // would otherwise end at its leading NUL.
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("foob"), std::string("\0\xff\x80", 3)}) {
    EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
  }
  // A fixed pair, because a round trip alone would also pass if both functions shared the same
  // wrong alphabet.
  EXPECT_EQ(encodeBase64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(decodeBase64("Zm9v\nYg"), "foob");  // wrapped, padding left off
  // One fault each: a character outside the alphabet, a lone character whose 6 bits do not fill a
  // byte, padding in the middle, and three padding marks in one group.
  for (const char* bad : {"Zm9v!", "Z", "Zm=v", "Zm9vY==="}) {
    EXPECT_FALSE(decodeBase64(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillon
