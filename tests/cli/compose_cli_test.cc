// quillon compose, flags and sample-dictation, run as a script would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/common/json.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  int exit_code = -1;
  std::string out;
  std::string err;
};

fs::path scratch(const std::string& name) {
  return fs::temp_directory_path() / ("quillon-compose-" + std::to_string(getpid()) + "-" + name);
}

// Runs `quillon <arguments>` with `input` on standard input. Arguments are passed through the
// shell as written; the tests quote what needs quoting.
Run runQuillon(const std::string& arguments, const std::string& input = "") {
  const fs::path in = scratch("in.txt");
  const fs::path err = scratch("err.txt");
  std::ofstream(in, std::ios::binary) << input;
  const std::string command = std::string("'") + QUILLON_BINARY + "' " + arguments + " < '" +
                              in.string() + "' 2> '" + err.string() + "'";
  Run run;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err_file(err, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(err_file), std::istreambuf_iterator<char>());
  fs::remove(in);
  fs::remove(err);
  return run;
}

int lineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(ComposeCommand, ComposesTheSampleDictationIntoThePlainLayout) {
  const Run sample = runQuillon("sample-dictation first");
  ASSERT_EQ(sample.exit_code, 0);
  ASSERT_TRUE(sample.out.starts_with("Okay, this is Corwin Ashcombe, follow up for neck pain."));

  const Run run = runQuillon("compose --patient 'Corwin Ashcombe' --date 2026-09-21", sample.out);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto json = quillon::parseJson(run.out);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ((*json)["header"][0], "Patient: Corwin Ashcombe    Date of service: 09/21/2026");
  EXPECT_EQ((*json)["sections"].size(), 5u);
  EXPECT_EQ((*json)["sections"][2]["heading"], "Treatment:");
  EXPECT_EQ((*json)["stats"]["sentences"], 17);
}

TEST(ComposeCommand, TextUsesTheTemplateAndItsInlineHeadings) {
  const fs::path path = scratch("template.json");
  {
    const Run plain = runQuillon("plain-template");
    ASSERT_EQ(plain.exit_code, 0);
    auto tmpl = quillon::parseJson(plain.out);
    ASSERT_TRUE(tmpl.ok());
    (*tmpl)["headingStyle"]["inline"] = true;
    (*tmpl)["signoff"] = {"Signed {date}"};
    (*tmpl)["dateFormat"] = "Mon D, YYYY";
    std::ofstream(path) << quillon::toJson(*tmpl);
  }
  const Run run = runQuillon("compose --text --template '" + path.string() +
                                 "' --patient 'Corwin Ashcombe' --date 2026-09-21",
                             "Neck feels stiff.\r\nPlan, continue care.");
  fs::remove(path);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "Patient: Corwin Ashcombe    Date of service: Sep 21, 2026\n\n"
            "Subjective: Neck feels stiff.\n\n"
            "Plan: Continue care.\n\n"
            "Signed Sep 21, 2026\n");
}

TEST(ComposeCommand, CarriedValuesAndVisitNumberFillTheHeader) {
  const fs::path path = scratch("header.json");
  {
    auto tmpl = quillon::parseJson(runQuillon("plain-template").out);
    ASSERT_TRUE(tmpl.ok());
    (*tmpl)["header"] = quillon::Json::array(
        {{{"kind", "fields"},
          {"gap", " | "},
          {"fields",
           {{{"label", "DOB"}, {"slot", "dob"}, {"sep", ": "}},
            {{"label", "Visit #"}, {"slot", "visit"}, {"sep", ": "}},
            {{"label", "Provider"}, {"slot", "provider"}, {"sep", ": "}}}}}});
    std::ofstream(path) << quillon::toJson(*tmpl);
  }
  const Run run = runQuillon("compose --text --template '" + path.string() +
                                 "' --patient P --date 2026-09-21 --visit 4 "
                                 "--carried '{\"DOB\": \"04/12/1979\", \"Provider\": \"Dr. Penrose\"}'",
                             "");
  fs::remove(path);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "DOB: 04/12/1979 | Visit #: 4 | Provider: Dr. Penrose\n");
}

TEST(ComposeCommand, BadInputIsOneErrorLineAndExitCodeTwo) {
  const fs::path broken = scratch("broken.json");
  std::ofstream(broken) << "{\"sections\": [";
  const fs::path no_sections = scratch("empty.json");
  std::ofstream(no_sections) << "{\"sections\": []}";
  const std::string missing = scratch("missing.json").string();
  const std::string patient = " --patient 'Corwin Ashcombe'";
  const char* const cases[] = {
      "--date 2026-02-30",
      "--date 09/21/2026",
      "--date 2026-09-21 --dob 1979-13-01",
      "--date 2026-09-21 --carried '[1, 2]'",
      "--date 2026-09-21 --carried '{\"DOB\": 5}'",
  };
  for (const char* arguments : cases) {
    const Run run = runQuillon(std::string("compose") + patient + " " + arguments, "Pain 5/10.");
    EXPECT_EQ(run.exit_code, 2) << arguments;
    EXPECT_EQ(lineCount(run.err), 1) << arguments << ": " << run.err;
    EXPECT_EQ(run.out, "") << arguments;
  }
  for (const std::string& path : {broken.string(), no_sections.string(), missing}) {
    const Run run =
        runQuillon("compose --template '" + path + "'" + patient + " --date 2026-09-21", "Pain.");
    EXPECT_EQ(run.exit_code, 2) << path;
    EXPECT_EQ(lineCount(run.err), 1) << path << ": " << run.err;
    EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << path;
  }
  fs::remove(broken);
  fs::remove(no_sections);
  EXPECT_EQ(runQuillon("compose --date 2026-09-21", "").exit_code, 2);
}

TEST(FlagsCommand, PrintsTheFlagsOfTheDictation) {
  Run run = runQuillon("flags", "No numbness in the arms. Reports new bladder urgency.");
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            R"([{"level":"urgent","phrase":"Reports new bladder urgency.","rule":"Red-flag )"
            R"(screen item mentioned. Document your screening and any referral decision."}])"
            "\n");
  run = runQuillon("flags", "");
  EXPECT_EQ(run.out, "[]\n");
}

TEST(SampleDictationCommand, PrintsEitherSampleAndRefusesOthers) {
  const Run follow_up = runQuillon("sample-dictation follow-up");
  EXPECT_EQ(follow_up.exit_code, 0);
  EXPECT_TRUE(follow_up.out.starts_with("Corwin Ashcombe, follow up for neck pain.")) << follow_up.out;
  EXPECT_EQ(runQuillon("sample-dictation third").exit_code, 2);
}

}  // namespace
