// quillon compose, flags and sample-dictation, run as a script would.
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
using cli_test::CliRun;
using cli_test::runQuillon;

// A file in the temporary folder, removed when the test is done with it.
class ScratchFile {
 public:
  // The process id keeps test processes running side by side apart, but within one process two
  // live files need different names. The stream is a temporary that is closed at the end of the
  // statement, so the content is on disk before any program is started to read it.
  ScratchFile(const std::string& name, const std::string& content)
      : path_(fs::temp_directory_path() /
              ("quillon-compose-" + std::to_string(getpid()) + "-" + name)) {
    std::ofstream(path_, std::ios::binary) << content;
  }
  // The overload taking an error code does not throw, which matters in a destructor, and a file
  // that is already gone is no problem.
  ~ScratchFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1. A check
// for one line therefore also requires that the line is ended.
int lineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Takes the template from the program itself, so a test changes only the fields it is about. A
// failure is recorded here, and the empty object returned then still lets the caller set its
// fields.
Json plainTemplateJson() {
  const CliRun plain = runQuillon({"plain-template"});
  auto json = parseJson(plain.out);
  EXPECT_TRUE(plain.exitedWith(0) && json.ok()) << plain.err;
  return json.ok() ? *json : Json::object();
}

// The sample goes from the output of one command straight into the input of the next, as in a
// shell pipe. The date is given as 2026-09-21 and printed by the plain template as 09/21/2026.
TEST(ComposeCommand, ComposesTheSampleDictationIntoThePlainLayout) {
  const CliRun sample = runQuillon({"sample-dictation", "first"});
  ASSERT_TRUE(sample.exitedWith(0));
  ASSERT_TRUE(sample.out.starts_with("Okay, this is Corwin Ashcombe, follow up for neck pain."));

  const CliRun run =
      runQuillon({"compose", "--patient", "Corwin Ashcombe", "--date", "2026-09-21"}, sample.out);
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  auto json = parseJson(run.out);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ((*json)["header"][0], "Patient: Corwin Ashcombe    Date of service: 09/21/2026");
  EXPECT_EQ((*json)["sections"].size(), 5u);
  EXPECT_EQ((*json)["sections"][2]["heading"], "Treatment:");
  EXPECT_EQ((*json)["stats"]["sentences"], 15);
}

TEST(ComposeCommand, TextUsesTheTemplateAndItsInlineHeadings) {
  Json tmpl = plainTemplateJson();
  tmpl["headingStyle"]["inline"] = true;
  tmpl["signoff"] = {"Signed {date}"};
  // The format applies wherever the date is printed, so both the header and the {date} of the
  // sign-off read Sep 21, 2026.
  tmpl["dateFormat"] = "Mon D, YYYY";
  const ScratchFile file("inline.json", toJson(tmpl));
  const CliRun run = runQuillon({"compose", "--text", "--template", file.path(), "--patient",
                                 "Corwin Ashcombe", "--date", "2026-09-21"},
                                "Neck feels stiff.\r\nPlan, continue care.");
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  // The dictated "Plan," becomes a heading and the words after it start with a capital. The
  // Windows line end leaves no trace, and only the two sections that received text are printed.
  EXPECT_EQ(run.out,
            "Patient: Corwin Ashcombe    Date of service: Sep 21, 2026\n\n"
            "Subjective: Neck feels stiff.\n\n"
            "Plan: Continue care.\n\n"
            "Signed Sep 21, 2026\n");
}

TEST(ComposeCommand, CarriedValuesAndVisitNumberFillTheHeader) {
  Json tmpl = plainTemplateJson();
  // One row of three fields replaces the whole header, so the output shows just how labels,
  // separators and gaps are joined.
  tmpl["header"] = Json::array(
      {{{"kind", "fields"},
        {"gap", " | "},
        {"fields",
         {{{"label", "DOB"}, {"slot", "dob"}, {"sep", ": "}},
          {{"label", "Visit #"}, {"slot", "visit"}, {"sep", ": "}},
          {{"label", "Provider"}, {"slot", "provider"}, {"sep", ": "}}}}}});
  const ScratchFile file("header.json", toJson(tmpl));
  // The keys of --carried are the labels of the fields they fill, while the visit number has an
  // option of its own. Nothing is dictated, so the header is the entire output.
  const CliRun run = runQuillon(
      {"compose", "--text", "--template", file.path(), "--patient", "P", "--date", "2026-09-21",
       "--visit", "4", "--carried", R"({"DOB": "04/12/1979", "Provider": "Dr. Penrose"})"});
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  EXPECT_EQ(run.out, "DOB: 04/12/1979 | Visit #: 4 | Provider: Dr. Penrose\n");

  const CliRun with_dob = runQuillon({"compose", "--text", "--template", file.path(), "--patient",
                                      "P", "--date", "2026-09-21", "--dob", "1979-04-12"});
  // The date of birth is given as 1979-04-12 and printed as 04/12/1979. Fields without a value
  // keep their label, but the space at the end of the separator ": " is dropped, leaving "Visit
  // #:" before the gap.
  EXPECT_EQ(with_dob.out, "DOB: 04/12/1979 | Visit #: | Provider:\n");
}

TEST(ComposeCommand, BadInputIsOneErrorLineAndExitCodeTwo) {
  const ScratchFile broken("broken.json", "{\"sections\": [");
  const ScratchFile no_sections("empty.json", "{\"sections\": []}");
  const ScratchFile bad_role("role.json",
                             R"({"sections": [{"key": "x", "heading": "X", "role": "misc"}]})");
  const std::string missing =
      (fs::temp_directory_path() / ("quillon-compose-missing-" + std::to_string(getpid()))).string();

  // In each row the faulty option and its value come last, because the loop takes the final two
  // entries for its messages and for the template check. Anything before them is valid, so each
  // row has a single fault.
  const std::vector<std::vector<std::string>> bad_options = {
      {"--date", "2026-02-30"},
      {"--date", "09/21/2026"},
      {"--date", "2026-09-21", "--dob", "1979-13-01"},
      {"--date", "2026-09-21", "--carried", "[1, 2]"},
      {"--date", "2026-09-21", "--carried", R"({"DOB": 5})"},
      {"--date", "2026-09-21", "--template", broken.path()},
      {"--date", "2026-09-21", "--template", no_sections.path()},
      {"--date", "2026-09-21", "--template", bad_role.path()},
      {"--date", "2026-09-21", "--template", missing},
  };
  for (const std::vector<std::string>& options : bad_options) {
    std::vector<std::string> args = {"compose", "--patient", "Corwin Ashcombe"};
    args.insert(args.end(), options.begin(), options.end());
    // The patient and the dictation are in order here, so the exit code can only come from the
    // option under test.
    const CliRun run = runQuillon(args, "Pain 5/10.");
    const std::string shown = options[options.size() - 2] + " " + options.back();
    EXPECT_TRUE(run.exitedWith(2)) << shown << ": " << run.exit_code;
    EXPECT_EQ(lineCount(run.err), 1) << shown << ": " << run.err;
    // Nothing may reach standard output, or a script could take part of a note for a finished one.
    EXPECT_EQ(run.out, "") << shown;
    if (options[options.size() - 2] == "--template") {
      // An error about a template has to name the file, whether it is missing, is not JSON or has
      // unusable sections.
      EXPECT_NE(run.err.find(options.back()), std::string::npos) << run.err;
    }
  }
  // Here the patient is left out. The empty input is not the cause, as the header test composes
  // without any dictation and succeeds.
  EXPECT_TRUE(runQuillon({"compose", "--date", "2026-09-21"}).exitedWith(2));
}

// The report goes to standard error so that standard output still holds the note alone. The number
// of values is left open and only the words around it are checked.
TEST(ComposeCommand, CheckReportsTheValuesOnStandardError) {
  const CliRun sample = runQuillon({"sample-dictation", "first"});
  const CliRun run = runQuillon(
      {"compose", "--patient", "Corwin Ashcombe", "--date", "2026-09-21", "--text", "--check"},
      sample.out);
  EXPECT_TRUE(run.exitedWith(0)) << run.err;
  EXPECT_TRUE(run.err.starts_with("All ")) << run.err;
  EXPECT_NE(run.err.find(" values you dictated are in the note.\n"), std::string::npos) << run.err;
  EXPECT_FALSE(run.out.empty());
}

TEST(FidelityCommand, ReportsChangedMissingAndAddedValuesAsJson) {
  // Three values are dictated: pain 6/10, blood pressure 128/82 and heart rate 70. The edited note
  // changes the first, keeps the second, drops the third and adds a respiratory rate, which gives
  // one case of each kind.
  const ScratchFile dictation("dictation.txt",
                              "Pain is six out of ten. Blood pressure 128 over 82, heart rate 70.");
  const ScratchFile same("same.txt", "Subjective:\nPain 6/10.\n\nObjective:\nBP 128/82 mmHg, HR 70 bpm.\n");
  const ScratchFile edited("edited.txt", "Subjective:\nPain 7/10.\n\nObjective:\nBP 128/82 mmHg, RR 14/min.\n");

  CliRun run = runQuillon({"fidelity", dictation.path(), same.path()});
  EXPECT_TRUE(run.exitedWith(0)) << run.err;
  auto json = parseJson(run.out);
  ASSERT_TRUE(json.ok()) << run.out;
  EXPECT_EQ((*json)["summary"], "All 3 values you dictated are in the note.");

  run = runQuillon({"fidelity", dictation.path(), edited.path()});
  // Exit code 3 means that the comparison ran and found differences, and the JSON is still
  // printed. A script can tell this from 1, which the last check expects for a note that cannot be
  // read.
  EXPECT_TRUE(run.exitedWith(3)) << run.err;
  json = parseJson(run.out);
  ASSERT_TRUE(json.ok()) << run.out;
  EXPECT_EQ((*json)["matched"], 1);
  EXPECT_EQ((*json)["changed"][0]["text"], "Pain 6/10 \u2014 the note reads 7/10");
  EXPECT_EQ((*json)["missing"][0]["text"], "Heart rate 70 bpm \u2014 not in the note");
  EXPECT_EQ((*json)["added"][0]["text"], "Respiratory rate 14 /min \u2014 in the note, not dictated");

  // A composed note as JSON is read by its section bodies.
  const CliRun composed = runQuillon({"compose", "--patient", "A B", "--date", "2026-09-21"},
                                     "Pain is six out of ten. Blood pressure 128 over 82, heart rate 70.");
  // The output is stored as it came, so the command has to recognise JSON by itself and compare
  // the same three values.
  const ScratchFile note("note.json", composed.out);
  EXPECT_TRUE(runQuillon({"fidelity", dictation.path(), note.path()}).exitedWith(0));

  EXPECT_TRUE(runQuillon({"fidelity", dictation.path(), "/nonexistent/note.txt"}).exitedWith(1));
}

TEST(FlagsCommand, PrintsTheFlagsOfTheDictation) {
  CliRun run = runQuillon({"flags"}, "No numbness in the arms. Reports new bladder urgency.");
  ASSERT_TRUE(run.exitedWith(0));
  // The denied numbness raises no flag, and the phrase is the whole sentence that did. The
  // comparison is exact, so it also fixes the order of the keys and the compact form.
  EXPECT_EQ(run.out,
            R"([{"level":"urgent","phrase":"Reports new bladder urgency.","rule":"Red-flag )"
            R"(screen item mentioned. Document your screening and any referral decision."}])"
            "\n");
  run = runQuillon({"flags"});
  // Without a dictation the output is an empty array rather than nothing, so a script can parse it
  // either way.
  EXPECT_EQ(run.out, "[]\n");
}

TEST(SampleDictationCommand, PrintsEitherSampleAndRefusesOthers) {
  const CliRun follow_up = runQuillon({"sample-dictation", "follow-up"});
  EXPECT_TRUE(follow_up.exitedWith(0));
  EXPECT_TRUE(follow_up.out.starts_with("Corwin Ashcombe, follow up for neck pain."))
      << follow_up.out;
  // An unknown sample name ends with 2, the same code compose uses for bad input.
  EXPECT_TRUE(runQuillon({"sample-dictation", "third"}).exitedWith(2));
}

}  // namespace
}  // namespace quillon
