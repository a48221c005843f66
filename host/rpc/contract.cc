/*
 * Compiles the JSON contract into a graph of schema nodes and checks parameters and results
 * against it. Contract::parse makes an empty node for each definition, then lets Compiler fill
 * these and the methods' schemas; the nodes belong to Contract::Data and point to each other with
 * plain pointers. Checker walks a node and a value side by side, keeps the path to the present
 * place and stops at the first fault, which becomes the message. Contract::builtIn parses the
 * built-in text once and hands out the same read-only contract from then on.
 */
#include "host/rpc/contract.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <utility>

#include "core/common/utf8.h"

namespace quillon {

extern const char* const kContractJson;  // generated from contract.json

namespace {

// Bits, so a node can allow several types at once. A whole number carries both kInteger and
// kNumber in typeOf, so a schema that names either one accepts it.
enum TypeBit : uint8_t {
  kNull = 1,
  kBoolean = 2,
  kInteger = 4,  // a number without a fraction
  kNumber = 8,   // any number, integers included
  kString = 16,
  kArray = 32,
  kObject = 64,
};
constexpr uint8_t kAnyType = 0x7f;

struct NamedType {
  std::string_view name;
  uint8_t bit;
};
constexpr NamedType kTypeNames[] = {
    {"null", kNull},     {"boolean", kBoolean}, {"integer", kInteger}, {"number", kNumber},
    {"string", kString}, {"array", kArray},     {"object", kObject}};

std::string typeWords(uint8_t types) {
  std::string out;
  for (const NamedType& t : kTypeNames) {
    // "number" already takes in integers.
    if ((types & t.bit) == 0 || (t.bit == kInteger && (types & kNumber))) continue;
    if (!out.empty()) out += " or ";
    out += t.name;
  }
  return out;
}

size_t codePoints(const std::string& text) {
  size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, two bytes,
  // and counts as one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// A member name as it may appear in a message: short, printable, never a whole value.
std::string shownName(std::string_view name) {
  std::string shown = sanitizeUtf8(name.substr(0, 60));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return name.size() > 60 ? shown + "…" : shown;
}

}  // namespace

// One compiled schema. Its defaults accept any value, and keywords narrow that; an unset optional
// means no limit. When ref is set, check() goes to that node and reads nothing else here. The
// pointers own nothing: Contract::Data::nodes does.
struct SchemaNode {
  uint8_t types = kAnyType;
  std::map<std::string, const SchemaNode*, std::less<>> properties;
  std::vector<std::string> required;
  bool additionalAllowed = true;
  const SchemaNode* additional = nullptr;  // schema of members not in `properties`
  const SchemaNode* items = nullptr;
  std::vector<Json> enumValues;
  std::optional<size_t> minLength, maxLength, minItems, maxItems;
  std::optional<double> minimum, maximum;
  std::vector<const SchemaNode*> oneOf;
  const SchemaNode* ref = nullptr;
};

// Nodes sit behind unique_ptr, so the raw pointers between them stay valid while the vector grows.
// byName holds positions rather than pointers, because the methods themselves move when their
// vector grows.
struct Contract::Data {
  std::vector<std::unique_ptr<SchemaNode>> nodes;
  std::map<std::string, SchemaNode*, std::less<>> definitions;
  std::vector<ContractMethod> methods;
  std::map<std::string, size_t, std::less<>> byName;
};

namespace {

class Compiler {
 public:
  explicit Compiler(Contract::Data& data) : data_(data) {}

  SchemaNode* make() {
    data_.nodes.push_back(std::make_unique<SchemaNode>());
    return data_.nodes.back().get();
  }

  // Fills `node` from `schema`; `where` names the schema in messages.
  Status fill(SchemaNode& node, const Json& schema, const std::string& where) {
    // The schema true leaves the node accepting everything; false leaves no type bit, so every
    // value fails the type test.
    if (schema.is_boolean()) {
      if (!schema.get<bool>()) node.types = 0;
      return okStatus();
    }
    if (!schema.is_object()) return fault(where, "a schema must be an object");
    for (const auto& [keyword, value] : schema.items()) {
      const std::string at = where + "/" + keyword;
      if (keyword == "description" || keyword == "title" || keyword == "$comment" ||
          keyword == "$schema") {
        continue;
      } else if (keyword == "$ref") {
        // Checker follows ref and skips the node's other fields, so a constraint beside $ref would
        // have no effect; it is refused instead.
        if (schema.size() > 1 && !(schema.size() == 2 && schema.contains("description"))) {
          return fault(at, "$ref stands alone (a description aside)");
        }
        static constexpr std::string_view kPrefix = "#/definitions/";
        if (!value.is_string()) return fault(at, "must be text");
        const std::string& target = value.get_ref<const std::string&>();
        if (target.rfind(kPrefix, 0) != 0) return fault(at, "only #/definitions/NAME is read");
        auto it = data_.definitions.find(std::string_view(target).substr(kPrefix.size()));
        if (it == data_.definitions.end()) return fault(at, "no definition " + target);
        // The target may not be filled yet; its address is enough, which lets definitions refer to
        // each other.
        node.ref = it->second;
      } else if (keyword == "type") {
        // Starts from nothing, as the default allows every type and the loop only adds bits:
        // ["string", "null"] gives 16 + 1 = 17. A single name is wrapped in a list to go the same
        // way.
        node.types = 0;
        const Json names = value.is_array() ? value : Json::array({value});
        for (const Json& name : names) {
          uint8_t bit = 0;
          for (const NamedType& t : kTypeNames) {
            if (name.is_string() && name.get<std::string>() == t.name) bit = t.bit;
          }
          if (bit == 0) return fault(at, "unknown type");
          node.types |= bit;
        }
      } else if (keyword == "properties") {
        if (!value.is_object()) return fault(at, "must be an object");
        for (const auto& [name, sub] : value.items()) {
          SchemaNode* child = make();
          if (Status s = fill(*child, sub, at + "/" + name); !s.ok()) return s;
          node.properties.emplace(name, child);
        }
      } else if (keyword == "required") {
        if (!value.is_array()) return fault(at, "must be a list");
        for (const Json& name : value) {
          if (!name.is_string()) return fault(at, "must list texts");
          node.required.push_back(name.get<std::string>());
        }
      } else if (keyword == "additionalProperties") {
        if (value.is_boolean()) {
          node.additionalAllowed = value.get<bool>();
        } else {
          SchemaNode* child = make();
          if (Status s = fill(*child, value, at); !s.ok()) return s;
          node.additional = child;
        }
      } else if (keyword == "items") {
        SchemaNode* child = make();
        if (Status s = fill(*child, value, at); !s.ok()) return s;
        node.items = child;
      } else if (keyword == "enum") {
        if (!value.is_array() || value.empty()) return fault(at, "must be a list");
        node.enumValues.assign(value.begin(), value.end());
      } else if (keyword == "oneOf") {
        if (!value.is_array() || value.empty()) return fault(at, "must be a list");
        for (size_t i = 0; i < value.size(); ++i) {
          SchemaNode* child = make();
          if (Status s = fill(*child, value[i], at + "/" + std::to_string(i)); !s.ok()) return s;
          node.oneOf.push_back(child);
        }
      } else if (keyword == "minLength" || keyword == "maxLength" || keyword == "minItems" ||
                 keyword == "maxItems") {
        // Negative and fractional limits fail here. The conditional below yields the optional
        // itself, so the assignment stores n in the matching field.
        if (!value.is_number_unsigned()) return fault(at, "must be a whole number");
        const size_t n = value.get<size_t>();
        (keyword == "minLength"   ? node.minLength
         : keyword == "maxLength" ? node.maxLength
         : keyword == "minItems"  ? node.minItems
                                  : node.maxItems) = n;
      } else if (keyword == "minimum" || keyword == "maximum") {
        if (!value.is_number()) return fault(at, "must be a number");
        (keyword == "minimum" ? node.minimum : node.maximum) = value.get<double>();
      } else {
        // An unknown keyword is an error, since skipping it would drop a constraint that the
        // contract's text states.
        return fault(at, "this keyword is not read by the bridge");
      }
    }
    return okStatus();
  }

  static Status fault(const std::string& where, const std::string& what) {
    return invalidArgument("contract " + where + ": " + what);
  }

 private:
  Contract::Data& data_;
};

// Walks a value along its node. A check returns false at the first fault and leaves path as it
// stood there; on success path is back to its length at entry, so the next sibling starts from the
// right place.
struct Checker {
  std::string path;
  std::optional<std::string> fault;

  bool fail(std::string expected) {
    fault = path + ": " + std::move(expected);
    return false;
  }

  static uint8_t typeOf(const Json& value) {
    switch (value.type()) {
      case Json::value_t::null:
        return kNull;
      case Json::value_t::boolean:
        return kBoolean;
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
        return kInteger | kNumber;
      case Json::value_t::number_float: {
        const double d = value.get<double>();
        // A float without a fraction counts as an integer: 3.0 passes where "integer" is asked,
        // 2.5 does not. Infinity equals its own floor, hence the isfinite test.
        return std::isfinite(d) && d == std::floor(d) ? (kInteger | kNumber) : kNumber;
      }
      case Json::value_t::string:
        return kString;
      case Json::value_t::array:
        return kArray;
      case Json::value_t::object:
        return kObject;
      default:
        return 0;
    }
  }

  // Checks without leaving a message; for the branches of oneOf.
  static bool quietly(const SchemaNode& node, const Json& value) {
    // A fresh Checker takes the path and the fault, so a branch that does not fit leaves no trace
    // in the walk under way.
    Checker probe;
    return probe.check(node, value);
  }

  bool check(const SchemaNode& node, const Json& value) {
    if (node.ref) return check(*node.ref, value);
    if ((typeOf(value) & node.types) == 0) return fail("expected " + typeWords(node.types));
    if (!node.enumValues.empty()) {
      bool listed = false;
      for (const Json& allowed : node.enumValues) listed = listed || allowed == value;
      if (!listed) {
        std::string words;
        for (const Json& allowed : node.enumValues)
          words += (words.empty() ? "" : ", ") + toJson(allowed);
        return fail("expected one of " + words);
      }
    }
    if (!node.oneOf.empty()) {
      int matches = 0;
      for (const SchemaNode* branch : node.oneOf) matches += quietly(*branch, value);
      if (matches != 1) {
        // Say what the closest branch wanted: the one of the value's own type, if any.
        for (const SchemaNode* branch : node.oneOf) {
          // A branch that is a reference keeps its types in the node it points to; its own field
          // still holds the default, which would fit any value.
          const SchemaNode& b = branch->ref ? *branch->ref : *branch;
          // Runs the branch again, this time in this Checker, so that its fault and path reach the
          // message. If it passes, more than one branch matched: a string that two string forms
          // accept gives matches = 2 and ends in "expected exactly one form".
          if (b.types & typeOf(value))
            return check(*branch, value) ? fail("expected exactly one form") : false;
        }
        return fail("expected one of the allowed forms");
      }
    }
    switch (value.type()) {
      case Json::value_t::string:
        return checkString(node, value.get_ref<const std::string&>());
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
      case Json::value_t::number_float:
        return checkNumber(node, value.get<double>());
      case Json::value_t::array:
        return checkArray(node, value);
      case Json::value_t::object:
        return checkObject(node, value);
      default:
        return true;
    }
  }

  bool checkString(const SchemaNode& node, const std::string& text) {
    // Code points never outnumber bytes, so the count is needed only near a limit.
    if (node.maxLength && text.size() > *node.maxLength && codePoints(text) > *node.maxLength) {
      return fail("expected at most " + std::to_string(*node.maxLength) + " characters");
    }
    // Fewer bytes than the minimum settles it without counting. With a minimum of 3, "éé" has four
    // bytes but two characters, so the count refuses it.
    if (node.minLength && (text.size() < *node.minLength || codePoints(text) < *node.minLength)) {
      return fail(*node.minLength == 1
                      ? std::string("expected a non-empty string")
                      : "expected at least " + std::to_string(*node.minLength) + " characters");
    }
    return true;
  }

  bool checkNumber(const SchemaNode& node, double number) {
    // Comes first because NaN compares false with both limits and would pass them.
    if (!std::isfinite(number)) return fail("expected a finite number");
    if (node.minimum && number < *node.minimum)
      return fail("expected at least " + toJson(Json(*node.minimum)));
    if (node.maximum && number > *node.maximum)
      return fail("expected at most " + toJson(Json(*node.maximum)));
    return true;
  }

  bool checkArray(const SchemaNode& node, const Json& list) {
    if (node.maxItems && list.size() > *node.maxItems) {
      return fail("expected at most " + std::to_string(*node.maxItems) + " items");
    }
    if (node.minItems && list.size() < *node.minItems) {
      return fail("expected at least " + std::to_string(*node.minItems) + " items");
    }
    if (!node.items) return true;
    // An item extends path, say from "params.files" to "params.files[2]", and once it passes, path
    // is cut back to base; otherwise the next item would read "[2][3]".
    const size_t base = path.size();
    for (size_t i = 0; i < list.size(); ++i) {
      path += "[" + std::to_string(i) + "]";
      if (!check(*node.items, list[i])) return false;
      path.resize(base);
    }
    return true;
  }

  bool checkObject(const SchemaNode& node, const Json& object) {
    const size_t base = path.size();
    // Missing members are reported before faulty ones. A member present with null passes this test
    // and has to satisfy its own schema below.
    for (const std::string& name : node.required) {
      if (!object.contains(name)) {
        path += "." + name;
        return fail("required");
      }
    }
    for (const auto& [name, value] : object.items()) {
      path += "." + shownName(name);
      // A member's own schema comes first, then the schema for additional members; with neither,
      // it is refused or, where additional members are allowed, passes unchecked.
      auto it = node.properties.find(name);
      if (it != node.properties.end()) {
        if (!check(*it->second, value)) return false;
      } else if (node.additional) {
        if (!check(*node.additional, value)) return false;
      } else if (!node.additionalAllowed) {
        return fail("not allowed here");
      }
      path.resize(base);
    }
    return true;
  }
};

}  // namespace

// The special members are defined here, where Data is complete, as destroying it requires. A
// moved-from Contract has no data and must not be queried.
Contract::Contract() : data_(std::make_unique<Data>()) {}
Contract::Contract(Contract&&) noexcept = default;
Contract& Contract::operator=(Contract&&) noexcept = default;
Contract::~Contract() = default;

Result<Contract> Contract::parse(std::string_view text) {
  auto json = parseJson(text);
  if (!json.ok()) return invalidArgument("contract: not JSON: " + json.error().message);
  if (!json->is_object()) return invalidArgument("contract: must be an object");
  Contract contract;
  Data& data = *contract.data_;
  Compiler compiler(data);

  const Json empty = Json::object();
  const Json& definitions = json->contains("definitions") ? (*json)["definitions"] : empty;
  if (!definitions.is_object()) return invalidArgument("contract: definitions must be an object");
  // Every definition gets its node first, so references may point forwards and back.
  for (const auto& [name, schema] : definitions.items())
    data.definitions.emplace(name, compiler.make());
  for (const auto& [name, schema] : definitions.items()) {
    if (Status s = compiler.fill(*data.definitions[name], schema, "#/definitions/" + name);
        !s.ok()) {
      return s.error();
    }
  }

  auto methods = json->find("methods");
  if (methods == json->end() || !methods->is_object()) {
    return invalidArgument("contract: methods must be an object");
  }
  for (const auto& [name, entry] : methods->items()) {
    const std::string where = "#/methods/" + name;
    if (!entry.is_object() || !entry.contains("params") || !entry.contains("result")) {
      return invalidArgument("contract " + where + ": needs params and result");
    }
    ContractMethod method;
    method.name = name;
    if (auto d = entry.find("description"); d != entry.end() && d->is_string())
      method.description = *d;
    if (method.description.empty())
      return invalidArgument("contract " + where + ": needs a description");
    SchemaNode* params = compiler.make();
    SchemaNode* result = compiler.make();
    if (Status s = compiler.fill(*params, entry["params"], where + "/params"); !s.ok())
      return s.error();
    if (Status s = compiler.fill(*result, entry["result"], where + "/result"); !s.ok())
      return s.error();
    method.params = params;
    method.result = result;
    for (const auto& [keyword, value] : entry.items()) {
      if (keyword != "description" && keyword != "params" && keyword != "result") {
        return invalidArgument("contract " + where + "/" + keyword + ": not read by the bridge");
      }
    }
    // Stored before the push, so size() is the index the method is about to get: 0 for the first.
    data.byName.emplace(name, data.methods.size());
    data.methods.push_back(std::move(method));
  }
  // The nodes live on the heap behind data_, so the pointers in the methods stay valid when the
  // contract is moved out.
  return contract;
}

std::string_view Contract::builtInText() { return kContractJson; }

const Contract& Contract::builtIn() {
  // Initialised on first use, once even with several threads. A contract that does not parse ends
  // the program, since without one no call could be checked.
  static const Contract contract = [] {
    auto parsed = parse(kContractJson);
    if (!parsed.ok()) {
      std::cerr << "quillon: the built-in bridge contract is broken: " << parsed.error().message
                << '\n';
      std::abort();
    }
    return std::move(*parsed);
  }();
  return contract;
}

const ContractMethod* Contract::find(std::string_view method) const {
  auto it = data_->byName.find(method);
  return it == data_->byName.end() ? nullptr : &data_->methods[it->second];
}

std::vector<std::string> Contract::methodNames() const {
  std::vector<std::string> names;
  for (const ContractMethod& method : data_->methods) names.push_back(method.name);
  return names;
}

std::optional<std::string> Contract::checkParams(const ContractMethod& method,
                                                 const Json& params) const {
  // The path starts at the word "params", so messages read "params.name: ...". The result of
  // check() is not needed, as fault is set exactly when it fails.
  Checker checker{"params", std::nullopt};
  checker.check(*method.params, params);
  return checker.fault;
}

std::optional<std::string> Contract::checkResult(const ContractMethod& method,
                                                 const Json& result) const {
  Checker checker{"result", std::nullopt};
  checker.check(*method.result, result);
  return checker.fault;
}

bool nestsDeeperThan(const Json& value, int limit) {
  if (!value.is_structured()) return false;
  // The limit counts arrays and objects, the value itself included: {"a": [1]} passes with 2 and
  // is too deep with 1, where the inner list arrives with limit 0. Stopping here also bounds the
  // recursion, however deep the value is.
  if (limit <= 0) return true;
  for (const Json& child : value) {
    if (nestsDeeperThan(child, limit - 1)) return true;
  }
  return false;
}

}  // namespace quillon
