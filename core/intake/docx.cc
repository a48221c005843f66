/*
 * Turns the bytes of a Word archive into a list of text lines, each optionally hinted as heading,
 * list item or bold. docxLines unpacks the body, the styles and the numbering against one shared
 * byte allowance and counts their elements before parsing. Styles and numbering ids are loaded
 * first, because the walk over the body looks both up for its paragraphs. That walk recurses from
 * blocks through tables and paragraphs down to runs, appending to one line list and sharing one
 * halt flag that makes its levels return when a limit is hit. Elements and attributes are matched
 * without their namespace prefix.
 */
#include <zip.h>

#include <pugixml.hpp>

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/intake/extract.h"
#include "core/intake/internal/read_budget.h"
#include "core/intake/internal/text_util.h"

namespace quillon {

using intake_internal::emitPieces;
using intake_internal::ReadBudget;
using intake_internal::stoppedRead;
using intake_internal::replaceNoBreakSpaces;

namespace {

constexpr const char* kDamaged =
    "The file is not a readable Word (.docx) document (it may be damaged or incomplete).";
constexpr const char* kPastBudget =
    "The Word file needs more time or memory to read than any note does; it was not read.";

// One refusal for unpacked bytes, elements, text, time and memory, so the caller gets the same
// message whichever ran out.
Error pastBudget() { return invalidArgument(kPastBudget); }
// Elements nested deeper than this are ignored; real documents stay far below it, and it keeps
// a hostile file from exhausting the stack of the recursive walk.
constexpr int kMaxDepth = 200;

// zip_discard frees the archive without writing anything back, and unlike zip_close it has no
// failure to report, which suits a destructor.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Reads one member of the archive, or nothing when it is absent. `budget` is what may still be
// decompressed; the declared size is checked before inflating and the real size while reading,
// since a crafted archive can declare less than it holds.
Result<std::optional<std::string>> readMember(zip_t* archive, const char* name, size_t& budget) {
  // The lookup ignores case, so "Word/Document.xml" is found too. Absence is a success with an
  // empty optional; the caller decides which parts are required.
  const zip_int64_t index = zip_name_locate(archive, name, ZIP_FL_NOCASE);
  if (index < 0) return std::optional<std::string>();
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
    return invalidArgument(kDamaged);
  }
  // The size field means something only when its valid bit is set; without it the check in the
  // read loop is the sole limit.
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > budget) return pastBudget();
  std::unique_ptr<zip_file_t, ZipFileCloser> file(
      zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) return invalidArgument(kDamaged);
  std::string data;
  // The reservation cannot exceed the budget, since a larger declared size was refused above.
  if (stat.valid & ZIP_STAT_SIZE) data.reserve(static_cast<size_t>(stat.size));
  char chunk[64 * 1024];
  while (true) {
    const zip_int64_t read = zip_fread(file.get(), chunk, sizeof chunk);
    if (read < 0) return invalidArgument(kDamaged);
    if (read == 0) break;
    // data.size() never passes budget, so the subtraction cannot wrap. With a budget of 100 and 90
    // bytes held, a chunk of 10 still fits and one of 11 is refused.
    if (static_cast<size_t>(read) > budget - data.size()) return pastBudget();
    data.append(chunk, static_cast<size_t>(read));
  }
  // Charges the real size, not the declared one, and only on success; the next member gets what is
  // left.
  budget -= data.size();
  return std::optional<std::string>(std::move(data));
}

// "w:p" gives "p", and a name without a prefix is returned whole. The view points into the
// argument, so it lives only as long as the parsed document.
std::string_view localName(const char* qualified) {
  std::string_view name(qualified);
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Returns the first match, or a null attribute, which tests false and whose value() is an empty
// string; callers rely on that to read optional settings without checking.
pugi::xml_attribute attribute(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_attribute a : node.attributes()) {
    if (localName(a.name()) == local) return a;
  }
  return {};
}

// A null node has no children or attributes, so calls can be nested: if "pPr" is missing, looking
// for "pStyle" inside it just gives another null node.
pugi::xml_node child(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && localName(c.name()) == local) return c;
  }
  return {};
}

// A toggle property such as <w:b/>: on unless its value says off.
std::optional<bool> toggle(pugi::xml_node properties, std::string_view local) {
  const pugi::xml_node node = child(properties, local);
  // Absent is kept apart from off: nullopt sends the caller on to the next source of the setting,
  // while an explicit "0" settles it as not bold.
  if (!node) return std::nullopt;
  const pugi::xml_attribute value = attribute(node, "val");
  if (!value) return true;
  const std::string_view v = value.value();
  return !(v == "0" || v == "false" || v == "off" || v == "none");
}

// An id of "0" is returned like any other. It has to reach paragraph(), where it overrides the
// numbering of the style and means no list.
std::optional<std::string> directNumberingId(pugi::xml_node paragraph_properties) {
  const pugi::xml_node numbering = child(paragraph_properties, "numPr");
  if (!numbering) return std::nullopt;
  const pugi::xml_attribute id = attribute(child(numbering, "numId"), "val");
  if (!id) return std::nullopt;
  return std::string(id.value());
}

// Levels count from zero, so 0 is heading level 1. Callers accept 0 to 5 and must check the range
// themselves.
std::optional<int> outlineLevel(pugi::xml_node paragraph_properties) {
  const pugi::xml_attribute level = attribute(child(paragraph_properties, "outlineLvl"), "val");
  if (!level) return std::nullopt;
  return level.as_int(9);
}

// An empty optional means the style is silent on that point and the style it is based on is asked;
// an empty based_on ends the chain.
struct Style {
  std::string name;  // lower case
  std::string based_on;
  std::optional<int> outline_level;
  std::optional<std::string> numbering_id;
  std::optional<bool> bold;
};

// Answers what a style id implies, following inheritance. load() must run before the lookups;
// without a styles part the object stays empty and they answer 0 or nullopt.
class Styles {
 public:
  void load(pugi::xml_node root) {
    for (pugi::xml_node node : root.children()) {
      const std::string_view kind = localName(node.name());
      // The document-wide default is kept apart from the styles because run() asks it last, after
      // the run, its character style and the paragraph style.
      if (kind == "docDefaults") {
        default_bold_ = toggle(child(child(node, "rPrDefault"), "rPr"), "b");
        continue;
      }
      if (kind != "style") continue;
      Style style;
      std::string name = attribute(child(node, "name"), "val").value();
      // headingLevel() compares with lower-case "heading ". The cast to unsigned char is needed
      // because tolower is undefined for negative values.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      style.name = std::move(name);
      style.based_on = attribute(child(node, "basedOn"), "val").value();
      const pugi::xml_node paragraph = child(node, "pPr");
      style.outline_level = outlineLevel(paragraph);
      style.numbering_id = directNumberingId(paragraph);
      style.bold = toggle(child(node, "rPr"), "b");
      const std::string id = attribute(node, "styleId").value();
      const std::string_view type = attribute(node, "type").value();
      // This style stands in for paragraphs that name none.
      if (type == "paragraph" && std::string_view(attribute(node, "default").value()) == "1") {
        default_paragraph_ = id;
      }
      // A repeated id replaces the earlier style. A style without an id lands under the empty key,
      // which walk() does not visit.
      styles_[id] = std::move(style);
    }
  }

  const std::string& defaultParagraphStyle() const { return default_paragraph_; }

  // Heading level 1–6 from the style or the styles it is based on, or 0.
  int headingLevel(const std::string& id) const {
    int found = 0;
    walk(id, [&](const Style& style) {
      // The name is tried before the outline level. "heading 2" has 9 characters and gives 2;
      // "heading 10" has 10, so it falls through to the outline level.
      if (style.name.size() == 9 && style.name.starts_with("heading ") && style.name[8] >= '1' &&
          style.name[8] <= '6') {
        found = style.name[8] - '0';
        return true;
      }
      // An outline level outside 0 to 5 also ends the walk, with 0, so a style can opt out of the
      // heading level of its base.
      if (style.outline_level) {
        if (*style.outline_level >= 0 && *style.outline_level < 6) found = *style.outline_level + 1;
        return true;
      }
      return false;
    });
    return found;
  }

  // The nearest style that mentions numbering wins. An id of "0" counts as a mention, so a style
  // can switch off the numbering it would inherit.
  std::optional<std::string> numberingId(const std::string& id) const {
    std::optional<std::string> found;
    walk(id, [&](const Style& style) {
      found = style.numbering_id;
      return found.has_value();
    });
    return found;
  }

  // An explicit false ends the search as well: a style with bold off, based on a bold one, gives
  // false, not true.
  std::optional<bool> bold(const std::string& id) const {
    std::optional<bool> found;
    walk(id, [&](const Style& style) {
      found = style.bold;
      return found.has_value();
    });
    return found;
  }

  std::optional<bool> defaultBold() const { return default_bold_; }

 private:
  // Visits the style and then the styles it is based on until `visit` returns true. A loop of
  // basedOn references ends the walk.
  template <typename Visit>
  void walk(const std::string& id, Visit visit) const {
    // Two styles based on each other would alternate for ever; 32 steps cut that off, and
    // ancestors beyond the 32nd style are not consulted. An unknown id ends the walk too.
    std::string current = id;
    for (int step = 0; step < 32 && !current.empty(); ++step) {
      const auto found = styles_.find(current);
      if (found == styles_.end()) return;
      if (visit(found->second)) return;
      current = found->second.based_on;
    }
  }

  std::unordered_map<std::string, Style> styles_;
  std::string default_paragraph_;
  std::optional<bool> default_bold_;
};

// Walks the body once and collects its lines. It keeps references to the styles and the budget,
// which must outlive it, and read() moves the lines out without resetting the counters, so each
// document needs its own reader.
class DocumentReader {
 public:
  DocumentReader(const Styles& styles, std::unordered_set<std::string> numbering_ids,
                 ReadBudget& budget, size_t max_text_bytes)
      : styles_(styles),
        numbering_ids_(std::move(numbering_ids)),
        budget_(budget),
        max_text_bytes_(max_text_bytes) {}

  // The lines, or nothing when the budget ran out on the way (`budget.spent()` then says why,
  // or the text grew past its limit: `overText()`).
  std::optional<std::vector<ExtractedLine>> read(pugi::xml_node body) {
    blocks(body, 0);
    // The text limit is tested again because the last addText() may pass it with no proceed()
    // after it. Lines gathered so far are dropped, so a cut-off document is not taken for a whole
    // one.
    if (halted_ || overText()) return std::nullopt;
    return std::move(lines_);
  }

  bool overText() const { return text_bytes_ > max_text_bytes_; }
  size_t textBytes() const { return text_bytes_; }

 private:
  // all_bold starts true, so it means something only together with visible; otherwise an empty
  // paragraph would count as bold.
  struct Text {
    std::string text;
    bool visible = false;   // some character other than white space
    bool all_bold = true;   // every visible character is bold
  };

  // Counts one visited element and says whether to go on: the clock, the memory and the stop
  // flag are looked at every few thousand elements, the text on every call.
  bool proceed() {
    // The flag is never cleared, so after a halt the loops further up the recursion stop at their
    // next call too.
    if (halted_) return false;
    if (overText() || (++visited_ % 4096 == 0 && budget_.check() != ReadBudget::Spent::kNone)) {
      halted_ = true;
    }
    return !halted_;
  }

  // The count runs over the whole document, not one paragraph. All text from runs must come
  // through here, or the limit would miss it.
  void addText(Text& text, std::string_view piece) {
    text_bytes_ += piece.size();
    text.text.append(piece);
  }

  void blocks(pugi::xml_node parent, int depth) {
    if (depth > kMaxDepth) return;
    for (pugi::xml_node node : parent.children()) {
      if (!proceed()) return;
      if (node.type() != pugi::node_element) continue;
      const std::string_view name = localName(node.name());
      if (name == "p") paragraph(node);
      else if (name == "tbl") table(node, depth + 1);
      else if (name == "sdt") blocks(child(node, "sdtContent"), depth + 1);
      else if (name == "customXml" || name == "ins" || name == "moveTo") blocks(node, depth + 1);
    }
  }

  void paragraph(pugi::xml_node node) {
    const pugi::xml_node properties = child(node, "pPr");
    std::string style = attribute(child(properties, "pStyle"), "val").value();
    if (style.empty()) style = styles_.defaultParagraphStyle();
    Text text;
    // Only the style's boldness is passed down; a run can still override it.
    const std::optional<bool> paragraph_bold = styles_.bold(style);
    inline_content(node, paragraph_bold, text, 0);
    replaceNoBreakSpaces(text.text);

    int level = styles_.headingLevel(style);
    // A direct level beats the style: style level 2 with direct outline level 0 gives 1. A direct
    // 9 is out of range and leaves the 2.
    if (const auto direct = outlineLevel(properties); direct && *direct >= 0 && *direct < 6) {
      level = *direct + 1;
    }
    std::optional<std::string> numbering = directNumberingId(properties);
    // The style is asked only if the paragraph has no id of its own. With "3" in the style and "0"
    // on the paragraph, the result is "0" and the paragraph is not listed.
    if (!numbering) numbering = styles_.numberingId(style);
    const bool listed = numbering && *numbering != "0" && numbering_ids_.count(*numbering) > 0;

    std::optional<LineHint> hint;
    // The order decides overlaps: a numbered heading stays a heading, and a bold list item stays a
    // list item.
    if (level > 0) hint = LineHint::kHeading;
    else if (listed) hint = LineHint::kList;
    else if (text.visible && text.all_bold) hint = LineHint::kBold;
    emitPieces(text.text, hint, lines_);
    // A blank paragraph leaves an empty line without a hint, so the gap it makes between blocks is
    // kept; blank headings and list items add none here.
    if (!hint.has_value() || hint == LineHint::kBold) {
      if (isJsBlank(text.text)) lines_.push_back({"", std::nullopt});
    }
  }

  void table(pugi::xml_node node, int depth) {
    if (depth > kMaxDepth) return;
    for (pugi::xml_node row : node.children()) {
      if (!proceed()) return;
      const std::string_view name = localName(row.name());
      if (name == "tr") {
        std::string line;
        // line and first are passed by reference so that cells wrapped in an "sdt" join the same
        // row and get the same separators as their neighbours.
        bool first = true;
        cells(row, line, first, depth + 1);
        emitPieces(line, std::nullopt, lines_);
      } else if (name == "sdt") {
        table(child(row, "sdtContent"), depth + 1);
      }
    }
  }

  void cells(pugi::xml_node row, std::string& line, bool& first, int depth) {
    if (depth > kMaxDepth) return;
    for (pugi::xml_node cell : row.children()) {
      if (!proceed()) return;
      const std::string_view name = localName(cell.name());
      if (name == "sdt") {
        cells(child(cell, "sdtContent"), line, first, depth + 1);
        continue;
      }
      if (name != "tc") continue;
      // A vertically merged cell continues the one above; it has no text of its own.
      const pugi::xml_node merge = child(child(cell, "tcPr"), "vMerge");
      // The continuation is skipped before the separator is written, so a row of "A", a merged
      // cell and "C" reads "A", four spaces, "C".
      if (merge && std::string_view(attribute(merge, "val").value()) != "restart") continue;
      // An empty cell still gets its separator: "A", an empty cell and "C" come out with eight
      // spaces between the letters.
      if (!first) line.append("    ");
      first = false;
      line.append(cellText(cell, depth + 1));
    }
  }

  // The paragraphs of a cell run together on the row's line; a space keeps their words apart.
  std::string cellText(pugi::xml_node cell, int depth) {
    std::string out;
    if (depth > kMaxDepth) return out;
    const auto add = [&out](const std::string& piece) {
      // Blank pieces are dropped before the space is added, so "BP", an empty paragraph and
      // "120/80" give "BP 120/80" with a single space.
      if (isJsBlank(piece)) return;
      if (!out.empty()) out.push_back(' ');
      out.append(piece);
    };
    for (pugi::xml_node node : cell.children()) {
      if (!proceed()) return out;
      const std::string_view name = localName(node.name());
      if (name == "p") {
        Text text;
        std::string style = attribute(child(child(node, "pPr"), "pStyle"), "val").value();
        if (style.empty()) style = styles_.defaultParagraphStyle();
        inline_content(node, styles_.bold(style), text, 0);
        replaceNoBreakSpaces(text.text);
        add(text.text);
      } else if (name == "tbl") {
        // A nested table is flattened into the outer cell: its cells, row after row, are joined by
        // single spaces, because the outer row must stay one entry.
        for (pugi::xml_node row : node.children()) {
          if (!proceed()) return out;
          if (localName(row.name()) != "tr") continue;
          for (pugi::xml_node inner : row.children()) {
            if (localName(inner.name()) == "tc") add(cellText(inner, depth + 1));
          }
        }
      } else if (name == "sdt") {
        add(cellText(child(node, "sdtContent"), depth + 1));
      }
    }
    return out;
  }

  void inline_content(pugi::xml_node parent, std::optional<bool> paragraph_bold, Text& text,
                      int depth) {
    if (depth > kMaxDepth) return;
    for (pugi::xml_node node : parent.children()) {
      if (!proceed()) return;
      if (node.type() != pugi::node_element) continue;
      const std::string_view name = localName(node.name());
      if (name == "r") {
        run(node, paragraph_bold, text);
      } else if (name == "pPr" || name == "del" || name == "moveFrom" || name == "AlternateContent" ||
                 name == "drawing" || name == "pict" || name == "object") {
        // Deleted text and the old place of moved text are no longer part of the document; moved
        // text is read once, under "moveTo". AlternateContent holds several renderings of the same
        // content, which would otherwise repeat.
        continue;
      } else {
        // Hyperlinks, insertions, content controls, simple fields and smart tags hold runs.
        inline_content(node, paragraph_bold, text, depth + 1);
      }
    }
  }

  void run(pugi::xml_node node, std::optional<bool> paragraph_bold, Text& text) {
    const pugi::xml_node properties = child(node, "rPr");
    // The first source with an answer wins: the run, its character style, the paragraph style, the
    // document default, then not bold. An explicit off on the run is an answer, so it beats a bold
    // paragraph.
    std::optional<bool> bold = toggle(properties, "b");
    if (!bold) {
      const std::string style = attribute(child(properties, "rStyle"), "val").value();
      if (!style.empty()) bold = styles_.bold(style);
    }
    if (!bold) bold = paragraph_bold;
    if (!bold) bold = styles_.defaultBold();
    const bool is_bold = bold.value_or(false);
    for (pugi::xml_node piece : node.children()) {
      if (!proceed()) return;
      const std::string_view name = localName(piece.name());
      if (name == "t") {
        const std::string_view value = piece.text().get();
        // White space does not affect the flags: bold "Plan", a plain space and bold "today" still
        // make an all-bold paragraph.
        if (!isJsBlank(value)) {
          text.visible = true;
          text.all_bold = text.all_bold && is_bold;
        }
        addText(text, value);
      } else if (name == "tab") {
        addText(text, "\t");
      } else if (name == "br" || name == "cr") {
        addText(text, "\n");
      } else if (name == "noBreakHyphen") {
        addText(text, "-");
      }
    }
  }

  const Styles& styles_;
  std::unordered_set<std::string> numbering_ids_;
  ReadBudget& budget_;
  const size_t max_text_bytes_;
  size_t text_bytes_ = 0;
  uint64_t visited_ = 0;
  bool halted_ = false;
  std::vector<ExtractedLine> lines_;
};

// "&#0;" (or "&#x00;") is not a character XML allows, but it occurs; the parser turns it
// into a NUL that ends the text of its run, so the rest of the run was lost. It stands for
// nothing and is dropped before parsing, in place: the text only shrinks.
void dropNullReferences(std::string& data) {
  // For "a&#0;b", at, kept and from start at 1; the reference ends at index 4, so from becomes 5.
  // The tail "b" then moves to index 1 and the size becomes 1 + 6 - 5 = 2, leaving "ab".
  size_t at = data.find("&#");
  if (at == std::string::npos) return;
  size_t kept = at;  // data[0, kept) is final
  size_t from = at;  // data[from, at) is still to be kept
  for (; at != std::string::npos; at = data.find("&#", at + 1)) {
    size_t i = at + 2;
    const bool hex = i < data.size() && (data[i] == 'x' || data[i] == 'X');
    if (hex) ++i;
    const size_t digits = i;
    while (i < data.size() && data[i] == '0') ++i;
    // Only zeros followed by a semicolon qualify. "&#10;" has no leading zero and "&#01;" stops at
    // the 1, so both stay, as does "&#;".
    if (i == digits || i >= data.size() || data[i] != ';') continue;
    // Moves the text between the previous dropped reference and this one. Source and target can
    // overlap, hence memmove; kept never passes from, so nothing unread is overwritten.
    std::memmove(data.data() + kept, data.data() + from, at - from);
    kept += at - from;
    from = i + 1;
  }
  std::memmove(data.data() + kept, data.data() + from, data.size() - from);
  data.resize(kept + data.size() - from);
}

// An upper bound of the elements the parser will build from `xml`: every "<" but those of end
// tags, declarations, comments and processing instructions. Counted before parsing, so a few
// kilobytes that unpack into millions of empty paragraphs cost a scan, not gigabytes.
size_t countElements(std::string_view xml) {
  size_t count = 0;
  for (size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    // A "<" as the very last byte is treated like an end tag and not counted. One inside a comment
    // or CDATA section is counted, which can only make the bound higher.
    const char next = at + 1 < xml.size() ? xml[at + 1] : '/';
    if (next != '/' && next != '?' && next != '!') ++count;
  }
  return count;
}

// A parsed part. The parser works in the part's own text and the document points into it, so
// the two live together and the text is held once.
struct XmlPart {
  std::string text;
  pugi::xml_document document;
};

Result<std::unique_ptr<XmlPart>> parseXml(std::string text) {
  // The part lives on the heap so that its text keeps its address: moving a short std::string can
  // move its characters, and the document's pointers into them would dangle.
  auto part = std::make_unique<XmlPart>();
  part->text = std::move(text);
  dropNullReferences(part->text);
  // parse_ws_pcdata keeps text nodes made only of white space. Without it a run holding a single
  // space would vanish and the words around it would run together.
  const pugi::xml_parse_result parsed =
      part->document.load_buffer_inplace(part->text.data(), part->text.size(),
                                         pugi::parse_default | pugi::parse_ws_pcdata,
                                         pugi::encoding_auto);
  if (!parsed) {
    return invalidArgument(std::string("The Word document is damaged: ") + parsed.description() +
                           ".");
  }
  return part;
}

}  // namespace

Result<std::vector<ExtractedLine>> docxLines(std::string_view bytes, DocumentLibraries& libraries,
                                             ReadCost* cost) {
  libraries.docx();
  // Looked at before any unpacking, so a read requested after a stop costs nothing.
  if (intake_internal::readsStopped()) return stoppedRead();
  const DocxBudget& limits = libraries.docxBudget;
  // Declared first so that it ends last: the parsed parts are freed before it hands memory back.
  ReadBudget budget(limits.time, limits.memoryBytes);
  ReadCost taken;
  // The destructor fills in the cost on every way out, refusals and exceptions included, with
  // whatever was counted by then. It reads taken and budget, so it must be declared after both.
  struct CostReport {
    ReadCost* cost;
    ReadCost& taken;
    const ReadBudget& budget;
    ~CostReport() {
      if (cost == nullptr) return;
      *cost = taken;
      cost->time = budget.elapsed();
      cost->memoryBytes = budget.peakGrowth();
    }
  } report{cost, taken, budget};
  try {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads the caller's bytes in place, so they
    // must stay valid until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
      zip_error_fini(&error);
      return invalidArgument(kDamaged);
    }
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
      // A successful open hands the source to the archive; after a failed one it is still ours to
      // free.
      zip_source_free(source);
      return invalidArgument(kDamaged);
    }
    // One allowance for all three members: out of 100 bytes, a body of 60 and styles of 30 leave
    // 10 for the numbering.
    size_t xml_left = limits.xmlBytes;
    // The body comes first, so an archive without one is refused before anything else is unpacked.
    QUILLON_TRY(body_xml, readMember(archive.get(), "word/document.xml", xml_left));
    if (!body_xml.has_value()) {
      return invalidArgument("The file is not a Word document: it has no word/document.xml.");
    }
    // A missing styles or numbering part is fine and only means fewer hints; damage or an exceeded
    // limit ends the read.
    auto styles_xml = readMember(archive.get(), "word/styles.xml", xml_left);
    if (!styles_xml.ok()) return styles_xml.error();
    auto numbering_xml = readMember(archive.get(), "word/numbering.xml", xml_left);
    if (!numbering_xml.ok()) return numbering_xml.error();
    taken.xmlBytes = limits.xmlBytes - xml_left;
    for (const auto* part : {&body_xml, &*styles_xml, &*numbering_xml}) {
      if (part->has_value()) taken.elements += countElements(**part);
    }
    if (taken.elements > limits.elements) return pastBudget();

    Styles styles;
    if (styles_xml->has_value()) {
      auto parsed = parseXml(std::move(**styles_xml));
      if (!parsed.ok()) return parsed.error();
      // Styles copies what it needs into its own strings, so the parsed part can be freed at the
      // end of this block, before the body is parsed.
      styles.load(child((*parsed)->document, "styles"));
    }
    std::unordered_set<std::string> numbering_ids;
    if (numbering_xml->has_value()) {
      auto parsed = parseXml(std::move(**numbering_xml));
      if (!parsed.ok()) return parsed.error();
      for (pugi::xml_node node : child((*parsed)->document, "numbering").children()) {
        // paragraph() accepts a numbering id only if it was collected here, so a reference to an
        // undefined list gives no list hint.
        if (localName(node.name()) == "num") numbering_ids.insert(attribute(node, "numId").value());
      }
    }
    auto parsed = parseXml(std::move(*body_xml));
    if (!parsed.ok()) return parsed.error();
    const pugi::xml_node body = child(child((*parsed)->document, "document"), "body");
    if (!body) return invalidArgument("The Word document has no body.");
    DocumentReader reader(styles, std::move(numbering_ids), budget, limits.textBytes);
    std::optional<std::vector<ExtractedLine>> lines = reader.read(body);
    // Recorded before the checks below, so that a refused document still reports how much text it
    // reached.
    taken.textBytes = reader.textBytes();
    if (budget.spent() == ReadBudget::Spent::kStopped) return stoppedRead();
    // The walk looks at the budget only every 4096 visits, so this last check covers the remainder
    // and documents shorter than that. It may itself discover a stop, hence the second look at
    // spent().
    if (!lines || budget.check() != ReadBudget::Spent::kNone) {
      return budget.spent() == ReadBudget::Spent::kStopped ? stoppedRead() : pastBudget();
    }
    // Bytes that are not valid UTF-8 can come through the parser, so the finished lines are
    // checked here; valid ones are left as they are.
    for (ExtractedLine& line : *lines) {
      if (!isValidUtf8(line.text)) line.text = sanitizeUtf8(line.text);
    }
    return std::move(*lines);
  } catch (const std::exception& e) {
    // Running out of memory ends up here too. The archive and parsed parts were released while the
    // exception unwound, and the cost is still reported afterwards.
    return invalidArgument(std::string("The Word document could not be read: ") + e.what());
  }
}

}  // namespace quillon
