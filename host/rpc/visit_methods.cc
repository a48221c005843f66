// The bridge's operations of a visit's life: search, patients, the note from dictation to
// its seal, addenda, the record of actions, the values across visits and the plan.
#include "host/rpc/method_tables.h"

#include "core/compose/fidelity.h"
#include "core/measures/extract.h"
#include "core/records/search.h"
#include "core/trends/series.h"
#include "core/workflow/plan_records.h"
#include "core/workflow/record_check.h"
#include "core/workflow/values.h"
#include "core/workflow/workflow.h"

namespace quillon {
namespace {

using namespace rpc_internal;

// Builds the table that pairs method names with captureless handlers, so nothing is kept here
// between calls. A handler reads its parameters by name, calls one or more core functions and
// turns the outcome into JSON. Except for classifyChange and noteMeasures, which work only on what
// the call carries, every handler first gets the store of the workspace named by wsId and hands it
// on. An error at any QUILLON_TRY step ends the handler there, so the order of those steps decides
// which error the caller sees and what has already been done.
RpcMethodTable makeVisitTable() {
  return {
    // --- visit workflow ---
    {"searchRecords",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       SearchOptions options;
       // An absent visitLimit reaches the search as 0, the same as a caller sending 0.
       options.visitLimit = static_cast<size_t>(p.optionalNumber("visitLimit").value_or(0));
       return searchRecordsToJson(*store, p.text("query"), options);
     }},
    {"createPatient",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       // The source is read before the patient is created, so text that readPatientSource refuses
       // ends the call with nothing created. Leaving it out counts as "created".
       QUILLON_TRY(source, readPatientSource(p.optionalText("source").value_or("created")));
       QUILLON_TRY(patient, createPatient(*store, p.text("name"), p.optionalText("dob"), source));
       return patientToJson(patient);
     }},
    {"createVisit",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return visitResult(
           createVisit(*store, p.text("patientId"), p.text("actor"), p.optionalText("date")));
     }},
    {"writeNote",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       // basedOn is handed on as an optional, so a caller that leaves it out stays distinct from
       // one that sends empty text; it is for writeNote to judge, not this handler.
       return visitResult(
           writeNote(*store, p.text("visitId"), p.text("dictation"), p.text("actor"),
                     p.optionalText("basedOn")));
     }},
    {"editSection",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return visitResult(editSection(*store, p.text("visitId"), p.text("sectionKey"),
                                      p.text("body"), p.text("actor"), p.optionalText("basedOn")));
     }},
    {"finalizeVisit",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return visitResult(finalizeVisit(*store, p.text("visitId"), p.text("actor"), p.optionalText("basedOn")));
     }},
    {"checkValueFidelity",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(report, visitValueFidelity(*store, p.text("visitId")));
       return fidelityReportToJson(report);
     }},
    {"attachRecording",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       // Only the media type and the length have fallbacks here: without them the recording is
       // attached with an empty type and 0 seconds. The initializer is positional, so its order
       // must match the fields of Recording.
       Recording recording{p.bytes("audio"), p.optionalText("mediaType").value_or(""),
                           p.optionalNumber("seconds").value_or(0)};
       return visitResult(attachRecording(*store, p.text("visitId"), recording, p.text("actor")));
     }},
    {"setDateOfService",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return visitResult(
           setDateOfService(*store, p.text("visitId"), p.text("date"), p.text("actor"),
                            p.optionalText("basedOn")));
     }},
    {"recordTranscribed",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return auditResult(
           recordTranscribed(*store, p.text("visitId"), p.text("transcript"), p.text("actor")));
     }},
    {"recordExported",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       const std::string destination = p.text("destination");
       // This check must stay ahead of the choice below, which takes everything other than
       // "documents" as a download. The match is exact: "Documents" or an empty text is refused
       // and nothing is recorded.
       if (destination != "documents" && destination != "download") {
         return invalidArgument("parameter \"destination\" must be \"documents\" or \"download\"");
       }
       return auditResult(recordExported(*store, p.text("visitId"),
                                         destination == "documents"
                                             ? ExportDestination::kDocuments
                                             : ExportDestination::kDownload,
                                         p.text("actor")));
     }},
    {"recordCopied",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return auditResult(recordCopied(*store, p.text("visitId"), p.text("actor")));
     }},
    {"addAddendum",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return visitResult(addAddendum(*store, p.text("visitId"), p.text("text"), p.text("actor")));
     }},
    {"visitNoteText",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(visit, requireVisit(*store, p.text("visitId")));
       // The template is asked of the store, not of the visit, so the text is laid out with the
       // one in use at the time of this call.
       QUILLON_TRY(tmpl, templateInUse(*store));
       // The reply is a bare JSON string, not an object with a field.
       return Json(visitNoteTextWithAddenda(visit, tmpl));
     }},

    // --- audit trail ---
    {"listAuditEntries",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       // The audit methods take noteId where the visit methods take visitId, so a caller must send
       // that name.
       return recordList(listAuditEntries(*store, p.text("noteId")), auditEntryToJson);
     }},
    {"verifyChain",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return checkNoteToJson(*store, p.text("noteId"));
     }},

    // --- trends and plans ---
    {"draftPlan",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return visitResult(draftPlan(*store, p.text("visitId"), p.text("actor")));
     }},
    {"savePlan",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       // The text and the approval travel in one call, so savePlan gets the flag together with the
       // very text it applies to.
       return visitResult(savePlan(*store, p.text("visitId"), p.text("text"), p.boolean("approve"),
                                   p.text("actor")));
     }},
    {"buildSeries",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return recordList(patientSeries(*store, p.text("patientId")), measureSeriesToJson);
     }},
    {"patientTrend",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return recordList(patientTrend(*store, p.text("patientId")), trendRowToJson);
     }},
    {"visitSeries",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(values, visitValues(*store, p.text("visitId")));
       return visitValuesToJson(values);
     }},
    // A kind this build does not know is judged as stored values of it are: never better or
    // worse, only changed.
    {"classifyChange",
     [](Bridge&, const Params& p) -> Result<Json> {
       const MeasureKind kind =
           enumFromText(kMeasureKindTexts, p.text("kind")).value_or(MeasureKind::kOther);
       // Both values are plain numbers, so swapping them would still compile but compare the
       // visits backwards: the earlier one goes first.
       return changeToJson(classifyChange(kind, p.number("earlier"), p.number("later")));
     }},
    {"noteMeasures",
     [](Bridge&, const Params& p) -> Result<Json> {
       std::vector<NoteSection> sections;
       for (const Json& section : p.array("sections")) {
         // One bad element fails the whole call: with an object, a string and an object, the loop
         // stops at the string and the section already read is dropped, so no partial list of
         // measures is returned.
         if (!section.is_object())
           return invalidArgument("parameter \"sections\" must be an array of objects");
         QUILLON_TRY(read, readNoteSection(section));
         sections.push_back(std::move(read));
       }
       // Starting from an explicit array makes a note without measures answer [], where a default
       // Json would be null.
       Json out = Json::array();
       // The measures are taken once over all the sections, in the order they were sent, rather
       // than section by section inside the loop above.
       for (const Measure& m : noteMeasures(sections)) out.push_back(measureToJson(m));
       return out;
     }},
  };
}

}  // namespace

const RpcMethodTable& visitRpcMethods() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The language makes this initialization safe when several threads arrive at once.
  static const RpcMethodTable table = makeVisitTable();
  return table;
}

}  // namespace quillon
