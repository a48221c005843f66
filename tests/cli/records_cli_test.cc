// quillon workspace, patient, visit, plan and audit over a temporary data folder: a visit from
// the sample dictation to a verified record of actions, as a script would drive it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/records/audit.h"
#include "core/records/store.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

using ::quillon::cli_test::CliRun;
using ::quillon::cli_test::runQuillon;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using RecordsCommandTest = cli_test::CliTest;

// The steps build on each other: the workspace id, both visit ids and the exact number of audit
// entries are all carried forward. An extra command on either visit could change the counts
// checked near the end, and the edit that breaks a chain has to stay last.
TEST_F(RecordsCommandTest, FromTheSampleDictationToAVerifiedRecordOfActions) {
  const Json workspace = json({"workspace", "create-synthetic"});
  EXPECT_EQ(workspace["name"], "Synthetic records");
  EXPECT_EQ(workspace["kind"], "sample");
  const std::string ws = workspace["id"];
  // Created once: a second call reopens it.
  EXPECT_EQ(json({"workspace", "create-synthetic"})["id"], ws);
  const Json listed = json({"workspace", "list"});
  // A length of one shows that the second create-synthetic added nothing. It is an ASSERT, as are
  // the size checks below, so that the test stops before later steps rely on a wrong list.
  ASSERT_EQ(listed.size(), 1u);

  const Json added =
      json({"patient", "add", "--workspace", ws, "--name", "Avery Quint", "--dob", "1980-02-29"});
  EXPECT_EQ(added["name"], "Avery Quint");
  const Json patients = json({"patient", "list", "--workspace", ws});
  ASSERT_EQ(patients.size(), 2u);
  // Avery Quint was added after the workspace was made with Corwin Ashcombe in it, yet comes
  // first. The list is therefore neither in creation order nor sorted by surname.
  EXPECT_EQ(patients[0]["name"], "Avery Quint");
  EXPECT_EQ(patients[1]["name"], "Corwin Ashcombe");
  EXPECT_EQ(patients[1]["dob"], "1975-05-09");

  const CliRun first = runQuillon({"sample-dictation", "first"});
  const CliRun followUp = runQuillon({"sample-dictation", "follow-up"});
  // Both outputs are piped into visits below, so a failed run has to stop the test here instead of
  // being written as a note.
  ASSERT_TRUE(first.exitedWith(0) && followUp.exitedWith(0));

  // Two visits of Corwin Ashcombe, named by patient name, the second with the sample
  // follow-up dictation.
  std::vector<std::string> visitIds;
  // The pointers refer to the output of the two runs, which outlive the loop. The order matters:
  // visitIds[0] becomes the earlier visit and visitIds[1] the follow-up, whose plan depends on
  // having something earlier to compare with.
  const std::pair<const char*, const std::string*> visits[] = {{"2026-05-04", &first.out},
                                                               {"2026-05-18", &followUp.out}};
  for (const auto& [date, dictation] : visits) {
    const Json started = json({"visit", "start", "--workspace", ws, "--patient", "Corwin Ashcombe",
                               "--date", date, "--actor", "Dr. Lane"});
    EXPECT_EQ(started["status"], "draft");
    const std::string visitId = started["id"];
    visitIds.push_back(visitId);
    const Json written =
        json({"visit", "write", "--workspace", ws, "--visit", visitId, "--actor", "Dr. Lane"},
             *dictation);
    EXPECT_FALSE(written["measures"].empty());
    // Finalize is given no --actor, unlike start and write. Its audit entry therefore falls back
    // to a default name, which is checked at entries[3].
    const Json finalized = json({"visit", "finalize", "--workspace", ws, "--visit", visitId});
    EXPECT_EQ(finalized["status"], "finalized");
    EXPECT_EQ(finalized["finalizedHash"].get<std::string>().size(), 16u);
  }
  // The number counts the patient's visits: the sample patient arrives with none, so the visit of
  // 2026-05-18 is his second.
  EXPECT_EQ(json({"visit", "show", "--workspace", ws, "--visit", visitIds[1]})["visitNumber"], 2);
  const CliRun text = run({"visit", "show", "--workspace", ws, "--visit", visitIds[1], "--text"});
  ASSERT_TRUE(text.exitedWith(0)) << text.err;
  EXPECT_THAT(text.out, HasSubstr("Corwin Ashcombe"));

  // Drafting is also an audited action, which is why this visit ends with one entry more than the
  // first.
  const Json plan = json({"plan", "draft", "--workspace", ws, "--visit", visitIds[1]});
  EXPECT_EQ(plan["status"], "draft");
  ASSERT_FALSE(plan["lines"].empty());
  // Pain, range of motion and NDI all improved between the two sample visits.
  EXPECT_THAT(plan["lines"][0].get<std::string>(),
              StartsWith("Continue the current plan at 2x/wk."));
  EXPECT_THAT(plan["basis"][0].get<std::string>(),
              StartsWith("Meaningful improvement: Pain 6/10 to 4/10"));
  // Comparing the whole object shows that the draft was stored and is read back with the same
  // fields and values, not drafted anew with different ones.
  EXPECT_EQ(json({"plan", "show", "--workspace", ws, "--visit", visitIds[1]}), plan);

  // Without --visit, the command checks the chains of all visits in the workspace and prints one
  // line for each.
  const CliRun verified = run({"audit", "verify", "--workspace", ws});
  ASSERT_TRUE(verified.exitedWith(0)) << verified.err;
  // Chains are listed in ascending visit id, and ids are random.
  const std::string chain0 =
      visitIds[0] + ": Chain intact — 4 entries, each sealed to the one before.\n";
  // The fifth entry is the plan draft. The first visit has the same steps without a plan, so its
  // chain stops at 4.
  const std::string chain1 =
      visitIds[1] + ": Chain intact — 5 entries, each sealed to the one before.\n";
  EXPECT_EQ(verified.out, visitIds[0] < visitIds[1] ? chain0 + chain1 : chain1 + chain0);
  const Json entries = json({"audit", "list", "--workspace", ws, "--visit", visitIds[1]});
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0]["action"], "created");
  EXPECT_EQ(entries[0]["actor"], "Dr. Lane");
  // Index 3 is the fourth entry: "created" is at 0, two more entries come before the note is
  // locked, and "plan-drafted" follows at 4.
  EXPECT_EQ(entries[3]["action"], "finalized");
  // This workspace was made without a clinician, so an action without --actor is recorded under
  // "Command line". Where a clinician is named, that name is used instead, as the last test shows.
  EXPECT_EQ(entries[3]["actor"], "Command line");
  EXPECT_EQ(entries[4]["action"], "plan-drafted");

  // Someone edits an entry behind the application's back.
  {
    // The store is opened directly, because the edit must bypass the commands that would record
    // it. The block ends the local handle before the next command opens the same data folder.
    auto store = WorkspaceStore::open(dataDir_, ws);
    ASSERT_TRUE(store.ok());
    auto chain = listAuditEntries(**store, visitIds[0]);
    // A copy of the second entry is changed and put back with only its detail different, so the
    // content no longer agrees with what was sealed when it was written.
    AuditEntry changed = (*chain)[1];
    changed.detail = "1 words · 0000000000000000";
    ASSERT_TRUE((*store)->put(changed).ok());
  }
  const CliRun broken = run({"audit", "verify", "--workspace", ws, "--visit", visitIds[0]});
  EXPECT_TRUE(broken.exitedWith(1));
  // The finding is the answer to the command, so it goes to standard output even though the exit
  // code is 1. Naming one visit keeps the other, intact chain out of this exact comparison.
  EXPECT_EQ(broken.out,
            visitIds[0] + ": Chain broken: An entry was changed after it was written.\n");
}

// The exit codes follow one rule: 1 when a well-formed request names something that does not
// exist, 2 when an argument or the input itself is unusable.
TEST_F(RecordsCommandTest, ClearErrorsForWhatIsNotThere) {
  const std::string ws = json({"workspace", "create-synthetic"})["id"];
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // Each row has one thing wrong. "2026-13-01" has the shape of a date but a thirteenth month, and
  // is used with a patient who exists, so only the date can cause the refusal; "yesterday" lacks
  // even the shape.
  const Case cases[] = {
      {{"patient", "list", "--workspace", "w_nope"}, 1, "There is no workspace \"w_nope\""},
      {{"visit", "start", "--workspace", ws, "--patient", "Nobody"}, 1, "There is no patient"},
      {{"visit", "start", "--workspace", ws, "--patient", "Corwin Ashcombe", "--date",
        "2026-13-01"},
       2,
       "calendar date"},
      {{"patient", "add", "--workspace", ws, "--name", "X", "--dob", "yesterday"},
       2,
       "calendar date"},
      {{"visit", "finalize", "--workspace", ws, "--visit", "v_0000000000000000"},
       1,
       "There is no visit"},
      {{"plan", "show", "--workspace", ws, "--visit", "v_0000000000000000"},
       1,
       "There is no visit"},
      {{"audit", "verify", "--workspace", ws, "--visit", "v_0000000000000000"},
       1,
       "There is no visit"},
  };
  for (const Case& c : cases) {
    const CliRun result = run(c.args);
    EXPECT_TRUE(result.exitedWith(c.exitCode))
        << c.args[0] << " " << c.args[1] << ": " << result.exit_code;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.args[0] << " " << c.args[1];
    // A refusal prints nothing on standard output, so a script that reads it never takes an error
    // for an answer.
    EXPECT_TRUE(result.out.empty()) << result.out;
  }

  // A visit without a plan, and a dictation that is only white space.
  const std::string visit =
      json({"visit", "start", "--workspace", ws, "--patient", "Corwin Ashcombe"})["id"];
  // The visit exists here, so the message must differ from the "There is no visit" that the table
  // expects for an unknown id.
  const CliRun noPlan = run({"plan", "show", "--workspace", ws, "--visit", visit});
  EXPECT_TRUE(noPlan.exitedWith(1));
  EXPECT_THAT(noPlan.err, HasSubstr("has no plan yet"));
  // The last argument is the standard input. It is not empty, but white space alone does not count
  // as a dictation, and the exit code is that of unusable input.
  const CliRun empty = run({"visit", "write", "--workspace", ws, "--visit", visit}, " \n");
  EXPECT_TRUE(empty.exitedWith(2));
  EXPECT_THAT(empty.err, HasSubstr("no dictation"));
}

// A practice workspace names its clinician; a note is locked only with text, and a locked note
// grows by sealed addenda that the text, the PDF and the record check all carry.
TEST_F(RecordsCommandTest, SignedNotesWithAddendaByTheNamedClinician) {
  const CliRun created =
      run({"workspace", "create", "--name", "Harbour Physio", "--clinician", "Dr. Mara Lane"});
  ASSERT_TRUE(created.exitedWith(0)) << created.err;
  EXPECT_THAT(created.out, HasSubstr("Its record of actions names Dr. Mara Lane."));
  // The id is taken from the list because create was run for its text. Index 0 is enough, as this
  // is the only workspace so far.
  const std::string ws = json({"workspace", "list"})[0]["id"];

  json({"patient", "add", "--workspace", ws, "--name", "Avery Quint"});
  // The command it suggests runs as printed: the name with a space is quoted.
  const CliRun start =
      run({"visit", "start", "--workspace", "Harbour Physio", "--patient", "Avery Quint"});
  ASSERT_TRUE(start.exitedWith(0)) << start.err;
  EXPECT_THAT(start.out, HasSubstr("quillon visit write --workspace \"Harbour Physio\" --visit"));
  EXPECT_THAT(start.out, HasSubstr("quillon sample-dictation first > dictation.txt"));
  const std::string visit = json({"visit", "list", "--workspace", ws})[0]["id"];

  // Nothing written yet: nothing is locked, counted or printed.
  const CliRun empty = run({"visit", "finalize", "--workspace", ws, "--visit", visit});
  EXPECT_TRUE(empty.exitedWith(2));
  EXPECT_THAT(empty.err,
              HasSubstr("There is nothing to finalize yet: write or type the note first."));
  EXPECT_EQ(json({"visit", "show", "--workspace", ws, "--visit", visit})["status"], "draft");

  // An addendum is for a locked note only.
  const CliRun early = run({"visit", "addendum", "--workspace", ws, "--visit", visit}, "Late.");
  // The addendum has real text, so the refusal comes from the state of the note and not from empty
  // input.
  EXPECT_TRUE(early.exitedWith(2));
  EXPECT_THAT(early.err, HasSubstr("not finalized yet"));

  const CliRun dictation = runQuillon({"sample-dictation", "first"});
  json({"visit", "write", "--workspace", ws, "--visit", visit}, dictation.out);
  const Json finalized = json({"visit", "finalize", "--workspace", ws, "--visit", visit});
  // No --actor was passed, so the signature is the clinician named when the workspace was created.
  EXPECT_EQ(finalized["finalizedBy"], "Dr. Mara Lane");

  const CliRun blank = run({"visit", "addendum", "--workspace", ws, "--visit", visit}, " \n");
  EXPECT_TRUE(blank.exitedWith(2));
  const CliRun added = run({"visit", "addendum", "--workspace", ws, "--visit", visit},
                           "Patient called: headache eased by evening.\n");
  ASSERT_TRUE(added.exitedWith(0)) << added.err;
  EXPECT_THAT(added.out, HasSubstr("Added addendum 1"));
  const Json withAddendum = json({"visit", "show", "--workspace", ws, "--visit", visit});
  EXPECT_EQ(withAddendum["finalizedHash"], finalized["finalizedHash"]);  // the note stays locked
  ASSERT_EQ(withAddendum["addenda"].size(), 1u);
  // The line break that ended the input is gone: the text is trimmed before it is stored.
  EXPECT_EQ(withAddendum["addenda"][0]["text"], "Patient called: headache eased by evening.");
  EXPECT_EQ(withAddendum["addenda"][0]["author"], "Dr. Mara Lane");

  // This check has to come before the "Front desk" addendum below, which adds an entry under
  // another name.
  const Json entries = json({"audit", "list", "--workspace", ws, "--visit", visit});
  for (const Json& entry : entries) EXPECT_EQ(entry["actor"], "Dr. Mara Lane");
  EXPECT_EQ(entries.back()["action"], "addendum-added");
  // --actor still speaks for whoever runs a script.
  run({"visit", "addendum", "--workspace", ws, "--visit", visit, "--actor", "Front desk"},
      "Copy sent to the insurer.");

  const CliRun text = run({"visit", "show", "--workspace", ws, "--visit", visit, "--text"});
  EXPECT_THAT(text.out, HasSubstr("Addendum — "));
  EXPECT_THAT(text.out, HasSubstr("Patient called: headache eased by evening."));
  EXPECT_THAT(text.out, HasSubstr(" · Front desk\nCopy sent to the insurer."));

  const CliRun verified = run({"audit", "verify", "--workspace", ws});
  ASSERT_TRUE(verified.exitedWith(0)) << verified.err;
  // The two are the clinician's and the front desk's; the early and the blank attempts were
  // refused and left nothing behind.
  EXPECT_THAT(verified.out, HasSubstr("2 addenda, each sealed."));

  const std::string pdf = (dataDir_ / "note.pdf").string();
  const CliRun exported = run({"pdf", "--workspace", ws, "--visit", visit, "--output", pdf});
  ASSERT_TRUE(exported.exitedWith(0)) << exported.err;
  // pdftotext has to be installed; its final "-" sends the extracted text to standard output,
  // where the test can read it. The quotes keep the path one word for the shell.
  const CliRun read = cli_test::runProgram("/bin/sh", {"-c", "pdftotext '" + pdf + "' -"});
  EXPECT_THAT(read.out, HasSubstr("Patient called: headache eased by evening."));
  EXPECT_THAT(read.out, HasSubstr("Dr. Mara Lane"));
  EXPECT_THAT(read.out, HasSubstr("Copy sent to the insurer."));

  // An addendum changed behind the program's back is found.
  {
    auto store = WorkspaceStore::open(dataDir_, ws);
    ASSERT_TRUE(store.ok());
    auto read = (*store)->get<Visit>(visit);
    // Two things are checked: that the read worked, and that it found a visit. This is why the
    // visit is reached through a double dereference below.
    ASSERT_TRUE(read.ok() && read->has_value());
    Visit changed = **read;
    // Only the text is replaced, so it no longer matches the seal made when the addendum was
    // added.
    changed.addenda[0].text = "Patient called: all well.";
    ASSERT_TRUE((*store)->put(changed).ok());
  }
  const CliRun tampered = run({"audit", "verify", "--workspace", ws, "--visit", visit});
  EXPECT_TRUE(tampered.exitedWith(1));
  EXPECT_THAT(tampered.out, HasSubstr("An addendum was changed after it was sealed."));

  // The clinician's name can be changed later, and is used from then on.
  const CliRun renamed =
      run({"workspace", "set", "--workspace", ws, "--clinician", "Dr. Mara Lane-Ortiz"});
  ASSERT_TRUE(renamed.exitedWith(0)) << renamed.err;
  const Json next = json({"visit", "start", "--workspace", ws, "--patient", "Avery Quint"});
  const Json nextEntries = json({"audit", "list", "--workspace", ws, "--visit", next["id"]});
  EXPECT_EQ(nextEntries[0]["actor"], "Dr. Mara Lane-Ortiz");

  // A second workspace of that name (case and spaces aside) is asked for, not made.
  const CliRun twice = run({"workspace", "create", "--name", "harbour  physio"});
  EXPECT_TRUE(twice.exitedWith(2));
  EXPECT_THAT(twice.err, HasSubstr("--allow-duplicate"));
  // Still one workspace, so the refusal came before anything was created. With the flag that the
  // message names, the same name is accepted and the count becomes 2.
  EXPECT_EQ(json({"workspace", "list"}).size(), 1u);
  json({"workspace", "create", "--name", "Harbour Physio", "--allow-duplicate"});
  EXPECT_EQ(json({"workspace", "list"}).size(), 2u);
}

}  // namespace
}  // namespace quillon
