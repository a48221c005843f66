// The bridge's operations of importing an archive of past notes: reading files sent by the
// page or from a folder chosen in the window's own dialog, grouping them by patient and
// bringing a group in.
#include "host/rpc/method_tables.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include "core/archive/archive.h"
#include "core/common/utf8.h"
#include "core/intake/batch.h"
#include "host/content/samples.h"
#include "host/rpc/archive_reads.h"

namespace quillon {
namespace {

using namespace rpc_internal;

namespace fs = std::filesystem;

RpcMethodTable makeArchiveTable() {
  return {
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
}

}  // namespace

const RpcMethodTable& archiveRpcMethods() {
  static const RpcMethodTable table = makeArchiveTable();
  return table;
}

}  // namespace quillon
