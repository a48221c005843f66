/*
 * Checks the audit record, in which each note has a chain of entries and each hash covers the
 * previous hash and the entry's own payload. sealed() and sealEntry build entries in memory with
 * given times, so hashes and breaks are predictable; appendAuditEntry seals and stores the next
 * entry of a note, and listAuditEntries reads the chain back for verifyChain. The AuditStoreTest
 * cases run against a store on both engines, the others without one. One test covers the seal that
 * the detail of a finalized or imported entry carries as text.
 */
#include "core/records/audit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <thread>

#include "core/common/hash.h"
#include "core/common/ids.h"
#include "tests/records/engines.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using ::testing::HasSubstr;

constexpr const char* kNote = "v_0a1b2c3d4e5f6g7h";
constexpr const char* kActor = "Synthetic records workspace";

// Wraps sealEntry so that its result can be used directly in an expression. With no previous entry
// it starts a chain at seq 0. A refusal is recorded as a test failure and gives an empty entry
// instead of reading a missing value.
AuditEntry sealed(const std::optional<AuditEntry>& previous, const char* action,
                  const std::string& detail, const char* ts, const char* note = kNote) {
  auto entry = sealEntry(previous, note, kActor, action, detail, ts);
  EXPECT_TRUE(entry.ok()) << (entry.ok() ? "" : entry.error().message);
  return entry.ok() ? *entry : AuditEntry{};
}

// Values computed independently of this code (SHA-256 of the genesis hash followed by the
// compact JSON text of the array).
TEST(AuditPayloadTest, FirstTwoEntriesOfAChain) {
  const AuditEntry first = sealed(std::nullopt, "created", "visit 1", "2026-05-04T14:03:27.512Z");
  // The payload is a compact array of note id, seq, time, actor, action and detail, in that order.
  // The id, prevHash and hash are not in it.
  EXPECT_EQ(*entryPayload(first),
            R"(["v_0a1b2c3d4e5f6g7h",0,"2026-05-04T14:03:27.512Z","Synthetic records workspace",)"
            R"("created","visit 1"])");
  EXPECT_EQ(first.id, "v_0a1b2c3d4e5f6g7h:0");
  EXPECT_EQ(first.seq, 0);
  EXPECT_EQ(first.prevHash, std::string(64, '0'));
  // A literal digest fixes the exact bytes that are hashed. A change of spacing, field order or
  // escaping would fail here, and would also make chains already stored stop verifying.
  EXPECT_EQ(first.hash, "7c6b1206e9d07716d7672fdd38ee9a1ade1888b2f1868088bef94e87fdd56635");

  // The middle dot in this detail makes the digest depend on text outside ASCII as well, which
  // goes into the payload as plain UTF-8.
  const AuditEntry second = sealed(first, "dictation-added", "42 words \u00B7 9f86d081884c7d65",
                                   "2026-05-04T14:05:00.000Z");
  EXPECT_EQ(second.id, "v_0a1b2c3d4e5f6g7h:1");
  EXPECT_EQ(second.seq, 1);
  EXPECT_EQ(second.prevHash, first.hash);
  EXPECT_EQ(second.hash, "649c8622653211524593674bdb5886932d93c0113c82a54145a2909501bdb99c");
}

TEST(AuditPayloadTest, TextsAreEscapedAsJsonStringifyDoes) {
  // Quotes, backslashes and control characters below 0x20 are escaped, while 0x7f, U+2028 and
  // other characters beyond ASCII stay as they are. The string with a NUL is given its length, 11,
  // because otherwise it would end at the NUL.
  const struct {
    std::string detail;
    std::string expected;  // the payload's last element
  } cases[] = {
      {"", R"("")"},
      {"line one\nline two", R"("line one\nline two")"},
      {"Pt said \"ok\"", R"("Pt said \"ok\"")"},
      {"back\\slash\ttab\r\b\f", R"("back\\slash\ttab\r\b\f")"},
      {std::string("nul\0 and \x01\x1f", 11), R"("nul\u0000 and \u0001\u001f")"},
      {"caf\u00E9 / \u2028 \u2713 \U0001F600", "\"caf\u00E9 / \u2028 \u2713 \U0001F600\""},
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) {
    // The id and the two empty hashes are only fillers, since the payload does not use them.
    AuditEntry e{"id", "v_1", 12, "2026-05-04T14:03:27.512Z", "me", "edited", c.detail, "", ""};
    EXPECT_EQ(*entryPayload(e),
              R"(["v_1",12,"2026-05-04T14:03:27.512Z","me","edited",)" + c.expected + "]")
        << c.expected;
  }
}

TEST(AuditPayloadTest, TimestampIsReadAndPrintedBack) {
  // The printed form is UTC with three fraction digits. Offsets are worked in, so 23:59:59.999 at
  // -00:30 on 31 December becomes 00:29:59.999 on 1 January. Hour 24 is accepted for exactly
  // 24:00:00, as midnight of the next day. A date alone means midnight UTC, but a time without an
  // offset is refused. A year before 0000 is printed with a sign and six digits.
  const struct {
    const char* in;
    const char* out;  // nullptr: not a timestamp
  } cases[] = {
      {"2026-05-04T14:03:27.512Z", "2026-05-04T14:03:27.512Z"},
      {"2026-05-04T14:03:27Z", "2026-05-04T14:03:27.000Z"},
      {"2026-05-04T14:03Z", "2026-05-04T14:03:00.000Z"},
      {"2026-05-04T14:03:27.5Z", "2026-05-04T14:03:27.500Z"},
      {"2026-05-04T14:03:27.123456Z", "2026-05-04T14:03:27.123Z"},
      {"2026-05-04T16:03:27.512+02:00", "2026-05-04T14:03:27.512Z"},
      {"2026-12-31T23:59:59.999-00:30", "2027-01-01T00:29:59.999Z"},
      {"2024-02-29T24:00:00Z", "2024-03-01T00:00:00.000Z"},
      {"2026-05-04", "2026-05-04T00:00:00.000Z"},
      {"2026-05", "2026-05-01T00:00:00.000Z"},
      {"2026", "2026-01-01T00:00:00.000Z"},
      {"0000-01-01T00:30+01:00", "-000001-12-31T23:30:00.000Z"},
      {"", nullptr},
      {"yesterday", nullptr},
      {"2026-13-01", nullptr},
      {"2026-02-29", nullptr},
      {"2026-5-4", nullptr},
      {"2026-05-04T14:03:27", nullptr},  // local time: not a stored timestamp
      {"2026-05-04 14:03:27Z", nullptr},
      {"2026-05-04T25:00Z", nullptr},
      {"2026-05-04T24:00:01Z", nullptr},
      {"2026-05-04T14:60Z", nullptr},
      {"2026-05-04T14:03:27.Z", nullptr},
      {"2026-05-04T14:03:27.512Zjunk", nullptr},
      {"2026-05-04T14:03:27.512+0200", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = canonicalTimestamp(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.in << " gave " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("(none)"), c.out) << c.in;
    }
  }
  // Every timestamp the product makes is already in the printed form.
  const std::string now = nowTimestamp();
  EXPECT_EQ(canonicalTimestamp(now).value_or(""), now);
}

TEST(SealEntryTest, GivenTimesAreStoredCanonicalAndBadInputIsRefused) {
  // 16:03 at +02:00 is stored as 14:03 UTC.
  const AuditEntry e = sealed(std::nullopt, "created", "visit 1", "2026-05-04T16:03:27.512+02:00");
  EXPECT_EQ(e.ts, "2026-05-04T14:03:27.512Z");
  EXPECT_TRUE(verifyChain({e}).ok);

  auto unreadable = sealEntry(std::nullopt, kNote, kActor, "created", "", "soon");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().code, ErrorCode::kInvalidArgument);

  // The previous entry belongs to kNote, and a chain cannot continue into another note.
  auto otherNote = sealEntry(e, "v_other", kActor, "edited", "");
  ASSERT_FALSE(otherNote.ok());
  EXPECT_EQ(otherNote.error().code, ErrorCode::kInvalidArgument);

  EXPECT_FALSE(sealEntry(std::nullopt, "", kActor, "created").ok());

  // Without a time argument the entry takes the current time, already in canonical form, and
  // without a detail it gets an empty one.
  auto now = sealEntry(std::nullopt, kNote, kActor, "created");
  ASSERT_TRUE(now.ok());
  EXPECT_EQ(canonicalTimestamp(now->ts).value_or(""), now->ts);
  EXPECT_EQ(now->detail, "");

  // Bad bytes are replaced before hashing, so the entry still verifies once stored and read.
  const AuditEntry bad = sealed(std::nullopt, "edited", "HEAD\xC3 \xFF", "2026-05-04T14:03:27Z");
  // 0xC3 opens a two-byte sequence that the space does not complete, and 0xFF never occurs in
  // UTF-8. Each becomes one U+FFFD, and the space after the first is kept.
  EXPECT_EQ(bad.detail, "HEAD\uFFFD \uFFFD");
  // The trip through JSON text stands for storing and reading. It verifies because the hash was
  // made from the replaced text, not from the bytes passed in.
  EXPECT_TRUE(verifyChain({auditEntryFromJson(*parseJson(toJson(auditEntryToJson(bad))))}).ok);
}

// On both engines: the chain is what the shared database must keep as the file does.
class AuditStoreTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check a store
    // would still be opened for a skipped test.
    if (IsSkipped()) return;
    store_ = openStore(workspaceId_);
    ASSERT_NE(store_, nullptr);
  }

  // Reads one note's entries from the store. A failed listing is recorded as a test failure and
  // returned as an empty chain.
  std::vector<AuditEntry> chain(const std::string& note = kNote) {
    auto entries = listAuditEntries(*store_, note);
    EXPECT_TRUE(entries.ok()) << (entries.ok() ? "" : entries.error().message);
    return entries.ok() ? *entries : std::vector<AuditEntry>{};
  }

  // gtest builds a new fixture for each test, so each starts in a workspace of its own. The id is
  // kept so that the concurrency test can open more handles on the same workspace.
  std::string workspaceId_ = newId("w_");
  std::unique_ptr<WorkspaceStore> store_;
};
QUILLON_ON_BOTH_ENGINES(AuditStoreTest);

TEST_P(AuditStoreTest, AppendsBuildOneChainPerNote) {
  const char* other = "v_zzzzzzzzzzzzzzzz";
  ASSERT_TRUE(appendAuditEntry(*store_, kNote, kActor, "created", "visit 1").ok());
  ASSERT_TRUE(appendAuditEntry(*store_, other, kActor, "created", "visit 2").ok());
  auto third = appendAuditEntry(*store_, kNote, kActor, "dictation-added");
  ASSERT_TRUE(third.ok());
  // This is the third append to the store but the second for kNote: seq counts within a note, not
  // across the workspace.
  EXPECT_EQ(third->seq, 1);
  EXPECT_EQ(third->detail, "");
  auto otherSecond = appendAuditEntry(*store_, other, kActor, "finalized", "content x");
  ASSERT_TRUE(otherSecond.ok());
  EXPECT_EQ(otherSecond->id, std::string(other) + ":1");

  const auto mine = chain();
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].id, std::string(kNote) + ":0");
  EXPECT_EQ(mine[0].prevHash, kGenesisHash);
  // The entry that append returns must equal the stored one field by field, its hash included.
  EXPECT_EQ(mine[1], *third);
  EXPECT_EQ(mine[1].prevHash, mine[0].hash);
  EXPECT_TRUE(verifyChain(mine).ok);
  EXPECT_TRUE(verifyChain(chain(other)).ok);
  // A note without entries is an empty list, not an error.
  EXPECT_TRUE(chain("v_never").empty());
}

TEST_P(AuditStoreTest, ListingIsInSeqOrderEvenWhereIdTextOrderDiffers) {
  // Twelve entries give ids ending in :0 to :11, enough for text order and number order to part.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(appendAuditEntry(*store_, kNote, kActor, "edited", std::to_string(i)).ok());
  }
  const auto entries = chain();
  ASSERT_EQ(entries.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(entries[i].seq, i);
  // `all` keeps the store's text order of ids: ":10" and ":11" come before ":2".
  auto all = store_->all<AuditEntry>();
  ASSERT_TRUE(all.ok());
  // As text the ids run :0, :1, :10, :11, :2, so index 2 holds seq 10.
  EXPECT_EQ((*all)[2].seq, 10);

  // Removing the newest entries leaves a chain that verifies.
  ASSERT_TRUE(store_->del(Store::kAudit, std::string(kNote) + ":11").ok());
  ASSERT_TRUE(store_->del(Store::kAudit, std::string(kNote) + ":10").ok());
  EXPECT_TRUE(verifyChain(chain()).ok);
  // The next append continues after the newest remaining entry.
  auto next = appendAuditEntry(*store_, kNote, kActor, "edited", "again");
  ASSERT_TRUE(next.ok());
  // The highest seq left is 9, so the next is 10, and the id of a deleted entry is used again.
  EXPECT_EQ(next->seq, 10);
  EXPECT_TRUE(verifyChain(chain()).ok);
}

// Each mutation is made to the stored chain of four entries; the check must report the first
// break at the right place with the right text.
TEST_P(AuditStoreTest, TamperingIsReportedAtTheFirstBrokenEntry) {
  using Entries = std::vector<AuditEntry>;
  // mutate gets the open store and the entries as they were first written, copies the ones it
  // changes and puts them back under their ids. expected holds whether the chain is whole, the seq
  // of the first break and its text; {} stands for a whole chain.
  const struct {
    const char* name;
    std::function<void(WorkspaceStore&, const Entries&)> mutate;
    ChainCheck expected;
  } cases[] = {
      {"nothing changed", [](WorkspaceStore&, const Entries&) {}, {}},
      {"a byte of a detail edited",
       [](WorkspaceStore& s, const Entries& e) {
         AuditEntry x = e[2];
         // Flips the lowest bit, which turns the leading "4" into "5". The stored hash is left
         // alone, so it no longer fits the payload.
         x.detail[0] ^= 1;
         ASSERT_TRUE(s.put(x).ok());
       },
       {false, 2, std::string(kEntryChanged)}},
      {"the actor of the first entry changed",
       [](WorkspaceStore& s, const Entries& e) {
         // The change is at the start of the chain, so the break must be reported at seq 0,
         // although the later entries are untouched.
         AuditEntry x = e[0];
         x.actor = "someone else";
         ASSERT_TRUE(s.put(x).ok());
       },
       {false, 0, std::string(kEntryChanged)}},
      {"the entry with seq 1 dropped",
       [](WorkspaceStore& s, const Entries& e) { ASSERT_TRUE(s.del(Store::kAudit, e[1].id).ok()); },
       {false, 1, std::string(kEntryMissing)}},
      {"the first entry dropped",
       [](WorkspaceStore& s, const Entries& e) { ASSERT_TRUE(s.del(Store::kAudit, e[0].id).ok()); },
       {false, 0, std::string(kEntryMissing)}},
      {"the newest two dropped",
       [](WorkspaceStore& s, const Entries& e) {
         // Entries 0 and 1 remain with their links intact, and nothing in them tells of later
         // ones, so the shorter chain is whole.
         ASSERT_TRUE(s.del(Store::kAudit, e[3].id).ok());
         ASSERT_TRUE(s.del(Store::kAudit, e[2].id).ok());
       },
       {}},
      {"two rows swapped",
       [](WorkspaceStore& s, const Entries& e) {
         AuditEntry a = e[2], b = e[1];
         // Each row keeps its content and hashes but takes the other's place. The row now at seq 1
         // still points to the hash of the old entry 1, not to that of entry 0. Its payload has
         // changed with the seq as well, so the expected text shows that a wrong link is reported
         // ahead of a wrong hash.
         std::swap(a.id, b.id);
         std::swap(a.seq, b.seq);
         ASSERT_TRUE(s.put(a).ok());
         ASSERT_TRUE(s.put(b).ok());
       },
       {false, 1, std::string(kEntryOutOfPlace)}},
      {"a hash changed",
       [](WorkspaceStore& s, const Entries& e) {
         AuditEntry x = e[1];
         // A well-formed digest of other text. Entry 2 no longer links to it either, but the break
         // at seq 1 comes first.
         x.hash = sha256Hex("forged");
         ASSERT_TRUE(s.put(x).ok());
       },
       {false, 1, std::string(kEntryChanged)}},
      {"the newest hash changed",
       [](WorkspaceStore& s, const Entries& e) {
         AuditEntry x = e[3];
         // No later entry points to the newest hash, so only computing it again can show the
         // change. The choice between 0 and 1 makes sure that the last digit really differs.
         x.hash[63] = x.hash[63] == '0' ? '1' : '0';
         ASSERT_TRUE(s.put(x).ok());
       },
       {false, 3, std::string(kEntryChanged)}},
      {"a prevHash replaced",
       [](WorkspaceStore& s, const Entries& e) {
         AuditEntry x = e[2];
         // The genesis hash fits only in front of seq 0. At seq 2 it is a wrong link, although the
         // payload is unchanged.
         x.prevHash = std::string(kGenesisHash);
         ASSERT_TRUE(s.put(x).ok());
       },
       {false, 2, std::string(kEntryOutOfPlace)}},
      {"an entry renumbered",
       [](WorkspaceStore& s, const Entries& e) {
         AuditEntry x = e[3];
         // The id changes with the seq, so the old row has to be deleted, or the put would leave
         // both. What remains is 0, 1, 2 and 5, and the first gap is at 3.
         ASSERT_TRUE(s.del(Store::kAudit, x.id).ok());
         x.seq = 5;
         x.id = std::string(kNote) + ":5";
         ASSERT_TRUE(s.put(x).ok());
       },
       {false, 3, std::string(kEntryMissing)}},
      {"an entry copied to the end",
       [](WorkspaceStore& s, const Entries& e) {
         // The copy still points to the hash of entry 0, where an entry at seq 4 must point to
         // that of entry 3.
         AuditEntry x = e[1];
         x.seq = 4;
         x.id = std::string(kNote) + ":4";
         ASSERT_TRUE(s.put(x).ok());
       },
       {false, 4, std::string(kEntryOutOfPlace)}},
      {"a timestamp made unreadable",
       [](WorkspaceStore& s, const Entries& e) {
         AuditEntry x = e[1];
         // A time that cannot be read has no canonical form to hash. The check must report this as
         // a changed entry and not fail in some other way.
         x.ts = "yesterday";
         ASSERT_TRUE(s.put(x).ok());
       },
       {false, 1, std::string(kEntryChanged)}},
      {"a timestamp moved by a millisecond",
       [](WorkspaceStore& s, const Entries& e) {
         AuditEntry x = e[1];
         // The entry was sealed at 14:05:00.000, and one millisecond is enough to change the
         // payload.
         x.ts = "2026-05-04T14:05:00.001Z";
         ASSERT_TRUE(s.put(x).ok());
       },
       {false, 1, std::string(kEntryChanged)}},
      {"a timestamp rewritten as the same instant",
       [](WorkspaceStore& s, const Entries& e) {
         AuditEntry x = e[1];
         // 16:05 at +02:00 is the 14:05:00.000Z the entry was sealed with. The payload uses the
         // canonical form, so the hash still fits.
         x.ts = "2026-05-04T16:05:00+02:00";
         ASSERT_TRUE(s.put(x).ok());
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::EnginePlace place(engine());
    // Each case has a workspace of its own, so one mutation cannot show up in the next case.
    auto store = place.open(newId("w_"));
    ASSERT_TRUE(store.ok()) << store.error().message;
    Entries entries;
    // Sealed in memory, not appended, because the cases rely on these exact times and details.
    entries.push_back(sealed(std::nullopt, "created", "visit 1", "2026-05-04T14:03:27.512Z"));
    entries.push_back(sealed(entries.back(), "dictation-added", "5 words \u00B7 0011223344556677",
                             "2026-05-04T14:05:00.000Z"));
    entries.push_back(sealed(entries.back(), "note-written",
                             "4 sentences placed \u00B7 1 in your standard wording \u00B7 3 values",
                             "2026-05-04T14:05:00.020Z"));
    entries.push_back(sealed(entries.back(), "finalized", "content 8899aabbccddeeff",
                             "2026-05-04T14:30:00.000Z"));
    // putAll stores the entries with the hashes they already have.
    ASSERT_TRUE((*store)->putAll(std::span<const AuditEntry>(entries)).ok());
    // A second note in the same store: its chain must not get into kNote's listing and must still
    // verify after each mutation.
    ASSERT_TRUE(appendAuditEntry(**store, "v_neighbour000000", kActor, "created", "visit 1").ok());
    c.mutate(**store, entries);
    auto stored = listAuditEntries(**store, kNote);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(verifyChain(*stored), c.expected);
    EXPECT_TRUE(verifyChain(*listAuditEntries(**store, "v_neighbour000000")).ok);
  }
}

// The seal a "finalized" or "imported" detail holds, read back from every form the program
// has written: the version-1 and version-2 forms of earlier builds, version 2 for imports and
// version 3, which names the heading style, for finalized notes.
TEST(NoteSealTest, DetailsReadBackAsTheSealTheyHold) {
  Patient patient{.id = "p_0123456789abcdef", .name = "Ines Calloway"};
  Visit visit{.id = kNote, .patientId = patient.id, .date = "2026-05-04"};
  // One measure with a single value, one with two values and one with a grade, so that each
  // optional column is both filled and null in the text below.
  visit.measures = {Measure{.key = "pain.current", .value = 6, .unit = "/10"},
                    Measure{.key = "bp", .value = 120, .value2 = 80, .unit = "mmHg"},
                    Measure{.key = "strength.shoulder.flexion.L", .value = 4.3, .unit = "/5",
                            .grade = "4+"}};
  // Each row is key, value, second value, unit and grade. A missing second value or grade is
  // written as null, so the columns keep their places.
  EXPECT_EQ(sealedValuesText(visit.measures),
            R"([["pain.current",6,null,"/10",null],["bp",120,80,"mmHg",null],)"
            R"(["strength.shoulder.flexion.L",4.3,null,"/5","4+"]])");
  // Without a heading style the seal is version 2; with true or false, as further down, it is
  // version 3.
  const NoteSeal seal = sealNote(visit, patient, "0123456789abcdef", std::nullopt);
  EXPECT_EQ(seal.version, 2);
  EXPECT_EQ(seal.inlineHeadings, std::nullopt);
  // The seal holds fingerprints of the patient id, name, date and values, not the texts
  // themselves.
  EXPECT_EQ(seal.patientId, fingerprint(patient.id));
  EXPECT_EQ(seal.patientName, fingerprint("Ines Calloway"));
  EXPECT_EQ(seal.date, fingerprint("2026-05-04"));
  EXPECT_EQ(seal.values, fingerprint(sealedValuesText(visit.measures)));
  // The field is put together by hand, so the cases below also check the reader against text that
  // finalizedDetail did not write.
  const std::string field = "sealed 2 " + seal.patientId + " " + seal.patientName + " " +
                            seal.date + " " + seal.values;
  const NoteSeal inlineSeal = sealNote(visit, patient, "0123456789abcdef", true);
  const NoteSeal ownLineSeal = sealNote(visit, patient, "0123456789abcdef", false);
  EXPECT_EQ(inlineSeal.version, 3);
  const std::string field3 = "sealed 3 " + seal.patientId + " " + seal.patientName + " " +
                             seal.date + " " + seal.values;
  // An unknown word such as "sideways" must leave the heading style unset, while the rest of the
  // seal is still read.
  NoteSeal v3Unnamed = inlineSeal;  // a version-3 seal whose heading word is not one it writes
  v3Unnamed.inlineHeadings = std::nullopt;
  // Version 1 text carries nothing but the content hash, so the other fields keep their defaults.
  NoteSeal v1;
  v1.version = 1;
  v1.content = "0123456789abcdef";

  struct Case {
    const char* action;
    std::string detail;
    std::optional<NoteSeal> expected;
  };
  // A finalized detail begins with the content hash, an imported one with the file name, then the
  // count of values and the hash. A file name may itself hold the separator, as in "b · 0302.txt",
  // so the reader cannot just cut at the first one. Only a seal after the hash counts: the same
  // text in front of the value count is part of the file name, and the result is version 1.
  const Case cases[] = {
      {"finalized", finalizedDetail(seal, ""), seal},
      {"finalized", finalizedDetail(seal, "values checked: 2 of 3"), seal},
      {"finalized", "content 0123456789abcdef · " + field + " · values checked: 2 of 3", seal},
      {"finalized", finalizedDetail(inlineSeal, "values checked: 2 of 3"), inlineSeal},
      {"finalized", "content 0123456789abcdef · " + field3 + " inline", inlineSeal},
      {"finalized", "content 0123456789abcdef · " + field3 + " own-line · values checked: 1 of 1",
       ownLineSeal},
      {"finalized", "content 0123456789abcdef · " + field3 + " sideways", v3Unnamed},
      {"imported", importedDetail("b · 0302.txt", 3, seal), seal},
      {"imported", "b · 0302.txt · 3 values · 0123456789abcdef · " + field, seal},
      // Version 1, as earlier builds wrote it.
      {"finalized", "content 0123456789abcdef", v1},
      {"finalized", "content 0123456789abcdef · values checked: 2 of 2", v1},
      {"imported", "b-0302.txt · 1 values · 0123456789abcdef", v1},
      // A file named like a seal is a file name.
      {"imported", "x · " + field + " · 1 values · 0123456789abcdef", v1},
      // What seals nothing.
      {"finalized", "", std::nullopt},
      {"finalized", "content ", std::nullopt},
      {"imported", "b-0302.txt", std::nullopt},
      {"edited", "content 0123456789abcdef", std::nullopt},
  };
  // Only the action and detail are set, as the seal is read from these two. The last case shows
  // that the action matters: a fitting detail on an "edited" entry seals nothing.
  for (const Case& c : cases) {
    AuditEntry entry;
    entry.action = c.action;
    entry.detail = c.detail;
    EXPECT_EQ(readNoteSeal(entry), c.expected) << c.action << ": " << c.detail;
  }
  // Compares the written text itself, because a writer and reader that changed together would
  // still agree while details stored before became unreadable.
  EXPECT_EQ(finalizedDetail(seal, "values checked: 2 of 3"),
            "content 0123456789abcdef · " + field + " · values checked: 2 of 3");
  // With an empty note about checked values the separator before it is left out too.
  EXPECT_EQ(finalizedDetail(ownLineSeal, ""), "content 0123456789abcdef · " + field3 + " own-line");
  EXPECT_EQ(importedDetail("b-0302.txt", 3, seal),
            "b-0302.txt · 3 values · 0123456789abcdef · " + field);
}

TEST(VerifyChainTest, EntriesMayComeInAnyOrder) {
  std::vector<AuditEntry> entries;
  entries.push_back(sealed(std::nullopt, "created", "visit 1", "2026-05-04T14:03:27.512Z"));
  // The nine edits share one time, so they can be put back in order only by seq, not by time.
  for (int i = 0; i < 9; ++i) {
    entries.push_back(
        sealed(entries.back(), "edited", "S " + std::to_string(i), "2026-05-04T14:04:00.000Z"));
  }
  // The fixed seed makes the shuffle repeatable.
  std::shuffle(entries.begin(), entries.end(), std::mt19937(7));
  EXPECT_TRUE(verifyChain(entries).ok);
  // An empty list counts as a whole chain.
  EXPECT_TRUE(verifyChain({}).ok);
}

// Appends to one note from many threads at once, through one shared handle and through
// handles of their own, must leave one unbroken chain with every append in it.
TEST_P(AuditStoreTest, ConcurrentAppendsNeverForkTheChain) {
  constexpr int kThreads = 6;
  constexpr int kEach = 15;
  for (bool ownHandles : {false, true}) {
    SCOPED_TRACE(ownHandles ? "a handle per thread" : "one shared handle");
    // Both rounds use the same workspace, so each has its own note; otherwise the second count
    // would include the entries of the first.
    const std::string note = ownHandles ? "v_own" : "v_shared";
    std::vector<std::thread> threads;
    // One slot for each thread, made before any thread starts. Each thread writes only its own
    // slot, so no lock is needed.
    std::vector<std::string> failures(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      // t is copied because the loop changes it. The rest is taken by reference and outlives the
      // threads, which are joined before the round ends.
      threads.emplace_back([&, t] {
        // Owned by the thread, so a handle opened for it lives until its appends are done.
        std::unique_ptr<WorkspaceStore> own;
        WorkspaceStore* store = store_.get();
        if (ownHandles) {
          auto opened = place().open(workspaceId_);
          if (!opened.ok()) {
            failures[t] = opened.error().message;
            return;
          }
          own = std::move(opened).value();
          store = own.get();
        }
        for (int i = 0; i < kEach; ++i) {
          auto entry = appendAuditEntry(*store, note, "thread " + std::to_string(t), "edited",
                                        std::to_string(i));
          if (!entry.ok()) {
            // The error is kept for the main thread to check, and this thread stops. The count
            // below would then be short as well.
            failures[t] = entry.error().message;
            return;
          }
        }
      });
    }
    // Joining comes first: only then may the failures be read and the chain be expected to be
    // complete.
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");
    const auto entries = chain(note);
    // 6 threads with 15 appends each make 90 entries. The count shows that none was lost, and
    // verifyChain that no two took the same place.
    EXPECT_EQ(entries.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_TRUE(verifyChain(entries).ok);
  }
}

TEST_P(AuditStoreTest, AnAppendThatCannotBeStoredChangesNothing) {
  ASSERT_TRUE(appendAuditEntry(*store_, kNote, kActor, "created", "visit 1").ok());
  // A stray row already holds the id the next entry would take: the append must fail rather
  // than overwrite it.
  AuditEntry stray = sealed(std::nullopt, "created", "stray", "2026-05-04T14:03:27.512Z");
  // The row takes the id of kNote's seq 1 but names another note, so it is not in kNote's listing.
  // The append therefore still picks seq 1 and meets the id only when it stores the entry.
  stray.id = std::string(kNote) + ":1";
  stray.noteId = "v_elsewhere";
  ASSERT_TRUE(store_->put(stray).ok());
  auto failed = appendAuditEntry(*store_, kNote, kActor, "edited", "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error().message, HasSubstr("record of actions"));
  // The chain still has just its first entry, and the next check shows that the stray row was not
  // altered.
  EXPECT_EQ(chain().size(), 1u);
  EXPECT_EQ(store_->get<AuditEntry>(stray.id)->value(), stray);
}

}  // namespace
}  // namespace quillon
