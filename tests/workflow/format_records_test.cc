/*
 * Learns a note format from sample notes, keeps it in a workspace store and checks what is there
 * afterwards. note() builds an extracted document in memory; learnAndSaveFormat turns a list of
 * these into the format in use and moves the one it replaces to the previous place, which
 * previousFormat reads and usePreviousFormat swaps back. Each test gets its own store in a
 * temporary directory, so a test that needs an earlier format must learn it first.
 */
#include "core/workflow/format_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/records/store.h"
#include "core/workflow/workflow.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using testing::TempDir;

// The three headings are the three sections the first test expects to be learned. Date and pain
// vary between samples, while the layout stays the same.
ExtractedDocument note(std::string name, std::string date, std::string pain) {
  ExtractedDocument doc;
  doc.name = std::move(name);
  doc.kind = DocumentKind::kText;
  // List lines hold their text without a bullet; the hint alone marks them, and the "- " appears
  // when the sample is stored as joined text.
  doc.lines = {
      {"Patient: Liesel Brannock    DOB: 03/14/1979", std::nullopt},
      {"Date of Service: " + date, std::nullopt},
      {"", std::nullopt},
      {"SUBJECTIVE", LineHint::kHeading},
      {"Pt reports neck pain " + pain + "/10.", std::nullopt},
      {"OBJECTIVE", LineHint::kHeading},
      {"Cervical rotation L 60 deg", LineHint::kList},
      {"Cervical rotation R 70 deg", LineHint::kList},
      {"PLAN", LineHint::kHeading},
      {"Continue care 2x/wk x 4 wks.", std::nullopt},
  };
  return doc;
}

class FormatRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = WorkspaceStore::open(dir_.path(), "w_0123456789abcdef");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    store_ = std::move(opened).value();
  }

  // Members are destroyed in reverse order, so the store goes before the directory holding its
  // files.
  TempDir dir_;
  std::unique_ptr<WorkspaceStore> store_;
};

TEST_F(FormatRecordsTest, StoresTheLearnedTemplateWithEachSampleAsJoinedText) {
  const std::vector<ExtractedDocument> notes = {note("a.txt", "05/04/2026", "6"),
                                                note("b.docx", "05/18/2026", "4")};
  auto learned = learnAndSaveFormat(*store_, notes);
  ASSERT_TRUE(learned.ok()) << learned.error().message;
  ASSERT_EQ(learned->sections.size(), 3u);
  EXPECT_EQ(learned->sections[1].heading, "OBJECTIVE");

  // The composer reads the format back through templateInUse: it must be the same record.
  auto inUse = templateInUse(*store_);
  ASSERT_TRUE(inUse.ok()) << inUse.error().message;
  EXPECT_EQ(*inUse, *learned);

  auto entry = store_->get<TemplateEntry>("current");
  // get returns a result around an optional: the first check is for a failed read, the second for
  // a missing record.
  ASSERT_TRUE(entry.ok() && entry->has_value());
  ASSERT_EQ((*entry)->samples.size(), 2u);
  EXPECT_EQ((*entry)->samples[0].name, "a.txt");
  EXPECT_EQ((*entry)->samples[1].name, "b.docx");
  // List lines keep their "- " so the stored sample reads like the note did.
  EXPECT_EQ((*entry)->samples[0].text,
            "Patient: Liesel Brannock    DOB: 03/14/1979\nDate of Service: 05/04/2026\n\n"
            "SUBJECTIVE\nPt reports neck pain 6/10.\nOBJECTIVE\n- Cervical rotation L 60 deg\n"
            "- Cervical rotation R 70 deg\nPLAN\nContinue care 2x/wk x 4 wks.");

  // The format is not a note: nothing joins any record of actions.
  auto audit = store_->all<AuditEntry>();
  ASSERT_TRUE(audit.ok());
  EXPECT_THAT(*audit, IsEmpty());
}

TEST_F(FormatRecordsTest, ALaterRunKeepsTheFormatItReplacesToGoBackTo) {
  const Status none = usePreviousFormat(*store_);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code, ErrorCode::kNotFound);
  auto first = learnAndSaveFormat(*store_, {note("a.txt", "05/04/2026", "6"),
                                            note("b.txt", "05/18/2026", "4"),
                                            note("c.txt", "06/08/2026", "3")});
  ASSERT_TRUE(first.ok());
  // Having no earlier format is an empty answer here, not an error, unlike usePreviousFormat on
  // the empty store above.
  auto nothingEarlier = previousFormat(*store_);
  ASSERT_TRUE(nothingEarlier.ok());
  EXPECT_FALSE(nothingEarlier->has_value());

  // One line without a heading gives no sections to learn, so the plain layout's are expected.
  ExtractedDocument prose;
  prose.name = "running.txt";
  prose.kind = DocumentKind::kText;
  prose.lines = {{"Seen today for low back pain, improving with care.", std::nullopt}};
  auto second = learnAndSaveFormat(*store_, {prose});
  ASSERT_TRUE(second.ok()) << second.error().message;

  // The new one is in use, whole: the sections are the plain layout's.
  auto inUse = templateInUse(*store_);
  ASSERT_TRUE(inUse.ok());
  EXPECT_EQ(inUse->sections, plainLayout().sections);
  EXPECT_EQ(inUse->learnedFrom.size(), 1u);
  auto earlier = previousFormat(*store_);
  ASSERT_TRUE(earlier.ok() && earlier->has_value());
  EXPECT_THAT((*earlier)->learnedFrom, ElementsAre("a.txt", "b.txt", "c.txt"));
  // Being replaced does not stamp the format anew.
  EXPECT_EQ((*earlier)->createdAt, first->createdAt);

  // Going back puts the three-note format in use, and can itself be undone.
  ASSERT_TRUE(usePreviousFormat(*store_).ok());
  EXPECT_EQ(*templateInUse(*store_), *first);
  EXPECT_THAT((*previousFormat(*store_))->learnedFrom, ElementsAre("running.txt"));
  ASSERT_TRUE(usePreviousFormat(*store_).ok());
  EXPECT_EQ(*templateInUse(*store_), *second);

  // A third format keeps only the one it replaced.
  ASSERT_TRUE(learnAndSaveFormat(*store_, {note("d.txt", "07/01/2026", "2")}).ok());
  auto entries = store_->all<TemplateEntry>();
  ASSERT_TRUE(entries.ok());
  // Before the third format was learned, the prose format was in use with the three-note one
  // behind it. The prose format takes the previous place and the three-note one is dropped, which
  // leaves two entries.
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_THAT((*previousFormat(*store_))->learnedFrom, ElementsAre("running.txt"));
}

TEST_F(FormatRecordsTest, NoNotesLeaveTheLearnedFormatInPlace) {
  auto learned = learnAndSaveFormat(*store_, {note("a.txt", "05/04/2026", "6")});
  ASSERT_TRUE(learned.ok());
  // An empty list is an error here, while learnAndSaveFromReadableNotes answers it with success
  // and no format.
  auto none = learnAndSaveFormat(*store_, {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code, ErrorCode::kInvalidArgument);
  auto inUse = templateInUse(*store_);
  ASSERT_TRUE(inUse.ok());
  EXPECT_EQ(*inUse, *learned);
}

// The rule every host follows for an upload: with no readable note, nothing is learned and the
// stored format stays; with some, they are learned from and stored as learnAndSaveFormat does.
TEST_F(FormatRecordsTest, AnUploadWithNoReadableNoteKeepsTheFormat) {
  EXPECT_FALSE(learnFromReadableNotes({}).has_value());
  auto learned = learnAndSaveFromReadableNotes(*store_, {note("a.txt", "05/04/2026", "6")});
  ASSERT_TRUE(learned.ok()) << learned.error().message;
  ASSERT_TRUE(learned->has_value());

  auto none = learnAndSaveFromReadableNotes(*store_, {});
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_FALSE(none->has_value());
  auto inUse = templateInUse(*store_);
  ASSERT_TRUE(inUse.ok());
  // Two dereferences: the result, then the optional that is empty when there was no note to learn
  // from.
  EXPECT_EQ(*inUse, **learned);
}

TEST_F(FormatRecordsTest, AFailedWriteIsReturnedAndStoresNothing) {
  // Closing the handle makes the write fail. The check below uses a fresh handle on the same
  // directory and id, so it sees what reached the files.
  store_->close();
  auto learned = learnAndSaveFormat(*store_, {note("a.txt", "05/04/2026", "6")});
  ASSERT_FALSE(learned.ok());
  EXPECT_EQ(learned.error().code, ErrorCode::kUnavailable);

  auto reopened = WorkspaceStore::open(dir_.path(), "w_0123456789abcdef");
  ASSERT_TRUE(reopened.ok());
  auto entries = (*reopened)->all<TemplateEntry>();
  ASSERT_TRUE(entries.ok());
  EXPECT_THAT(*entries, IsEmpty());
}

}  // namespace
}  // namespace quillon
