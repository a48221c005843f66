// The field reader's rules, on the kinds of value whose edges are easy to get wrong: whole
// numbers and offsets, null, and which fault is reported when there are several.
#include "core/common/json_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quillon {
namespace {

// The starting values show which fields a read left alone: -1 and 99 differ from the values the
// tests read successfully, and 99 stands in where an unsigned offset cannot hold -1.
struct Numbers {
  int small = -1;
  int64_t large = -1;
  size_t offset = 99;
  std::optional<double> maybe;
};

// The order of these calls decides which fault counts as first when several fields are bad.
void readNumbers(FieldReader& in, Numbers& out) {
  in.integer("small", out.small);
  in.integer("large", out.large);
  in.offset("offset", out.offset);
  in.optionalNumber("maybe", out.maybe);
}

TEST(FieldReaderTest, WholeNumbersAndOffsets) {
  struct Case {
    const char* json;
    const char* fault;  // "" when the read succeeds
    // These match the defaults in Numbers, so a row that expects a fault can leave them out.
    int small = -1;
    int64_t large = -1;
    size_t offset = 99;
  };
  // An absent field and a null one both keep the default. 40.0 counts as whole, so the test is on
  // the value, not the spelling. 1e16 is refused although int64_t could hold it, while
  // 9000000000000000, just under 2^53, is read. 18446744073709551615 is 2^64 - 1, too large for
  // int64_t.
  const Case cases[] = {
      {R"({})", "", -1, -1, 99},
      {R"({"small":null,"large":null,"offset":null})", "", -1, -1, 99},
      {R"({"small":40.0,"large":-7,"offset":0})", "", 40, -7, 0},
      {R"({"large":9000000000000000})", "", -1, 9000000000000000, 99},
      {R"({"small":3000000000})", "numbers.small must be a whole number"},
      {R"({"large":18446744073709551615})", "numbers.large must be a whole number"},
      {R"({"large":1e16})", "numbers.large must be a whole number"},
      {R"({"small":1.5})", "numbers.small must be a whole number"},
      {R"({"small":"4"})", "numbers.small must be a whole number"},
      {R"({"offset":-1})", "numbers.offset must be a whole number of 0 or more"},
      {R"({"offset":0.5})", "numbers.offset must be a whole number"},
      {R"({"maybe":"1"})", "numbers.maybe must be a number"},
  };
  for (const Case& c : cases) {
    const Result<Numbers> read = readRecord<Numbers>(Json::parse(c.json), "numbers", readNumbers);
    if (*c.fault != '\0') {
      ASSERT_FALSE(read.ok()) << c.json;
      EXPECT_EQ(read.error().message, c.fault) << c.json;
      // A failed read holds no Numbers to compare.
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.json << ": " << read.error().message;
    EXPECT_EQ(read->small, c.small) << c.json;
    EXPECT_EQ(read->large, c.large) << c.json;
    EXPECT_EQ(read->offset, c.offset) << c.json;
  }
}

TEST(FieldReaderTest, TheFirstFaultIsKeptAndReadingGoesOn) {
  // Both small and offset are bad here, with good fields after each.
  const Json json = Json::parse(R"({"small":"x","large":5,"offset":-2,"maybe":0.25})");
  std::optional<Error> error;
  Numbers numbers;
  FieldReader in(json, "numbers", error);
  readNumbers(in, numbers);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "numbers.small must be a whole number");
  EXPECT_EQ(numbers.small, -1);
  EXPECT_EQ(numbers.large, 5);
  // The refused -2 leaves the default in place and does not wrap to a huge size_t.
  EXPECT_EQ(numbers.offset, 99u);
  EXPECT_EQ(numbers.maybe, 0.25);

  // The lenient read returns a plain Numbers, not a Result, so the same faulty input still yields
  // its good fields.
  const Numbers lenient = readRecordLeniently<Numbers>(json, "numbers", readNumbers);
  EXPECT_EQ(lenient.large, 5);
  EXPECT_EQ(lenient.maybe, 0.25);
}

}  // namespace
}  // namespace quillon
