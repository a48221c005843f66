// Several writes as one transaction: a visit and its audit entries are stored together or not
// at all.
#include <gtest/gtest.h>

#include <memory>

#include "core/records/audit.h"
#include "core/records/store.h"
#include "tests/records/engines.h"

namespace quillon {
namespace {

class TransactionTest : public testing::EngineTest {};
QUILLON_ON_BOTH_ENGINES(TransactionTest);

Visit visit(const char* id) {
  Visit v;
  v.id = id;
  v.status = VisitStatus::kDraft;
  return v;
}

TEST_P(TransactionTest, AFailedBodyLeavesNothingBehind) {
  auto store = openStore();
  const Status status = store->inTransaction([&]() -> Status {
    if (Status s = store->put(visit("v_a")); !s.ok()) return s;
    auto entry = appendAuditEntry(*store, "v_a", "Tester", "created", "visit 1");
    if (!entry.ok()) return entry.error();
    const Visit many[] = {visit("v_b"), visit("v_c")};
    if (Status s = store->putAll<Visit>(many); !s.ok()) return s;
    return ioError("the disk went away");
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "the disk went away");
  EXPECT_TRUE(store->all<Visit>()->empty());
  EXPECT_TRUE(store->all<AuditEntry>()->empty());

  // The handle is usable afterwards, and a body that succeeds commits everything.
  ASSERT_TRUE(store
                  ->inTransaction([&]() -> Status {
                    if (Status s = store->put(visit("v_a")); !s.ok()) return s;
                    auto entry = appendAuditEntry(*store, "v_a", "Tester", "created", "visit 1");
                    if (!entry.ok()) return entry.error();
                    entry = appendAuditEntry(*store, "v_a", "Tester", "edited", "x");
                    return entry.ok() ? okStatus() : Status(entry.error());
                  })
                  .ok());
  auto reopened = openStore();
  EXPECT_EQ(reopened->all<Visit>()->size(), 1u);
  auto chain = listAuditEntries(*reopened, "v_a");
  ASSERT_EQ(chain->size(), 2u);
  EXPECT_TRUE(verifyChain(*chain).ok);
}

TEST_P(TransactionTest, ACloseInsideTheBodyWaitsForTheCommit) {
  auto store = openStore();
  ASSERT_TRUE(store
                  ->inTransaction([&]() -> Status {
                    Status s = store->put(visit("v_a"));
                    store->close();
                    return s;
                  })
                  .ok());
  EXPECT_FALSE(store->all<Visit>().ok());
  EXPECT_EQ(openStore()->all<Visit>()->size(), 1u);
}

}  // namespace
}  // namespace quillon
