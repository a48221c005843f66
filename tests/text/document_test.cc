#include "core/text/document.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/json.h"

namespace quillon {
namespace {

// The bridge answers with the Json tree and `quillon extract` streams the text; both must write
// the same bytes, escapes and all.
TEST(ExtractedDocumentJson, TreeAndStreamWriteTheSameBytes) {
  const ExtractedDocument document{"note \"1\".pdf",
                                   DocumentKind::kPdf,
                                   {{"PLAN", LineHint::kHeading},
                                    {"Heat\tand ice", LineHint::kList},
                                    {""},
                                    {"Pain 4/10 \xE2\x80\x94 better \\ ok", LineHint::kBold},
                                    {"\x01 control"}}};
  std::string streamed;
  appendExtractedDocumentJson(streamed, document);
  EXPECT_EQ(streamed, toJson(extractedDocumentToJson(document)));
  EXPECT_EQ(streamed.substr(0, 48), R"({"name":"note \"1\".pdf","kind":"pdf","lines":[{)");

  std::string empty;
  appendExtractedDocumentJson(empty, ExtractedDocument{"a.txt", DocumentKind::kText, {}});
  EXPECT_EQ(empty, R"({"name":"a.txt","kind":"text","lines":[]})");
  EXPECT_EQ(empty,
            toJson(extractedDocumentToJson(ExtractedDocument{"a.txt", DocumentKind::kText, {}})));
}

}  // namespace
}  // namespace quillon
