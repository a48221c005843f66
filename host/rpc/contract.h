// The bridge's contract: for every method, its parameters and its answer as JSON Schema
// (host/rpc/contract.json, carried inside the program). The bridge checks each request's
// parameters against it before a handler runs, the web's types are generated from the same
// file, and the tests check every answer against it.
//
// The schemas use a small part of JSON Schema draft 7, compiled once into a tree:
//   type (one name or a list), properties, required, additionalProperties (false or a schema),
//   items (one schema), enum, minLength/maxLength (code points), minItems/maxItems,
//   minimum/maximum, oneOf, and $ref to "#/definitions/NAME"; description, title and $comment
//   are notes. Any other keyword is refused when the contract is read, so no rule in the file
//   can be silently ignored.
//
// A check reports the first place a value breaks its schema as "params.workspace.name:
// expected string". Messages name paths and expectations, never the values themselves: a
// value may be part of a patient's record.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/common/result.h"

namespace quillon {

struct SchemaNode;

struct ContractMethod {
  std::string name;
  std::string description;
  const SchemaNode* params = nullptr;
  const SchemaNode* result = nullptr;
};

class Contract {
 public:
  // Reads and compiles a contract; kInvalidArgument naming the place of the first fault.
  static Result<Contract> parse(std::string_view text);
  // The contract built into the program, compiled on first use. A built-in contract that does
  // not compile ends the program at once (the tests read it first).
  static const Contract& builtIn();
  // The JSON text of the built-in contract.
  static std::string_view builtInText();

  Contract(Contract&&) noexcept;
  Contract& operator=(Contract&&) noexcept;
  ~Contract();

  const ContractMethod* find(std::string_view method) const;
  // Every method name, in the file's order.
  std::vector<std::string> methodNames() const;

  // The first fault of `params` against the method's parameter schema, or nothing when they
  // conform. `method` must be one of the contract's.
  std::optional<std::string> checkParams(const ContractMethod& method, const Json& params) const;
  // The same for an answer; the path starts at "result".
  std::optional<std::string> checkResult(const ContractMethod& method, const Json& result) const;

  struct Data;  // the compiled schemas; only contract.cc sees inside

 private:
  Contract();
  std::unique_ptr<Data> data_;
};

// True when `value` nests arrays and objects deeper than `limit` levels.
bool nestsDeeperThan(const Json& value, int limit);

}  // namespace quillon
