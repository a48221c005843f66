// The template model: the plain layout, the date and heading renderers, and the stored form.
#include "core/format/template.h"

#include <array>
#include <set>

#include "core/common/dates.h"
#include "core/common/ids.h"
#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/json_fields.h"
#include "core/common/utf8.h"

namespace quillon {
namespace {

// Builds the default note template, turns dates, timestamps and section headings into the text a
// note shows, and converts a Template to and from its JSON form. Writing goes through
// templateToJson, which nests phrasingToJson. Reading goes from parseTemplate to templateFromJson,
// which starts from plainLayout and lets one reader per group of fields overwrite what the record
// supplies. Those readers return nothing: they note a fault in one shared optional error, which
// templateFromJson checks before it returns, so a half-read template never leaves it. Writer and
// readers share their key names as plain string literals, so a change to one side must be made on
// the other.
constexpr std::array<const char*, 10> kRoles = {"complaint", "subjective", "vitals",
                                                "objective", "treatment", "assessment",
                                                "plan",      "hep",       "goals",
                                                "other"};

// The match is exact and case-sensitive: "plan" is a role, "Plan" is not.
bool isRole(std::string_view role) {
  for (const char* r : kRoles)
    if (role == r) return true;
  return false;
}

// The order matters in both directions: formatDate looks up month - 1, and readTypedDate turns a
// position back into position + 1. The first three letters of each name are unique, which both the
// "Mon D, YYYY" format and the reading of short month names rely on.
constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",
                                                 "May",     "June",     "July",      "August",
                                                 "September", "October", "November", "December"};

// Digits of a fixed-width field, or -1.
int digitsAt(std::string_view text, size_t at, size_t count) {
  // Text that is too short gives the same -1 as a non-digit, so callers can probe fixed positions
  // without checking the length first. For "2026-03-14", position 5 and count 2 give 3.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Pads to at least two digits but never cuts: 3 gives "03", 12 gives "12". Meant for values of 0
// or more.
std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Upper case as JavaScript's toUpperCase writes clinical headings: ASCII and Latin-1 letters
// (ß becomes "SS", ÿ becomes Ÿ); other characters are kept as they are.
std::string upperCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t length = 1;
    char32_t c = decodeAt(text, at, &length);
    // A length of zero would leave `at` where it is and the loop would never end, so at least one
    // byte is consumed each round.
    if (length == 0) length = 1;
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (c == 0xDF) {
      out += "SS";
    } else if (c == 0xFF) {
      // The capital of ÿ lies outside Latin-1, at U+0178. The offset used for the other letters
      // would turn 0xFF into 0xDF, which is ß.
      appendCodePoint(out, 0x178);
    } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
      // Latin-1 capitals sit 0x20 below their small letters: é (0xE9) becomes É (0xC9). The
      // condition leaves out 0xF7, the division sign, because the same step would turn it into
      // 0xD7, the multiplication sign.
      appendCodePoint(out, c - 0x20);
    } else {
      // Copies the original bytes instead of encoding the decoded character again, so whatever is
      // not converted comes out byte for byte as it went in.
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

// A, B, … Z, then AA, AB, … as spreadsheet columns run: letters never run out.
std::string letterNumber(size_t index) {
  std::string out;
  size_t n = index + 1;
  while (n > 0) {
    // There is no zero digit in this numbering, so one is taken off before each division. Index 25
    // gives "Z"; index 26 starts with n = 27, which drops to 26, yields "A" and leaves 1, which
    // yields the second "A", so the result is "AA".
    --n;
    // Digits come out lowest first, so each one is put in front of those already found.
    out.insert(out.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Plain layout

Template plainLayout() {
  Template t;
  t.version = 1;
  // A fixed moment rather than the current time, so that two plain layouts compare equal.
  t.createdAt = "1970-01-01T00:00:00.000Z";
  // The values follow the member order of HeadingStyle: no numbering, title case, colon on, inline
  // body off, markdown off. renderHeading turns this into "Subjective:".
  t.headingStyle = HeadingStyle{HeadingNumbering::kNone, HeadingCase::kTitle, true, false, false};

  struct Row {
    const char* heading;
    const char* role;
    double order;
    const char* style;
    bool measuresFirst;
  };
  // The rows must stay sorted by `order`, because they are appended as they stand and
  // Template::sections is kept in that order. The five values split the range 0 to 1 into equal
  // steps of 0.25.
  const Row rows[] = {
      {"Subjective", "subjective", 0, "prose", false},
      {"Objective", "objective", 0.25, "prose", true},
      {"Treatment", "treatment", 0.5, "bullets", false},
      {"Assessment", "assessment", 0.75, "prose", false},
      {"Plan", "plan", 1, "prose", false},
  };
  for (const Row& row : rows) {
    TemplateSection s;
    s.heading = row.heading;
    s.key = std::string(row.heading);
    // The key is the heading in lower case, "Subjective" to "subjective". Only ASCII letters are
    // changed, which is enough for the headings above; it also has to stay unique among the rows,
    // as readSections demands of stored templates.
    for (char& c : s.key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    s.role = row.role;
    s.order = row.order;
    s.presence = 1;
    s.style = row.style;
    s.bullet = "-";
    s.medianWords = 40;
    s.medianSentences = 3;
    s.measuresFirst = row.measuresFirst;
    t.sections.push_back(std::move(s));
  }

  HeaderLine fields;
  fields.kind = HeaderLineKind::kFields;
  fields.gap = "    ";
  fields.fields = {HeaderField{"Patient", "patient", ": ", std::nullopt},
                   HeaderField{"Date of service", "date", ": ", std::nullopt}};
  // Header lines read from a record replace this one as a whole, but a record without a "header"
  // field keeps it.
  t.header.push_back(std::move(fields));

  t.dateFormat = "MM/DD/YYYY";
  // Only the range-of-motion and strength styles are set; every exemplar falls back to the
  // defaults when rendering.
  t.measureStyle = MeasureStyle{};
  t.phrasing = Phrasing{};
  t.warnings = {"This is the plain layout Quillon uses until you upload three of your own notes."};
  return t;
}

// ---------------------------------------------------------------------------------------------
// Renderers

std::string formatDate(std::string_view date, std::string_view dateFormat) {
  const int year = digitsAt(date, 0, 4);
  const int month = digitsAt(date, 5, 2);
  const int day = digitsAt(date, 8, 2);
  // The order of the tests matters: a day that was read proves that the text has at least ten
  // characters, and only then are positions 4 and 7 looked at. The day is checked against 31
  // whatever the month. Anything after the tenth character is ignored, which is how a timestamp
  // passes.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || date[4] != '-' ||
      date[7] != '-') {
    return std::string(date);
  }
  // The year is copied as text, so its leading zeros survive, while month and day go through
  // numbers to lose theirs: "2026-03-04" gives "3/4/2026" in the format "M/D/YYYY".
  const std::string yyyy(date.substr(0, 4));
  const std::string m = std::to_string(month);
  const std::string d = std::to_string(day);
  const std::string month_name = kMonths[month - 1];
  if (dateFormat == "M/D/YYYY") return m + "/" + d + "/" + yyyy;
  if (dateFormat == "M/D/YY") return m + "/" + d + "/" + yyyy.substr(2);
  if (dateFormat == "YYYY-MM-DD") return yyyy + "-" + twoDigits(month) + "-" + twoDigits(day);
  if (dateFormat == "Month D, YYYY") return month_name + " " + d + ", " + yyyy;
  if (dateFormat == "Mon D, YYYY") return month_name.substr(0, 3) + " " + d + ", " + yyyy;
  // Reached for "MM/DD/YYYY" and for any unknown format name, so an unexpected setting still gives
  // a readable date.
  return twoDigits(month) + "/" + twoDigits(day) + "/" + yyyy;
}

std::optional<std::string> readTypedDate(std::string_view text) {
  // The three patterns cannot match the same text: one starts with four digits, one with one or
  // two digits and a separator, one with letters. They are static, so each is built only on the
  // first call. Their digit counts also keep every std::stoi below within range.
  static const Regex iso(R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})\s*$)");
  static const Regex monthFirst(R"(^\s*(\d{1,2})[/.-](\d{1,2})[/.-](\d{4}|\d{2})\s*$)");
  static const Regex named(R"(^\s*([A-Za-z]{3,9})\.?\s+(\d{1,2}),?\s+(\d{4})\s*$)");
  int year = 0, month = 0, day = 0;
  if (auto m = iso.exec(text)) {
    year = std::stoi(std::string(m->group(1)));
    month = std::stoi(std::string(m->group(2)));
    day = std::stoi(std::string(m->group(3)));
  } else if (auto m = monthFirst.exec(text)) {
    month = std::stoi(std::string(m->group(1)));
    day = std::stoi(std::string(m->group(2)));
    year = std::stoi(std::string(m->group(3)));
    if (m->group(3).size() == 2) {
      const int thisYear = std::stoi(todayDate().substr(0, 4));
      // The two digits are first placed in the current century and moved back by 100 years if that
      // lies ahead. With 2026 as the current year, "79" becomes 2079 and then 1979, while "26"
      // stays 2026. The comparison is by year only, so a later day of the current year is kept.
      year += (thisYear / 100) * 100;
      if (year > thisYear) year -= 100;
    }
  } else if (auto m = named.exec(text)) {
    const std::string word = asciiLower(m->group(1));
    for (size_t i = 0; i < kMonths.size(); ++i) {
      const std::string full = asciiLower(kMonths[i]);
      // A full name or any beginning of it with three or more letters counts, so "Mar", "Sept" and
      // "March" are all found. A word that fits no month leaves `month` at 0.
      if (word == full || (word.size() >= 3 && full.starts_with(word))) month = static_cast<int>(i) + 1;
    }
    day = std::stoi(std::string(m->group(2)));
    year = std::stoi(std::string(m->group(3)));
  }
  // Zero means that no pattern matched, that the month name is unknown, or that the month was
  // typed as 0.
  if (month == 0) return std::nullopt;
  const std::string date = std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day);
  // twoDigits does not pad the year, so a year below 1000 would give fewer than the four digits of
  // "YYYY-MM-DD". isValidDate then has the last word on the rebuilt date, since the patterns only
  // check its shape.
  if (year < 1000 || !isValidDate(date)) return std::nullopt;
  return date;
}

std::string formatTimestamp(std::string_view timestamp, std::string_view dateFormat) {
  const std::optional<LocalMoment> moment = localMoment(timestamp);
  if (!moment) return std::string(timestamp);
  std::string time;
  if (dateFormat == "YYYY-MM-DD") {
    time = twoDigits(moment->hour) + ":" + twoDigits(moment->minute);
  } else {
    // Converts to the 12-hour clock, where the hours 0 and 12 are both written as 12: 0:05 is
    // "12:05 AM", 12:05 is "12:05 PM" and 15:40 is "3:40 PM".
    const int hour = moment->hour % 12 == 0 ? 12 : moment->hour % 12;
    time = std::to_string(hour) + ":" + twoDigits(moment->minute) +
           (moment->hour < 12 ? " AM" : " PM");
  }
  // The date comes from the local moment, not from the timestamp's own text, so that date and time
  // belong to the same day even where local time has passed midnight and UTC has not.
  return formatDate(moment->date, dateFormat) + ", " + time;
}

std::string romanNumeral(int n) {
  // Must run from the largest value down, with 9 and 4 as entries of their own, because the loop
  // takes the largest that still fits. 14 gives "X", then "IV"; without the 4 it would give
  // "XIIII".
  static const std::pair<int, const char*> digits[] = {
      {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"}};
  std::string out;
  for (const auto& [value, letters] : digits) {
    while (n >= value) {
      out += letters;
      n -= value;
    }
  }
  return out;
}

std::string renderHeading(const TemplateSection& section, size_t index, const HeadingStyle& style) {
  const std::string text =
      style.headingCase == HeadingCase::kUpper ? upperCase(section.heading) : section.heading;
  std::string prefix;
  switch (style.numbering) {
    case HeadingNumbering::kNone:
      break;
    case HeadingNumbering::kArabicDot:
      prefix = std::to_string(index + 1) + ". ";
      break;
    case HeadingNumbering::kArabicParen:
      prefix = std::to_string(index + 1) + ") ";
      break;
    case HeadingNumbering::kRoman:
      prefix = romanNumeral(static_cast<int>(index + 1)) + ". ";
      break;
    case HeadingNumbering::kLetter:
      prefix = letterNumber(index) + ". ";
      break;
  }
  // The parts always come in this order. Index 1 with arabic-dot numbering, upper case, markdown
  // and colon gives "## 2. PLAN:" for the heading "Plan".
  return (style.markdown ? "## " : "") + prefix + text + (style.colon ? ":" : "");
}

// ---------------------------------------------------------------------------------------------
// Stored form

Json phrasingToJson(const Phrasing& p) {
  Json abbreviations = Json::array();
  for (const auto& [long_form, short_form] : p.abbreviations) {
    abbreviations.push_back(Json::array({long_form, short_form}));
  }
  Json expressions = Json::object();
  const auto put = [&](const char* name, const std::optional<std::string>& value) {
    // An expression that was not learned is left out instead of being written as null or "", so
    // that reading it back gives an empty optional again.
    if (value) expressions[name] = *value;
  };
  put("freq", p.expressions.freq);
  put("duration", p.expressions.duration);
  put("minutes", p.expressions.minutes);
  put("setsReps", p.expressions.setsReps);
  put("perDay", p.expressions.perDay);

  Json json = Json::object();
  json["patientTerm"] = p.patientTerm;
  json["opener"] = p.opener;
  json["denies"] = p.denies;
  json["abbreviations"] = std::move(abbreviations);
  json["expressions"] = std::move(expressions);
  json["sideLetters"] = p.sideLetters;
  json["slashPairs"] = p.slashPairs;
  json["hyphenated"] = p.hyphenated;
  return json;
}

namespace {

void readPhrasing(const Json& json, const std::string& path, Phrasing& p,
                  std::optional<Error>& error) {
  if (!FieldReader::isObject(json, path, error)) return;
  FieldReader f(json, path, error);
  f.text("patientTerm", p.patientTerm);
  f.text("opener", p.opener);
  f.boolean("denies", p.denies);
  if (const Json* list = f.find("abbreviations")) {
    const std::string where = f.pathOf("abbreviations");
    if (!list->is_array()) return f.fault(where, "a list of [long form, short form] pairs");
    // The list in the record replaces what `p` held and is not added to it. Pairs are then stored
    // one by one, so a fault halfway leaves a partial list; both callers discard the result once
    // `error` is set.
    p.abbreviations.clear();
    for (const Json& pair : *list) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return f.fault(where, "a list of [long form, short form] pairs");
      }
      p.abbreviations.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (const Json* expressions = f.find("expressions")) {
    const std::string where = f.pathOf("expressions");
    if (FieldReader::isObject(*expressions, where, error)) {
      FieldReader e(*expressions, where, error);
      e.optionalText("freq", p.expressions.freq);
      e.optionalText("duration", p.expressions.duration);
      e.optionalText("minutes", p.expressions.minutes);
      e.optionalText("setsReps", p.expressions.setsReps);
      e.optionalText("perDay", p.expressions.perDay);
    }
  }
  f.boolean("sideLetters", p.sideLetters);
  f.textList("slashPairs", p.slashPairs);
  f.textList("hyphenated", p.hyphenated);
}

// Calls `read` for every element of the list field `name`, each with its own path.
template <typename T, typename ReadFn>
void readList(FieldReader& f, const char* name, std::vector<T>& out, ReadFn read) {
  const Json* list = f.find(name);
  if (!list) return;
  if (!list->is_array()) return f.fault(name, "a list");
  // Elements are gathered aside and moved into `out` only when all of them were read. A missing
  // field or a refused element therefore leaves `out` as it was, while an empty list does clear
  // it. `read` must record the error itself before it returns false, since nothing is recorded
  // here.
  std::vector<T> items;
  for (size_t i = 0; i < list->size(); ++i) {
    T item;
    if (!read((*list)[i], f.pathOf(name) + "[" + std::to_string(i) + "]", item)) return;
    items.push_back(std::move(item));
  }
  out = std::move(items);
}

}  // namespace

Result<Phrasing> phrasingFromJson(const Json& json) {
  // The readers report through this variable, so it has to be checked before `p` is handed out.
  std::optional<Error> error;
  Phrasing p;
  readPhrasing(json, "phrasing", p, error);
  if (error) return *error;
  return p;
}

Json templateToJson(const Template& t) {
  Json learned = Json::array();
  for (const SourceNote& n : t.learnedFrom) {
    learned.push_back(Json{{"name", n.name}, {"words", n.words}, {"sections", n.sections}});
  }
  Json heading_style = Json::object();
  // Enum values are stored as their texts, not their numbers, so the enumerators can be reordered
  // without touching stored records. The texts themselves are part of the format.
  heading_style["numbering"] =
      std::string(enumText(kHeadingNumberingTexts, t.headingStyle.numbering));
  heading_style["case"] = std::string(enumText(kHeadingCaseTexts, t.headingStyle.headingCase));
  heading_style["colon"] = t.headingStyle.colon;
  heading_style["inline"] = t.headingStyle.inlineBody;
  heading_style["markdown"] = t.headingStyle.markdown;

  Json sections = Json::array();
  for (const TemplateSection& s : t.sections) {
    Json stock = Json::array();
    for (const StockLine& line : s.stock) {
      Json entry = Json::object();
      entry["text"] = line.text;
      entry["slots"] = line.slots;
      entry["count"] = line.count;
      entry["anchors"] = line.anchors;
      entry["always"] = line.always;
      stock.push_back(std::move(entry));
    }
    Json section = Json::object();
    section["key"] = s.key;
    section["heading"] = s.heading;
    section["role"] = s.role;
    section["order"] = s.order;
    section["presence"] = s.presence;
    section["style"] = s.style;
    section["bullet"] = s.bullet;
    section["medianWords"] = s.medianWords;
    section["medianSentences"] = s.medianSentences;
    section["measuresFirst"] = s.measuresFirst;
    section["stock"] = std::move(stock);
    section["example"] = s.example;
    sections.push_back(std::move(section));
  }

  Json occasional = Json::array();
  for (const OccasionalHeading& o : t.occasional) {
    occasional.push_back(Json{{"heading", o.heading}, {"role", o.role}});
  }

  Json header = Json::array();
  for (const HeaderLine& line : t.header) {
    Json entry = Json::object();
    entry["kind"] = std::string(enumText(kHeaderLineKindTexts, line.kind));
    // The reader makes the same split by kind, so a member added to one kind has to be added to
    // the same branch in readHeader.
    if (line.kind == HeaderLineKind::kFields) {
      Json fields = Json::array();
      for (const HeaderField& field : line.fields) {
        Json f = Json::object();
        f["label"] = field.label;
        f["slot"] = field.slot;
        f["sep"] = field.sep;
        if (field.constant) f["constant"] = *field.constant;
        fields.push_back(std::move(f));
      }
      entry["gap"] = line.gap;
      entry["fields"] = std::move(fields);
    } else {
      entry["text"] = line.text;
    }
    header.push_back(std::move(entry));
  }

  // The assignments follow the field order given in the header for the stored template; keep a new
  // field in step with that list.
  Json json = Json::object();
  json["version"] = t.version;
  json["createdAt"] = t.createdAt;
  json["learnedFrom"] = std::move(learned);
  json["headingStyle"] = std::move(heading_style);
  json["sections"] = std::move(sections);
  json["occasional"] = std::move(occasional);
  json["header"] = std::move(header);
  json["signoff"] = t.signoff;
  json["dateFormat"] = t.dateFormat;
  json["measureStyle"] = measureStyleToJson(t.measureStyle);
  json["phrasing"] = phrasingToJson(t.phrasing);
  json["warnings"] = t.warnings;
  return json;
}

namespace {

// The notes the template was learned from.
void readLearnedFrom(FieldReader& f, Template& t, std::optional<Error>& error) {
  readList(f, "learnedFrom", t.learnedFrom,
           [&](const Json& item, const std::string& path, SourceNote& n) {
             if (!FieldReader::isObject(item, path, error)) return false;
             FieldReader r(item, path, error);
             r.text("name", n.name);
             r.integer("words", n.words);
             r.integer("sections", n.sections);
             return !r.failed();
           });
}

// Numbering, case, colon, inline body and markdown of the headings.
void readHeadingStyle(FieldReader& f, Template& t, std::optional<Error>& error) {
  if (const Json* hs = f.find("headingStyle")) {
    const std::string path = f.pathOf("headingStyle");
    if (FieldReader::isObject(*hs, path, error)) {
      FieldReader r(*hs, path, error);
      r.choice("numbering", t.headingStyle.numbering, kHeadingNumberingTexts);
      r.choice("case", t.headingStyle.headingCase, kHeadingCaseTexts);
      r.boolean("colon", t.headingStyle.colon);
      r.boolean("inline", t.headingStyle.inlineBody);
      r.boolean("markdown", t.headingStyle.markdown);
    }
  }
}

// The sections, each with a key, a heading and a known role; keys are unique.
void readSections(FieldReader& f, Template& t, std::optional<Error>& error) {
  // Sections are what every note is composed into: without them no sentence has a place, so
  // a record without any is refused rather than silently replaced.
  const Json* sections = f.find("sections");
  // Only a missing or empty list is caught here. A value of another type is refused by readList
  // below. The code carries on after the fault, which does no harm because templateFromJson
  // returns the error and not the template.
  if (!sections || (sections->is_array() && sections->empty())) {
    f.faultMessage("template.sections must hold at least one section");
  }
  // Lives outside the lambda so that it collects the keys of all sections during one read.
  std::set<std::string> keys;
  readList(f, "sections", t.sections,
           [&](const Json& item, const std::string& path, TemplateSection& s) {
             if (!FieldReader::isObject(item, path, error)) return false;
             FieldReader r(item, path, error);
             s.medianWords = 0;
             s.medianSentences = 0;
             // Set before the read, so a section without a role becomes "other" and passes the
             // isRole check instead of failing on an empty string.
             s.role = "other";
             r.text("key", s.key);
             r.text("heading", s.heading);
             r.text("role", s.role);
             r.number("order", s.order);
             r.number("presence", s.presence);
             r.text("style", s.style);
             r.text("bullet", s.bullet);
             r.integer("medianWords", s.medianWords);
             r.integer("medianSentences", s.medianSentences);
             r.boolean("measuresFirst", s.measuresFirst);
             readList(r, "stock", s.stock,
                      [&](const Json& line_json, const std::string& line_path, StockLine& line) {
                        if (!FieldReader::isObject(line_json, line_path, error)) return false;
                        FieldReader l(line_json, line_path, error);
                        l.text("text", line.text);
                        l.integer("slots", line.slots);
                        l.integer("count", line.count);
                        l.textList("anchors", line.anchors);
                        l.boolean("always", line.always);
                        return !l.failed();
                      });
             r.text("example", s.example);
             // Stops before the checks below, which would otherwise judge values that were not
             // read properly and could report a second, misleading fault.
             if (r.failed()) return false;
             if (s.key.empty() && s.heading.empty()) {
               r.faultMessage(path + " needs a key or a heading");
               return false;
             }
             // Key and heading can stand in for each other. This has to come before the uniqueness
             // check, so that a key taken from the heading is compared too: two sections with the
             // heading "Plan" and no key are refused.
             if (s.key.empty()) s.key = s.heading;
             if (s.heading.empty()) s.heading = s.key;
             if (!isRole(s.role)) {
               r.faultMessage(path + ".role \"" + s.role + "\" is not a section role");
               return false;
             }
             if (!keys.insert(s.key).second) {
               r.faultMessage(path + ".key \"" + s.key + "\" is used by another section");
               return false;
             }
             return true;
           });
}

// Headings seen in some notes only.
void readOccasional(FieldReader& f, Template& t, std::optional<Error>& error) {
  readList(f, "occasional", t.occasional,
           [&](const Json& item, const std::string& path, OccasionalHeading& o) {
             if (!FieldReader::isObject(item, path, error)) return false;
             FieldReader r(item, path, error);
             r.text("heading", o.heading);
             o.role = "other";
             r.text("role", o.role);
             return !r.failed();
           });
}

// The header lines: static text, or fields with their slots.
void readHeader(FieldReader& f, Template& t, std::optional<Error>& error) {
  readList(f, "header", t.header, [&](const Json& item, const std::string& path, HeaderLine& line) {
    if (!FieldReader::isObject(item, path, error)) return false;
    FieldReader r(item, path, error);
    r.choice("kind", line.kind, kHeaderLineKindTexts);
    // The kind decides which members are read next, so nothing more is read when it is invalid.
    if (r.failed()) return false;
    if (line.kind == HeaderLineKind::kStatic) {
      r.text("text", line.text);
    } else {
      r.text("gap", line.gap);
      readList(r, "fields", line.fields,
               [&](const Json& field_json, const std::string& field_path, HeaderField& field) {
                 if (!FieldReader::isObject(field_json, field_path, error)) return false;
                 FieldReader h(field_json, field_path, error);
                 h.text("label", field.label);
                 field.slot = "other";
                 h.text("slot", field.slot);
                 h.text("sep", field.sep);
                 h.optionalText("constant", field.constant);
                 return !h.failed();
               });
    }
    return !r.failed();
  });
}

// The measure style and the phrasing, read only while the record is whole so far.
void readMeasureStyleAndPhrasing(FieldReader& f, Template& t, std::optional<Error>& error) {
  // measureStyleFromJson knows nothing of the shared error, and its fault is assigned straight to
  // it further down. The test on `error` keeps that from replacing a fault found earlier in the
  // record.
  if (const Json* style = f.find("measureStyle"); style && !error) {
    Result<MeasureStyle> read = measureStyleFromJson(*style);
    if (read.ok()) {
      t.measureStyle = std::move(read.value());
    } else {
      // The message comes from a reader that starts at the style itself, so the prefix is added to
      // match the paths of the other template faults.
      error = invalidArgument("template." + read.error().message);
    }
  }
  if (const Json* phrasing = f.find("phrasing"); phrasing && !error) {
    // Fields missing from the record's phrasing then take the defaults of Phrasing, which are also
    // what plainLayout uses.
    t.phrasing = Phrasing{};
    readPhrasing(*phrasing, "template.phrasing", t.phrasing, error);
  }
}

}  // namespace

Result<Template> templateFromJson(const Json& json) {
  std::optional<Error> error;
  if (!FieldReader::isObject(json, "template", error)) return *error;
  // Missing fields take the plain layout's values, so an old or hand-trimmed record still
  // renders like the layout a new workspace starts with.
  Template t = plainLayout();
  t.warnings.clear();  // the plain layout's notice would be false on a learned template
  FieldReader f(json, "template", error);
  f.integer("version", t.version);
  f.text("createdAt", t.createdAt);
  readLearnedFrom(f, t, error);
  readHeadingStyle(f, t, error);
  readSections(f, t, error);
  readOccasional(f, t, error);
  readHeader(f, t, error);
  f.textList("signoff", t.signoff);
  f.text("dateFormat", t.dateFormat);
  readMeasureStyleAndPhrasing(f, t, error);
  f.textList("warnings", t.warnings);
  // The one place where faults of all the readers above turn into a failed result; a new reader
  // has to be called before it.
  if (error) return *error;
  return t;
}

Result<Template> parseTemplate(std::string_view text) {
  Result<Json> json = parseJson(text);
  // Text that is not valid JSON ends here with the parser's own error, so templateFromJson only
  // deals with well-formed values.
  if (!json.ok()) return json.error();
  return templateFromJson(json.value());
}

}  // namespace quillon
