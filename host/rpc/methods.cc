// The bridge's table of operations. Each entry reads its parameters, calls one core operation
// and writes its result; adding an operation is adding one entry. Parameters are named like
// the record fields: `wsId`, `patientId`, `visitId`, `noteId`, `actor`, ...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/archive/archive.h"
#include "core/workflow/record_check.h"
#include "core/common/ids.h"
#include "core/common/utf8.h"
#include "core/compose/compose.h"
#include "core/compose/samples.h"
#include "core/format/learner.h"
#include "core/format/roles.h"
#include "core/format/template.h"
#include "core/intake/batch.h"
#include "core/intake/note_files.h"
#include "core/measures/extract.h"
#include "core/measures/style.h"
#include "core/output/deliverables.h"
#include "core/output/note_export.h"
#include "core/output/workspace_export.h"
#include "core/records/audit.h"
#include "core/records/search.h"
#include "core/records/summaries.h"
#include "core/text/stats.h"
#include "core/trends/series.h"
#include "core/format/describe.h"
#include "core/workflow/format_records.h"
#include "core/workflow/lists.h"
#include "core/workflow/plan_records.h"
#include "core/workflow/values.h"
#include "core/workflow/workflow.h"
#include "core/workflow/workspaces.h"
#include "host/content/samples.h"
#include "host/rpc/base64.h"
#include "host/rpc/bridge.h"
#include "host/rpc/speech_methods.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

template <typename Record, typename ToJson>
Result<Json> recordList(Result<std::vector<Record>> records, ToJson toJson) {
  if (!records.ok()) return records.error();
  Json out = Json::array();
  for (const Record& record : *records) out.push_back(toJson(record));
  return out;
}

Result<Json> visitResult(Result<Visit> visit) {
  if (!visit.ok()) return visit.error();
  return visitToJson(*visit);
}

Result<Json> auditResult(Result<AuditEntry> entry) {
  if (!entry.ok()) return entry.error();
  return auditEntryToJson(*entry);
}

template <typename Record, typename ToJson>
Result<Json> getRecord(WorkspaceStore& store, std::string_view id, ToJson toJson) {
  QUILLON_TRY(record, store.get<Record>(id));
  if (!record) return notFound("no record " + std::string(id));
  return toJson(*record);
}

Json storedFileWithBytes(const StoredFile& file) {
  Json json = storedFileToJson(file);
  json["blob"] = encodeBase64(file.blob);
  return json;
}

Json damagedToJson(std::string_view store, const std::string& id, const std::string& message) {
  return Json{{"store", std::string(store)}, {"id", id}, {"message", message}};
}

// The note's chain entry by entry and, when that is whole, the rest of what `audit verify`
// checks for the note (checkRecord): the chain's end, and the note against its seal.
Result<Json> checkedChain(WorkspaceStore& store, std::string_view noteId) {
  QUILLON_TRY(entries, listAuditEntries(store, noteId));
  const ChainCheck check = verifyChain(std::move(entries));
  Json out = {{"ok", check.ok}};
  if (!check.ok) {
    out["brokenAt"] = check.brokenAt;
    out["reason"] = check.reason;
    return out;
  }
  auto record = checkRecord(store, noteId);
  if (!record.ok()) {
    // Entries of an id that names no visit: their chain is all there is to check.
    if (record.error().code == ErrorCode::kNotFound) return out;
    return record.error();
  }
  for (const NoteCheck& note : record->notes) {
    if (note.ok) continue;
    out["ok"] = false;
    out["reason"] = note.reason;
    out["changed"] = !note.chainBroken;
  }
  return out;
}

// The PDF and Word readers are prepared once per process and shared by every request.
DocumentLibraries& documentLibraries() {
  static DocumentLibraries libraries;
  return libraries;
}

// Uploaded files arrive as [{name, bytes (Base64)}], for reading notes and learning alike.
Result<std::vector<NoteFile>> uploadedFiles(const Params& p) {
  std::vector<NoteFile> files;
  for (const Json& file : p.array("files")) {
    if (!file.is_object())
      return invalidArgument("parameter \"files\" must be an array of objects");
    const Params fileParams = p.nested(file);
    files.push_back({fileParams.text("name"), fileParams.bytes("bytes")});
  }
  return files;
}

Result<Json> sampleFilesResult(Result<std::vector<SampleFile>> files) {
  if (!files.ok()) return files.error();
  Json out = Json::array();
  for (const SampleFile& file : *files) {
    out.push_back({{"name", file.name}, {"bytes", encodeBase64(file.bytes)}});
  }
  return out;
}

// Writes `bytes` over the file at `path`, made when missing. The open never waits (a named pipe
// would hold it, and the server's stop, until something read the other end), and anything but a
// regular file is refused before its content is touched.
Status writeRegularFile(const fs::path& path, std::string_view bytes) {
  const auto refused = [&path] {
    return invalidArgument(path.string() + ": not a regular file, so it was not written");
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    // A pipe that no one reads refuses a non-blocking writer with ENXIO.
    if (errno == ENXIO) return refused();
    return ioError(path.string() + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return refused();
  }
  bool ok = ::ftruncate(fd, 0) == 0;
  for (size_t written = 0; ok && written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) return ioError(path.string() + ": the file could not be written");
  return {};
}

Result<Json> deliverablesFolder(Bridge& bridge, const Params&) {
  QUILLON_TRY(dir, deliverablesDir(bridge.options().deliverables));
  return Json(dir);
}

Json openedWorkspaceToJson(const OpenedWorkspace& opened) {
  return Json{{"workspace", workspaceToJson(opened.workspace)}, {"created", opened.created}};
}

Error ioFailure(const fs::path& path, const std::error_code& ec) {
  return ioError(path.string() + ": " + ec.message());
}

const std::map<std::string, RpcHandler, std::less<>> kMethods = {
    // --- meta database ---
    {"listWorkspaces",
     [](Bridge& b, const Params&) -> Result<Json> {
       QUILLON_TRY(meta, b.meta());
       return recordList(listWorkspaces(*meta), workspaceToJson);
     }},
    {"damagedWorkspaces",
     [](Bridge& b, const Params&) -> Result<Json> {
       QUILLON_TRY(meta, b.meta());
       std::vector<DamagedWorkspace> damaged;
       if (auto listed = listWorkspaces(*meta, &damaged); !listed.ok()) return listed.error();
       Json out = Json::array();
       for (const DamagedWorkspace& row : damaged) {
         out.push_back(damagedToJson("workspaces", row.id, row.message));
       }
       return out;
     }},
    {"saveWorkspace",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(meta, b.meta());
       QUILLON_TRY(ws, readWorkspace(p.object("workspace")));
       // A workspace listed for the first time gets its records here; once listed, a missing
       // file is reported, never made again.
       if (auto listed = b.workspace(ws.id);
           !listed.ok() && listed.error().code == ErrorCode::kNotFound) {
         QUILLON_TRY(store, WorkspaceStore::open(b.options().dataDir, ws.id));
         store->close();
       }
       if (auto status = saveWorkspace(*meta, ws); !status.ok()) return status.error();
       return workspaceToJson(ws);
     }},
    {"getPref",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(meta, b.meta());
       QUILLON_TRY(value, getPref(*meta, p.text("key")));
       return value ? *value : Json(nullptr);
     }},
    {"setPref",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(meta, b.meta());
       const std::string key = p.text("key");
       if (auto status = setPref(*meta, key, p.value("value")); !status.ok()) return status.error();
       return Json(nullptr);
     }},
    {"openSyntheticWorkspace",
     [](Bridge& b, const Params&) -> Result<Json> {
       QUILLON_TRY(opened, openSyntheticWorkspace(b.options().dataDir));
       return openedWorkspaceToJson(opened);
     }},
    {"openAccountWorkspace",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(opened, openAccountWorkspace(b.options().dataDir, p.text("accountId"),
                                                p.text("email")));
       return openedWorkspaceToJson(opened);
     }},
    {"connectSharedWorkspace",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(opened, connectSharedWorkspace(b.options().dataDir, p.text("name"),
                                                  p.text("postgres")));
       return openedWorkspaceToJson(opened);
     }},
    {"createLocalPracticeWorkspace",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(opened, createLocalPracticeWorkspace(
                               b.options().dataDir, p.text("name"),
                               LocalPracticeOptions{.clinician =
                                                        p.optionalText("clinician").value_or("")}));
       return openedWorkspaceToJson(opened);
     }},
    {"setClinicianName",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(workspace,
                   setClinicianName(b.options().dataDir, p.text("wsId"), p.text("name")));
       return workspaceToJson(workspace);
     }},

    // --- the stores of a workspace ---
    {"all",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(which, storeByName(p.text("store")));
       QUILLON_TRY(rows, store->allJson(which));
       return Json(std::move(rows));
     }},
    {"get",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(which, storeByName(p.text("store")));
       const std::string id = p.text("id");
       switch (which) {
         case Store::kPatients:
           return getRecord<Patient>(*store, id, patientToJson);
         case Store::kVisits:
           return getRecord<Visit>(*store, id, visitToJson);
         case Store::kTemplates:
           return getRecord<TemplateEntry>(*store, id, templateEntryToJson);
         case Store::kAudit:
           return getRecord<AuditEntry>(*store, id, auditEntryToJson);
         case Store::kFiles:
           return getRecord<StoredFile>(*store, id, storedFileWithBytes);
       }
       return invalidArgument("unknown store");
     }},
    {"getVisit",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return visitResult(requireVisit(*store, p.text("visitId")));
     }},
    {"templateInUse",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(tmpl, templateInUse(*store));
       return templateToJson(tmpl);
     }},

    // --- visit workflow ---
    {"searchRecords",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       SearchOptions options;
       options.visitLimit = static_cast<size_t>(p.optionalNumber("visitLimit").value_or(0));
       QUILLON_TRY(found, searchRecords(*store, p.text("query"), options));
       Json out = searchResultsToJson(found);
       // What each visit matched, so that results of one patient can be told apart.
       Json snippets = Json::array();
       for (const std::string& id : found.visitIds) {
         auto visit = store->get<Visit>(id);
         if (!visit.ok() || !visit->has_value()) continue;
         const std::optional<SearchSnippet> snippet = searchSnippet(**visit, found.query);
         if (!snippet) continue;
         snippets.push_back({{"visitId", id},
                             {"before", snippet->before},
                             {"match", snippet->match},
                             {"after", snippet->after},
                             {"inDictation", snippet->inDictation}});
       }
       out["snippets"] = std::move(snippets);
       return out;
     }},
    {"createPatient",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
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
       QUILLON_TRY(tmpl, templateInUse(*store));
       return Json(visitNoteTextWithAddenda(visit, tmpl));
     }},

    // --- audit trail ---
    {"listAuditEntries",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return recordList(listAuditEntries(*store, p.text("noteId")), auditEntryToJson);
     }},
    {"verifyChain",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return checkedChain(*store, p.text("noteId"));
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
       return changeToJson(classifyChange(kind, p.number("earlier"), p.number("later")));
     }},
    {"noteMeasures",
     [](Bridge&, const Params& p) -> Result<Json> {
       std::vector<NoteSection> sections;
       for (const Json& section : p.array("sections")) {
         if (!section.is_object())
           return invalidArgument("parameter \"sections\" must be an array of objects");
         QUILLON_TRY(read, readNoteSection(section));
         sections.push_back(std::move(read));
       }
       Json out = Json::array();
       for (const Measure& m : noteMeasures(sections)) out.push_back(measureToJson(m));
       return out;
     }},

    // --- format learning ---
    {"readNoteFiles",
     [](Bridge&, const Params& p) -> Result<Json> {
       QUILLON_TRY(files, uploadedFiles(p));
       const NoteFilesRead read = readNoteFiles(std::move(files), documentLibraries());
       Json notes = Json::array();
       for (const ExtractedDocument& note : read.notes)
         notes.push_back(extractedDocumentToJson(note));
       return Json{{"notes", std::move(notes)}, {"errors", read.errors}};
     }},
    // Reads the uploads and learns from those that could be read; with none readable the
    // stored format stays as it was and the template comes back null.
    {"learnAndSaveFormat",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(files, uploadedFiles(p));
       const NoteFilesRead read = readNoteFiles(std::move(files), documentLibraries());
       QUILLON_TRY(learned, learnAndSaveFromReadableNotes(*store, read.notes));
       if (!learned)
         return Json{{"template", nullptr}, {"errors", read.errors}, {"considered", Json::array()}};
       const Template& tmpl = *learned;
       // When no section was found the screen lists the lines weighed as headings, so the
       // clinician can see what to change; learning again for the list is cheap and rare.
       Json considered = Json::array();
       const bool noSections = std::all_of(tmpl.learnedFrom.begin(), tmpl.learnedFrom.end(),
                                           [](const SourceNote& s) { return s.sections == 0; });
       if (noSections) {
         std::vector<ConsideredLine> lines;
         learnFormat(read.notes, &lines);
         for (const ConsideredLine& line : lines)
           considered.push_back({{"text", line.text}, {"notes", line.notes}, {"reason", line.reason}});
       }
       return Json{{"template", templateToJson(tmpl)}, {"errors", read.errors},
                   {"considered", std::move(considered)}};
     }},
    {"readTypedDate",
     [](Bridge&, const Params& p) -> Result<Json> {
       const std::optional<std::string> date = readTypedDate(p.text("text"));
       return date ? Json(*date) : Json(nullptr);
     }},
    {"formatView",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(tmpl, templateInUse(*store));
       QUILLON_TRY(view, formatViewInUse(*store));
       QUILLON_TRY(previous, previousFormat(*store));
       Json sections = Json::array();
       for (size_t i = 0; i < tmpl.sections.size() && i < view.repeated.size(); ++i) {
         Json repeated = Json::array();
         for (const RepeatedLineView& line : view.repeated[i]) {
           Json pieces = Json::array();
           for (const LinePiece& piece : line.pieces)
             pieces.push_back({{"text", piece.text}, {"number", piece.number}});
           repeated.push_back({{"pieces", std::move(pieces)}, {"always", line.always}});
         }
         sections.push_back({{"key", tmpl.sections[i].key}, {"repeated", std::move(repeated)}});
       }
       Json abbreviations = Json::array();
       for (const auto& [shortForm, longForm] : view.abbreviations)
         abbreviations.push_back({{"short", shortForm}, {"long", longForm}});
       Json earlier = nullptr;
       if (previous) {
         earlier = {{"learnedFrom", previous->learnedFrom},
                    {"learnedOn", previous->createdAt.empty()
                                      ? std::string()
                                      : formatTimestamp(previous->createdAt, tmpl.dateFormat)}};
       }
       return Json{{"sections", std::move(sections)},
                   {"numberPhrases", view.numberPhrases},
                   {"abbreviations", std::move(abbreviations)},
                   {"doses", view.doses},
                   {"header", view.header},
                   {"previous", std::move(earlier)}};
     }},
    {"usePreviousFormat",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       if (Status s = usePreviousFormat(*store); !s.ok()) return s.error();
       return Json(nullptr);
     }},
    {"sectionLabels",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(tmpl, templateInUse(*store));
       Json out = Json::array();
       for (size_t i = 0; i < tmpl.sections.size(); ++i) {
         const TemplateSection& section = tmpl.sections[i];
         out.push_back({{"key", section.key},
                        {"heading", renderHeading(section, i, tmpl.headingStyle)},
                        {"role", section.role},
                        {"roleLabel", std::string(roleLabel(section.role))}});
       }
       return out;
     }},
    {"loadSampleNotes",
     [](Bridge&, const Params&) -> Result<Json> { return sampleFilesResult(loadSampleNotes()); }},

    // --- note output and deliverable files ---
    {"buildNotePdf",
     [](Bridge& b, const Params& p) -> Result<Json> {
       const std::string wsId = p.text("wsId");
       QUILLON_TRY(ws, b.workspace(wsId));
       QUILLON_TRY(store, b.workspaceStore(wsId));
       QUILLON_TRY(visit, requireVisit(*store, p.text("visitId")));
       QUILLON_TRY(patient, requirePatient(*store, visit.patientId));
       QUILLON_TRY(tmpl, templateInUse(*store));
       QUILLON_TRY(pdf, buildNotePdf(visit, patient, tmpl, ws.kind == WorkspaceKind::kSample));
       Json folder = Json::array();
       // Proposed already made safe, so that saveDeliverable accepts what is proposed here
       // whatever the patient's name holds ("..", "/").
       for (const std::string& part : notePdfFolder(patient, visit))
         folder.push_back(safePathPart(part));
       return Json{{"pdf", encodeBase64(pdf)},
                   {"folder", std::move(folder)},
                   {"fileName", safeFileName(notePdfFileName(patient, visit))}};
     }},
    {"saveDeliverable",
     [](Bridge& b, const Params& p) -> Result<Json> {
       const std::vector<std::string> parts = p.pathList("parts");
       const std::string fileName = p.path("fileName");
       const std::string content =
           p.optionalText("text") ? p.text("text") : p.bytes("contentBase64");
       QUILLON_TRY(path, saveDeliverable(parts, fileName, content, b.options().deliverables));
       return Json(path);
     }},
    {"exportWorkspace",
     [](Bridge& b, const Params& p) -> Result<Json> {
       const std::string wsId = p.text("wsId");
       QUILLON_TRY(ws, b.workspace(wsId));
       QUILLON_TRY(store, b.workspaceStore(wsId));
       std::vector<DamagedRecord> skipped;
       QUILLON_TRY(text, exportWorkspace(*store, ws, &skipped));
       return Json{{"text", text},
                   {"fileName", exportFileName(ws, todayDate())},
                   {"skipped", damagedRecordsToJson(skipped)}};
     }},
    {"deliverablesDir", deliverablesFolder},
    // The native command of the desktop shell, under the name the shell gives it.
    {"deliverables_dir", deliverablesFolder},
    {"revealInFolder",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(path, b.fileScope().check(p.path("path")));
       if (auto status = revealInFolder(path.string(), b.options().reveal); !status.ok()) {
         return status.error();
       }
       return Json(nullptr);
     }},

    // --- granted file operations, inside the file scope ---
    {"createFolder",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(path, b.fileScope().check(p.path("path")));
       std::error_code ec;
       if (p.optionalBoolean("recursive").value_or(false)) {
         fs::create_directories(path, ec);
       } else if (!fs::create_directory(path, ec) && !ec && !fs::is_directory(path)) {
         return ioError(path.string() + ": a file of that name exists");
       }
       if (ec) return ioFailure(path, ec);
       return Json(nullptr);
     }},
    {"pathExists",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(path, b.fileScope().check(p.path("path")));
       std::error_code ec;
       return Json(fs::exists(path, ec));
     }},
    {"writeFile",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(path, b.fileScope().check(p.path("path")));
       if (Status written = writeRegularFile(path, p.bytes("contents")); !written.ok())
         return written.error();
       return Json(nullptr);
     }},

    // --- pure helpers the screens call ---
    {"sampleDictation",
     [](Bridge&, const Params& p) -> Result<Json> {
       const bool followUp = p.optionalBoolean("followUp").value_or(false);
       return Json(std::string(followUp ? kSampleDictationFollowUp : kSampleDictationFirst));
     }},
    {"plainLayout",
     [](Bridge&, const Params&) -> Result<Json> { return templateToJson(plainLayout()); }},
    {"renderMeasure",
     [](Bridge&, const Params& p) -> Result<Json> {
       QUILLON_TRY(measure, readMeasure(p.object("measure")));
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
       for (const std::string& date : p.textList("dates")) out.push_back(formatDate(date, format));
       return out;
     }},
    {"formatTimestamps",
     [](Bridge&, const Params& p) -> Result<Json> {
       const std::string format = p.text("dateFormat");
       Json out = Json::array();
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
    {"wordCount",
     [](Bridge&, const Params& p) -> Result<Json> { return Json(wordCount(p.text("text"))); }},

    // --- archive import ---
    {"loadSampleArchive",
     [](Bridge&, const Params&) -> Result<Json> { return sampleFilesResult(loadSampleArchive()); }},
    {"startArchiveRead",
     [](Bridge& b, const Params&) -> Result<Json> {
       return Json{{"readId", b.archiveReads().open()},
                   {"largestFile", kMaxNoteFileBytes},
                   {"tooLarge", tooLargeNoteFile().message}};
     }},
    // `path` is the file's place in the folder the user chose, kept as a label only: the bytes
    // come with the request and nothing is read from disk. With a `readId` the notes stay in
    // the program for groupArchive and only the errors come back.
    {"readArchiveFiles",
     [](Bridge& b, const Params& p) -> Result<Json> {
       std::vector<ArchiveFile> files;
       for (const Json& file : p.array("files")) {
         if (!file.is_object())
           return invalidArgument("parameter \"files\" must be an array of objects");
         const Params fileParams = p.nested(file);
         const std::string name = fileParams.text("name");
         files.push_back({fileParams.optionalText("path").value_or(name), std::nullopt,
                          fileParams.bytes("bytes")});
       }
       ArchiveRead read = readArchiveFiles(files, documentLibraries());
       if (const auto readId = p.optionalText("readId")) {
         const auto batch = static_cast<size_t>(p.optionalNumber("batch").value_or(0));
         if (Status kept = b.archiveReads().keep(*readId, batch, std::move(read.parsed)); !kept.ok())
           return kept.error();
         read.parsed.clear();
       }
       return archiveReadToJson(read);
     }},
    // The folder comes from the window's own dialog, never from the page: the page gets a read
    // bound to it and asks for files by their place in its list.
    {"chooseArchiveFolder",
     [](Bridge& b, const Params&) -> Result<Json> {
       if (!b.options().chooseFolder) {
         return invalidArgument("This window has no folder dialog of its own; choose the folder in the page.");
       }
       const std::optional<fs::path> chosen = b.options().chooseFolder();
       if (!chosen) return Json(nullptr);
       QUILLON_TRY(folder, b.fileScope().checkChosenFolder(chosen->string()));
       ArchiveSelection selection = collectArchiveFiles({folder});
       Json answer{{"folder", sanitizeUtf8(chosen->filename().string())},
                   {"files", selection.files.size()},
                   {"errors", selection.errors}};
       if (selection.files.size() > ArchiveReads::kMaxNotes) {
         return invalidArgument("An archive can be read " + std::to_string(ArchiveReads::kMaxNotes) +
                                " notes at a time. Choose a smaller folder.");
       }
       if (!selection.files.empty()) {
         answer["readId"] = b.archiveReads().openFolder(folder, std::move(selection.files));
       }
       return answer;
     }},
    {"readArchiveFolder",
     [](Bridge& b, const Params& p) -> Result<Json> {
       const std::string readId = p.text("readId");
       const auto first = static_cast<size_t>(p.number("first"));
       QUILLON_TRY(slice, b.archiveReads().folderFiles(readId, first, static_cast<size_t>(p.number("count"))));
       // Listed files are judged again as they are read: the folder may have changed since.
       // Each is held open from its check to its read, and read through that open file.
       std::vector<std::string> refused;
       std::vector<ArchiveFile> files;
       std::vector<OpenedFile> opened;
       opened.reserve(slice.files.size());
       for (ArchiveFile& file : slice.files) {
         auto open = b.fileScope().openWithin(file.source->string(), slice.folder);
         if (!open.ok()) {
           refused.push_back(file.path + ": " + open.error().message);
           continue;
         }
         opened.push_back(std::move(*open));
         file.source = opened.back().readPath();
         files.push_back(std::move(file));
       }
       ArchiveRead read = readArchiveFiles(files, documentLibraries());
       // Batches are taken in the order of their keys: the first file's place keeps the list's order.
       if (Status kept = b.archiveReads().keep(readId, first, std::move(read.parsed)); !kept.ok())
         return kept.error();
       refused.insert(refused.end(), read.errors.begin(), read.errors.end());
       return Json{{"errors", refused}};
     }},
    {"groupArchive",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       const auto readId = p.optionalText("readId");
       std::vector<ParsedNote> notes;
       if (readId) {
         QUILLON_TRY(kept, b.archiveReads().take(*readId));
         notes = std::move(kept);
       } else {
         for (const Json& note : p.array("notes")) {
           QUILLON_TRY(parsed, parsedNoteFromJson(note));
           notes.push_back(std::move(parsed));
         }
       }
       QUILLON_TRY(grouping, groupArchive(*store, std::move(notes)));
       if (!readId) return archiveGroupingToJson(grouping);
       // The groups stay here for importGroup; the page gets what it shows, without the notes'
       // texts, which are most of an archive's size.
       if (Status kept = b.archiveReads().keepGroups(*readId, grouping.groups); !kept.ok())
         return kept.error();
       const auto brief = [](ParsedNote& note) {
         note.text.clear();
         note.bodyKey.clear();
       };
       for (ImportGroup& group : grouping.groups)
         std::for_each(group.notes.begin(), group.notes.end(), brief);
       std::for_each(grouping.unmatched.begin(), grouping.unmatched.end(), brief);
       return archiveGroupingToJson(grouping);
     }},
    {"importGroup",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       const auto readId = p.optionalText("readId");
       QUILLON_TRY(group, readId ? b.archiveReads().group(*readId, p.text("groupKey"))
                                 : importGroupFromJson(p.object("group")));
       QUILLON_TRY(outcome, importGroup(*store, group, p.text("choice"), p.text("actor"),
                                        p.optionalTextList("leaveOut")));
       return Json{{"patient", patientToJson(outcome.patient)}, {"added", outcome.added}};
     }},
};

const std::map<std::string, RpcTextHandler, std::less<>> kTextMethods = {
    {"workspaceLists",
     [](Bridge& b, const Params& p, std::string& out) -> Status {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return writeWorkspaceLists(*store, out);
     }},
};

}  // namespace

const std::map<std::string, RpcHandler, std::less<>>& rpcMethods() {
  // Transcription's operations keep a table of their own (speech_methods.cc).
  static const auto methods = [] {
    auto all = kMethods;
    for (const auto& [name, handler] : speechRpcMethods()) all.emplace(name, handler);
    return all;
  }();
  return methods;
}
const std::map<std::string, RpcTextHandler, std::less<>>& rpcTextMethods() { return kTextMethods; }

}  // namespace quillon
