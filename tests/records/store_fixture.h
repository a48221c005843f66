// The workspace store most record and import tests start from: one workspace in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "core/records/store.h"
#include "tests/records/temp_dir.h"

namespace quillon::testing {

inline constexpr const char* kWorkspace = "w_0123456789abcdef";

inline std::unique_ptr<WorkspaceStore> openStore(const TempDir& dir) {
  auto store = WorkspaceStore::open(dir.path(), kWorkspace);
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
  return store.ok() ? std::move(store).value() : nullptr;
}

}  // namespace quillon::testing
