// Every answer the bridge tests receive is checked against the method's result schema, so an
// answer that drifts from the contract fails even where no test reads that field.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/common/json.h"
#include "host/rpc/contract.h"

namespace quillon {

inline void expectAnswerFollowsContract(std::string_view method, const Json& answer) {
  const ContractMethod* documented = Contract::builtIn().find(method);
  ASSERT_NE(documented, nullptr) << method << " is not in the contract";
  if (!answer.is_object() || !answer.contains("result")) return;  // refusals have no result
  const auto fault = Contract::builtIn().checkResult(*documented, answer["result"]);
  EXPECT_FALSE(fault) << method << " answered off its contract: " << fault.value_or("");
}

}  // namespace quillon
