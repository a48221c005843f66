/*
 * Checks the bridge's JSON contract from three sides: the method tables and the contract must name
 * the same methods, the parser must refuse schemas it cannot enforce, and parameters off their
 * schema must be turned down with a message naming the path. Free helpers read the raw contract
 * and build minimal fitting values, or values of a wrong type. The last test feeds these, spoiled
 * one way at a time, to a real Bridge in a temporary folder. Its fixture fills a workspace first,
 * so snapshots taken before and after the calls can show a stray write.
 */
#include "host/rpc/contract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "host/rpc/bridge.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Parsed once and kept for the whole run, because resolved() hands out references into it. The
// dereference assumes the built-in text parses.
const Json& contractJson() {
  static const Json json = *parseJson(Contract::builtInText());
  return json;
}

// Follows a reference until a schema without "$ref" is reached: "#/definitions/Nope" is cut to
// "Nope" and looked up under "definitions". The result refers either to the argument or into
// contractJson(), so the argument must outlive it.
const Json& resolved(const Json& schema) {
  if (schema.is_object() && schema.contains("$ref")) {
    const std::string ref = schema["$ref"];
    return resolved(
        contractJson()["definitions"][ref.substr(std::string("#/definitions/").size())]);
  }
  return schema;
}

// Turns the two spellings of "type", one name or a list of names, into a list. Empty means the
// schema names no type, which callers must handle before taking the first element.
std::vector<std::string> typesOf(const Json& schema) {
  if (!schema.contains("type")) return {};
  if (schema["type"].is_string()) return {schema["type"].get<std::string>()};
  return schema["type"].get<std::vector<std::string>>();
}

// The smallest value a schema takes: required members only, empty lists, the first enum value.
Json exampleOf(const Json& raw) {
  const Json& schema = resolved(raw);
  // The enum comes before the type: a string with a fixed list would refuse the "x" given further
  // down.
  if (schema.contains("enum")) return schema["enum"][0];
  if (schema.contains("oneOf")) return exampleOf(schema["oneOf"][0]);
  const std::vector<std::string> types = typesOf(schema);
  const std::string type = types.empty() ? "null" : types[0];
  if (type == "object") {
    Json out = Json::object();
    if (schema.contains("required")) {
      // Optional members are left out, so the recursion goes down through required members alone.
      for (const Json& name : schema["required"])
        out[name.get<std::string>()] = exampleOf(schema["properties"][name.get<std::string>()]);
    }
    return out;
  }
  if (type == "array") return Json::array();
  // Not the empty string, since some members, such as a workspace id, refuse it.
  if (type == "string") return "x";
  if (type == "integer" || type == "number") return 1;
  if (type == "boolean") return true;
  return nullptr;
}

// A value no schema listing `types` takes.
Json wrongTypeFor(const std::vector<std::string>& types) {
  // Tries text, then a number, then a list. For string and null the answer is 42; for number alone
  // it is "text"; for string and number together it is a list holding an object.
  const std::set<std::string> taken(types.begin(), types.end());
  if (!taken.count("string")) return "text";
  if (!taken.count("number") && !taken.count("integer")) return 42;
  return Json::array({Json::object()});
}

// Comparing sets catches a gap on either side: a handler without a contract entry, or an entry
// without a handler. The overlap of the two tables is checked before each insert, because the set
// would swallow a repeated name.
TEST(ContractTest, TheMethodTableAndTheContractListTheSameMethods) {
  std::set<std::string> table;
  for (const auto& [name, handler] : rpcMethods()) table.insert(name);
  for (const auto& [name, handler] : rpcTextMethods()) {
    EXPECT_FALSE(table.count(name)) << name << " is in both tables";
    table.insert(name);
  }
  const std::vector<std::string> listed = Contract::builtIn().methodNames();
  EXPECT_EQ(table, std::set<std::string>(listed.begin(), listed.end()));
}

// Refusal has to come at parse time, since a keyword that was skipped would let values through
// unchecked. Each text has one fault, and the message must mention it.
TEST(ContractTest, RefusesAContractWithAKeywordItWouldNotCheck) {
  struct Case {
    const char* text;
    const char* messagePart;
  } cases[] = {
      {R"({"methods":{"m":{"description":"d","params":{"type":"object","patternProperties":{}},"result":{}}}})",
       "patternProperties"},
      {R"({"methods":{"m":{"description":"d","params":{"$ref":"#/definitions/Nope"},"result":{}}}})",
       "no definition"},
      {R"({"methods":{"m":{"params":{},"result":{}}}})", "description"},
      {R"({"methods":{"m":{"description":"d","params":{"type":"text"},"result":{}}}})",
       "unknown type"},
  };
  for (const Case& c : cases) {
    auto parsed = Contract::parse(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.error().message.find(c.messagePart), std::string::npos)
        << parsed.error().message;
  }
}

// Pairs parameters with the exact fault text, or nullopt where they must pass. A list given for
// "kind" is reported as a wrong type and not as an unlisted value, so the type is judged before
// the enum.
TEST(ContractTest, NamesThePathAndWhatWasExpected) {
  const Contract& contract = Contract::builtIn();
  const ContractMethod& save = *contract.find("saveWorkspace");
  struct Case {
    Json params;
    std::optional<std::string> fault;
  } cases[] = {
      {{{"workspace", {{"id", "w_1"}, {"name", "A"}, {"kind", "practice"}, {"createdAt", "t"}}}},
       std::nullopt},
      {{{"workspace", {{"id", "w_1"}, {"name", 42}, {"kind", "practice"}, {"createdAt", "t"}}}},
       "params.workspace.name: expected string"},
      {{{"workspace",
         {{"id", "w_1"}, {"name", "A"}, {"kind", Json::array({"x"})}, {"createdAt", "t"}}}},
       "params.workspace.kind: expected string"},
      {{{"workspace", {{"id", "w_1"}, {"name", "A"}, {"kind", "clinic"}, {"createdAt", "t"}}}},
       "params.workspace.kind: expected one of \"practice\", \"sample\""},
      {{{"workspace", {{"id", "w_1"}, {"kind", "practice"}, {"createdAt", "t"}}}},
       "params.workspace.name: required"},
      {{{"workspace",
         {{"id", "w_1"}, {"name", "A"}, {"kind", "sample"}, {"createdAt", "t"}, {"extra", 1}}}},
       "params.workspace.extra: not allowed here"},
      {{{"workspace", {{"id", ""}, {"name", "A"}, {"kind", "sample"}, {"createdAt", "t"}}}},
       "params.workspace.id: expected a non-empty string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contract.checkParams(save, c.params), c.fault) << c.params.dump();
  }
  // Lists name the item; code points, not bytes, are counted against a length.
  const ContractMethod& read = *contract.find("readNoteFiles");
  // The first item passes with empty bytes, so the fault carries the zero-based index 1 of the
  // second.
  EXPECT_EQ(contract.checkParams(read, {{"files", Json::array({{{"name", "a"}, {"bytes", ""}},
                                                               {{"name", "b"}, {"bytes", 7}}})}}),
            "params.files[1].bytes: expected one of the allowed forms");
  const ContractMethod& add = *contract.find("createPatient");
  std::string accented;
  for (int i = 0; i < 300; ++i) accented += "é";  // 600 bytes, 300 characters: the limit
  EXPECT_EQ(contract.checkParams(add, {{"wsId", "w"}, {"name", accented}}), std::nullopt);
  // One more letter makes 301 characters in 601 bytes, just past the limit.
  EXPECT_EQ(contract.checkParams(add, {{"wsId", "w"}, {"name", accented + "e"}}),
            "params.name: expected at most 300 characters");
  // A null or a fraction is not an integer; a whole float is.
  const ContractMethod& change = *contract.find("classifyChange");
  EXPECT_TRUE(contract.checkParams(change, {{"kind", "pain"}, {"earlier", 4.5}, {"later", 3}}) ==
              std::nullopt);
  EXPECT_EQ(contract.checkParams(change, {{"kind", "pain"}, {"earlier", nullptr}, {"later", 3}}),
            "params.earlier: expected number");
}

// Gives a test a Bridge whose folders all lie under root_, with a workspace that already holds a
// patient, a visit and a note, so that an unwanted change has something to show up against.
class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quillon-contract-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Documents");
    BridgeOptions options;
    options.dataDir = root_ / "data";
    options.fileScope.home = root_;
    options.fileScope.documents = root_ / "Documents";
    options.fileScope.dataDir = options.dataDir;
    options.fileScope.webViewDataDir = options.dataDir / "webview";
    options.deliverables.documentsDir = (root_ / "Documents").string();
    options.reveal.opener = "true";
    bridge_ = std::make_unique<Bridge>(std::move(options));
    // The order of these calls is fixed: the workspace id is needed to list patients, a patient id
    // to create the visit, and the visit id to write the note.
    ws_ = answer("openSyntheticWorkspace", Json::object())["workspace"]["id"];
    const std::string patient = answer("all", {{"wsId", ws_}, {"store", "patients"}})[0]["id"];
    const std::string visit =
        answer("createVisit", {{"wsId", ws_}, {"patientId", patient}, {"actor", "Dr A"}})["id"];
    answer("writeNote",
           {{"wsId", ws_}, {"visitId", visit}, {"dictation", "Pain 6/10."}, {"actor", "Dr A"}});
  }
  void TearDown() override {
    // The bridge works inside root_, so it is destroyed before the folder is deleted.
    bridge_.reset();
    fs::remove_all(root_);
  }

  // For calls that are meant to succeed. Another status is recorded as a failure but does not stop
  // the test; refusals are checked by calling the bridge directly.
  Json answer(std::string_view method, const Json& params) {
    RpcReply reply = bridge_->call(method, params);
    EXPECT_EQ(reply.status, 200) << method << " → " << reply.body;
    return (*parseJson(reply.body))["result"];
  }

  // Everything the workspace holds, to compare before and after.
  Json contents() {
    Json out = {{"workspaces", answer("listWorkspaces", Json::object())},
                {"current", answer("getPref", {{"key", "current"}})}};
    for (const char* store : {"patients", "visits", "templates", "audit", "files"}) {
      out[store] = answer("all", {{"wsId", ws_}, {"store", store}});
    }
    out["documents"] = Json::array();
    // Documents lies outside the stores, so it is read from disk. Paths are recorded, which makes
    // a created or deleted file show in the comparison.
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "Documents")) {
      out["documents"].push_back(entry.path().string());
    }
    return out;
  }

  fs::path root_;
  std::unique_ptr<Bridge> bridge_;
  std::string ws_;
};

// Every method, every way its parameters can be wrong: each answer is 400 with a message that
// starts at "params", and nothing anywhere has changed.
TEST_F(BadInputTest, EveryMethodRefusesParametersOffItsContractAndWritesNothing) {
  const Json before = contents();
  const std::string huge(10 * 1024 * 1024, 'a');
  Json deep = Json::array();
  // Wraps the empty list 200 times, giving 201 levels; moving it avoids copying the growing value
  // in every round.
  for (int i = 0; i < 200; ++i) deep = Json::array({std::move(deep)});

  size_t tried = 0;
  // Walks the contract itself, so a method added there is tried without touching this test.
  for (const auto& [method, entry] : contractJson()["methods"].items()) {
    const Json& schema = resolved(entry["params"]);
    // Every variant starts as a copy of this value with one thing spoiled, so the refusal can be
    // traced to that change.
    const Json valid = exampleOf(schema);
    struct Variant {
      std::string what;
      Json params;
    };
    std::vector<Variant> variants;
    Json extra = valid;
    extra["zzUnknown"] = 1;
    variants.push_back({"an unknown member", extra});
    Json nested = valid;
    nested["zzDeep"] = deep;
    variants.push_back({"deep nesting", nested});
    if (schema.contains("required")) {
      for (const Json& name : schema["required"]) {
        Json missing = valid;
        missing.erase(name.get<std::string>());
        variants.push_back({"without " + name.get<std::string>(), missing});
      }
    }
    if (schema.contains("properties")) {
      for (const auto& [name, raw] : schema["properties"].items()) {
        const Json& property = resolved(raw);
        const std::vector<std::string> types = typesOf(property);
        if (types.empty()) continue;  // any value is allowed
        Json wrong = valid;
        wrong[name] = wrongTypeFor(types);
        variants.push_back({name + " of the wrong type", wrong});
        if (property.contains("enum")) {
          Json off = valid;
          // Still a string, so where the member is one, it is the list that must refuse it and not
          // the type.
          off[name] = "zz-not-listed";
          variants.push_back({name + " off its list", off});
        }
        // The long text is a fair case only where length alone can be the fault: the member must
        // be a plain string whose limit lies below 10,485,760 bytes.
        if (types.size() == 1 && types[0] == "string" && property.contains("maxLength") &&
            property["maxLength"].get<size_t>() < huge.size()) {
          Json big = valid;
          big[name] = huge;
          variants.push_back({name + " of 10 MB", big});
        }
      }
    }
    for (const Variant& v : variants) {
      RpcReply reply = bridge_->call(method, v.params);
      EXPECT_EQ(reply.status, 400)
          << method << " with " << v.what << " → " << reply.body.substr(0, 300);
      auto body = parseJson(reply.body);
      ASSERT_TRUE(body.ok());
      const std::string message = (*body)["error"]["message"];
      // Searching backwards from position 0 can match only at the start, so this tests the prefix.
      EXPECT_EQ(message.rfind("params", 0), 0u) << method << " with " << v.what << " → " << message;
      EXPECT_LT(message.size(), 300u) << "the message repeats the value";
      ++tried;
    }
  }
  // Guards against a loop that passes because it found nearly nothing to try.
  EXPECT_GT(tried, 200u);
  // Compared once after all the calls, so a difference says that something was written, not by
  // which method.
  EXPECT_EQ(contents(), before);
}

}  // namespace
}  // namespace quillon
