// The pure helpers the screens call: the core's rules of measures, dates, note text and
// lengths, so that no screen repeats them.
#include "host/rpc/method_tables.h"

#include <string_view>
#include "core/common/dates.h"
#include "core/compose/compose.h"
#include "core/compose/samples.h"
#include "core/format/template.h"
#include "core/intake/note_files.h"
#include "core/measures/extract.h"
#include "core/measures/style.h"
#include "core/text/stats.h"

namespace quillon {
namespace {

using namespace rpc_internal;

// No handler here uses its Bridge; the parameter is there because each table entry must have the
// RpcHandler signature. The answers therefore depend on the parameters alone, except for "today",
// which asks for the current date.
RpcMethodTable makeHelperTable() {
  return {
    // --- pure helpers the screens call ---
    {"sampleDictation",
     [](Bridge&, const Params& p) -> Result<Json> {
       // A call without followUp gets the sample of a first dictation.
       const bool followUp = p.optionalBoolean("followUp").value_or(false);
       return Json(std::string(followUp ? kSampleDictationFollowUp : kSampleDictationFirst));
     }},
    {"plainLayout",
     [](Bridge&, const Params&) -> Result<Json> { return templateToJson(plainLayout()); }},
    {"renderMeasure",
     [](Bridge&, const Params& p) -> Result<Json> {
       QUILLON_TRY(measure, readMeasure(p.object("measure")));
       // The default style applies only when style is absent. A style that is given but can't be
       // parsed fails the call, so a caller learns of it instead of seeing the measure in a style
       // it didn't ask for.
       if (const Json* style = p.optionalObject("style")) {
         QUILLON_TRY(parsed, measureStyleFromJson(*style));
         return Json(renderMeasure(measure, parsed));
       }
       return Json(renderMeasure(measure, defaultMeasureStyle()));
     }},
    {"displayValue",
     [](Bridge&, const Params& p) -> Result<Json> {
       QUILLON_TRY(measure, readMeasure(p.object("measure")));
       return Json(displayValue(measure));
     }},
    {"formatDate",
     [](Bridge&, const Params& p) -> Result<Json> {
       return Json(formatDate(p.text("date"), p.text("dateFormat")));
     }},
    {"formatDates",
     [](Bridge&, const Params& p) -> Result<Json> {
       const std::string format = p.text("dateFormat");
       Json out = Json::array();
       // One result per date, in the order given, so the caller can match them up by index: three
       // dates give three strings, and an empty list gives [].
       for (const std::string& date : p.textList("dates")) out.push_back(formatDate(date, format));
       return out;
     }},
    {"formatTimestamps",
     [](Bridge&, const Params& p) -> Result<Json> {
       const std::string format = p.text("dateFormat");
       Json out = Json::array();
       // Keeps the order and number of the timestamps, like formatDates.
       for (const std::string& ts : p.textList("timestamps")) {
         out.push_back(formatTimestamp(ts, format));
       }
       return out;
     }},
    {"today", [](Bridge&, const Params&) -> Result<Json> { return Json(todayDate()); }},
    {"renderNoteText",
     [](Bridge&, const Params& p) -> Result<Json> {
       std::vector<NoteTextSection> sections;
       for (const Json& section : p.array("sections")) {
         sections.push_back({section["heading"].get_ref<const std::string&>(),
                             section["body"].get_ref<const std::string&>()});
       }
       return Json(renderNoteText(p.textList("header"), sections, p.textList("signoff"),
                                  p.boolean("inlineHeadings")));
     }},
    {"sectionLength",
     [](Bridge&, const Params& p) -> Result<Json> {
       const size_t words = wordCount(p.text("text"));
       // The cast drops a fraction: 120.9 typical words are compared as 120. The count goes back
       // with the verdict, so both rest on the same wordCount.
       const auto typical = static_cast<int>(p.number("typicalWords"));
       return Json{{"words", words}, {"longerThanUsual", isLongerThanUsual(words, typical)}};
     }},
    {"noteFileTypes",
     [](Bridge&, const Params&) -> Result<Json> {
       Json out = Json::array();
       // The extensions are string views over constants; each is copied into a string of its own
       // for the Json array.
       for (std::string_view extension : kNoteFileExtensions) out.push_back(std::string(extension));
       return out;
     }},
    {"wordCount",
     [](Bridge&, const Params& p) -> Result<Json> { return Json(wordCount(p.text("text"))); }},
  };
}

}  // namespace

const RpcMethodTable& helperRpcMethods() {
  // Built on the first call and kept until the process ends, so the reference stays valid for
  // callers. C++ runs this initialisation once even when several threads arrive together.
  static const RpcMethodTable table = makeHelperTable();
  return table;
}

}  // namespace quillon
