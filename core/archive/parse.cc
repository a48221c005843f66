// Reading one past note: names, dates, the body key and the note's values.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/archive.h"
#include "core/archive/internal/latin.h"
#include "core/archive/internal/paths.h"
#include "core/common/hash.h"
#include "core/common/json.h"
#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/format/learner.h"
#include "core/measures/extract.h"
#include "core/workflow/sealing.h"

namespace quillon {

using archive_internal::foldedLower;
using archive_internal::isNameWordChar;
using archive_internal::latinLower;
using archive_internal::latinUpper;

namespace {

// Pads a single digit and passes longer input through, so "5" becomes "05" and "12" stays as it
// is.
std::string twoDigits(std::string_view digits) {
  return digits.size() == 1 ? "0" + std::string(digits) : std::string(digits);
}

// The name is lower-cased first because the month patterns ignore case: "MAR" is looked up as
// "mar".
int monthNumber(std::string_view name) {
  const std::string lower = asciiLower(name);
  for (const auto& [abbreviation, number] : kMonthNumbers) {
    if (abbreviation == lower) return number;
  }
  return 0;  // unreachable: the patterns only capture listed abbreviations
}

// Takes the parts in year, month, day order, whatever order the matched pattern had them in, and
// only pads and joins them.
std::string dateOf(std::string_view year, std::string_view month, std::string_view day) {
  return std::string(year) + "-" + twoDigits(month) + "-" + twoDigits(day);
}

// Gives the month as unpadded digits, "3" for "Mar", and leaves the padding to dateOf.
std::string monthDigits(std::string_view name) { return std::to_string(monthNumber(name)); }

// Lower-cases ASCII and Latin letters the way a name is lower-cased before capitalising.
std::string lowerName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    appendCodePoint(out, latinLower(decodeAt(text, i, &length)));
    i += length;
  }
  return out;
}

}  // namespace

// Tries the patterns in a fixed order and takes the first that matches anywhere in the text, so
// the kind of date decides and not its position: "3/5/2021, seen 2020-01-02" gives 2020-01-02.
// Slashed dates are read month first, so "3/5/2021" alone gives 2021-03-05.
std::optional<std::string> parseArchiveDate(std::string_view text) {
  static const Regex iso(R"(\b(19|20)(\d{2})-(\d{2})-(\d{2})\b)");
  static const Regex us(R"(\b(\d{1,2})\/(\d{1,2})\/((?:19|20)\d{2})\b)");
  // The closing \b stops the two-digit year from matching the front of a longer number: "3/5/1821"
  // is not read as year 18.
  static const Regex usShort(R"(\b(\d{1,2})\/(\d{1,2})\/(\d{2})\b)");
  // Captures only the abbreviation and lets [a-z]* swallow the rest, so "March 5, 2021" yields
  // "Mar". For "September" the greedy Sept? captures "Sept", which means the month table has to
  // list that spelling too.
  static const Regex monthFirst(
      R"(\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sept?|Oct|Nov|Dec)[a-z]*\.?\s+(\d{1,2}),?\s+((?:19|20)\d{2})\b)",
      "i");
  static const Regex dayFirst(
      R"(\b(\d{1,2})\s+(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sept?|Oct|Nov|Dec)[a-z]*\.?\s+((?:19|20)\d{2})\b)",
      "i");
  static const Regex dayMonthShort(
      R"(\b(\d{1,2})-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-(\d{2})\b)", "i");
  // The eight digits must stand alone between word boundaries. An underscore counts as a word
  // character, so "note_20210305" does not match until the underscore is replaced, as
  // parsePastNote does.
  static const Regex compact(R"(\b((?:19|20)\d{2})(\d{2})(\d{2})\b)");

  if (auto m = iso.exec(text)) {
    return std::string(m->group(1)) + std::string(m->group(2)) + "-" + std::string(m->group(3)) +
           "-" + std::string(m->group(4));
  }
  if (auto m = us.exec(text)) return dateOf(m->group(3), m->group(1), m->group(2));
  if (auto m = usShort.exec(text)) {
    return dateOf("20" + std::string(m->group(3)), m->group(1), m->group(2));
  }
  if (auto m = monthFirst.exec(text)) {
    return dateOf(m->group(3), monthDigits(m->group(1)), m->group(2));
  }
  if (auto m = dayFirst.exec(text)) {
    return dateOf(m->group(3), monthDigits(m->group(2)), m->group(1));
  }
  if (auto m = dayMonthShort.exec(text)) {
    return dateOf("20" + std::string(m->group(3)), monthDigits(m->group(2)), m->group(1));
  }
  if (auto m = compact.exec(text)) return dateOf(m->group(1), m->group(2), m->group(3));
  return std::nullopt;
}

// Lower-cases everything first and then raises the word starts, so "JANE DOE" and "jane doe" end
// up alike. Apostrophes and hyphens are not word characters, which gives "O'Brien" and
// "Smith-Jones".
std::string titleCaseName(std::string_view name) {
  static const Regex spaces(R"(\s+)");
  const std::string safe = sanitizeUtf8(name);
  const std::string lowered = lowerName(spaces.replace(trimJs(safe), " "));

  // A word starts at a letter that does not follow a word character. Accented letters count as
  // word characters, so "élise" becomes "Élise" rather than "éLise".
  std::vector<char32_t> points;
  for (size_t i = 0; i < lowered.size();) {
    size_t length = 1;
    points.push_back(decodeAt(lowered, i, &length));
    i += length;
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const bool wordStart = i == 0 || !isNameWordChar(points[i - 1]);
    if (wordStart) points[i] = latinUpper(points[i]);
  }
  // "Mc" at the start of a word capitalises the letter after it: McDonald, McKenzie.
  for (size_t i = 0; i + 2 < points.size(); ++i) {
    // This pass has to follow the capitalising one, since it looks for a capital 'M': "MCKENZIE"
    // is "Mckenzie" by now and becomes "McKenzie". The loop bound keeps both letters after the 'M'
    // within the vector.
    const bool wordStart = i == 0 || !isNameWordChar(points[i - 1]);
    if (wordStart && points[i] == 'M' && points[i + 1] == 'c' && points[i + 2] >= 'a' &&
        points[i + 2] <= 'z') {
      points[i + 2] = latinUpper(points[i + 2]);
    }
  }
  std::string out;
  out.reserve(lowered.size());
  for (char32_t c : points) appendCodePoint(out, c);
  return out;
}

// Turns "DOE, JANE M." into "Jane M. Doe". A name that does not fit the "Last, First" pattern
// keeps its word order and is only cleaned and capitalised.
std::string normalizePersonName(std::string_view name) {
  static const Regex runs(R"(\s{2,})");
  static const Regex lastFirst(R"(^([A-Za-z'-]+),\s*([A-Za-z'-]+(?:\s+[A-Za-z'.-]+)?)$)");
  const std::string safe = sanitizeUtf8(name);
  // Trimming comes before the match because the pattern is anchored at both ends, and a stray
  // space at either edge could keep the name from being turned round.
  std::string text(trimJs(runs.replace(safe, " ")));
  if (auto m = lastFirst.exec(text)) {
    text = std::string(m->group(2)) + " " + std::string(m->group(1));
  }
  return titleCaseName(text);
}

// Builds "last|first" from the outer words and drops those between: "Doe, Jane M." gives
// "doe|jane". A single word serves as both, so "Cher" gives "cher|cher". Returns an empty key when
// no letters remain.
std::string nameKey(std::string_view name) {
  // Folding accents keeps "Élise" and "Elise" one patient; letters of other scripts are kept so
  // that a name written without Latin letters still has a key of its own instead of none.
  const std::string folded = foldedLower(normalizePersonName(name));
  std::vector<std::string> words;
  std::string word;
  // Runs one step beyond the last byte so that the final word, which has no space after it, is
  // stored as well.
  for (size_t i = 0; i <= folded.size();) {
    if (i == folded.size()) {
      if (!word.empty()) words.push_back(std::move(word));
      break;
    }
    size_t length = 1;
    const char32_t c = decodeAt(folded, i, &length);
    i += length;
    // Testing for the plain space is enough, because titleCaseName has already turned each run of
    // whitespace into one. Punctuation and ASCII digits are dropped without ending the word, so
    // "Smith-Jones" becomes "smithjones".
    if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else if ((c >= 'a' && c <= 'z') || (c >= 0x80 && isNameWordChar(c))) {
      appendCodePoint(word, c);
    }
  }
  if (words.empty()) return "";
  return words.back() + "|" + words.front();
}

// Compares the measures as sorted "key=value" texts, so their order does not matter but repeated
// entries do. Values count as equal when they print alike. Two empty lists are not the same:
// having no measures is no evidence that two notes match.
bool sameMeasures(const std::vector<Measure>& a, const std::vector<Measure>& b) {
  if (a.empty() || a.size() != b.size()) return false;
  auto pairs = [](const std::vector<Measure>& measures) {
    std::vector<std::string> out;
    out.reserve(measures.size());
    for (const Measure& m : measures) out.push_back(m.key + "=" + formatNumber(m.value));
    std::sort(out.begin(), out.end());
    return out;
  };
  return pairs(a) == pairs(b);
}

// Fills each value from the strongest source that has it: labelled header fields first, then
// looser forms in the same lines, then the file name, and for the date also the start of the text.
// A value once found is not replaced by a later source.
ParsedNote parsePastNote(std::string_view path, std::string_view text) {
  static const Regex twoLetters(R"([A-Za-z]{2,})");
  static const Regex trailingId(R"(\s+(?:DOB|MRN|Age)\b.*$)", "i");
  // "Jane Doe (DOB 1990-05-05)", "(born 5/5/1990)", "(D.O.B.: …)": a date of birth in brackets
  // after the name, with or without a colon.
  static const Regex bracketedDob(
      R"(\(\s*(?:DOB|D\.O\.B\.?|date of birth|born)\s*:?\s*([^)]*)\))", "i");
  static const Regex bracketedTail(R"(\s*\(.*$)");
  static const Regex regarding(R"(^\s*(?:re|regarding)\s*:\s*(.+)$)", "i");
  static const Regex extension(R"(\.[a-z0-9]+$)", "i");
  static const Regex nameInFileName(R"(^([A-Za-z'-]+)[_ ,]+([A-Za-z'-]+)[_ -]+\d)");

  ParsedNote note;
  note.file = sanitizeUtf8(path);
  // Everything below, the body key and hash included, works on this sanitized copy. The body is a
  // view into it, so note.text must not be changed while the view is in use.
  note.text = sanitizeUtf8(text);
  const std::string_view body = note.text;

  size_t start = 0;
  // With <= an empty last line is still visited. After the last line start becomes size + 1, which
  // ends the loop: for "ab" it goes from 0 to 3.
  for (int lineIndex = 0; lineIndex < 25 && start <= body.size(); ++lineIndex) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view line = body.substr(start, end - start);
    start = end + 1;

    for (const HeaderFieldValue& field : parseHeaderFields(line)) {
      const std::string slot = headerSlot(field.label);
      // Values without two adjacent letters, such as "____", are passed over, so a later line can
      // still supply the name.
      if (slot == "patient" && !note.patientName && twoLetters.test(field.value)) {
        const std::string name = normalizePersonName(
            trailingId.replace(bracketedTail.replace(field.value, "", false), "", false));
        if (!name.empty()) note.patientName = name;
      } else if (slot == "dob" && !note.dob) {
        // A value that does not parse leaves the field empty, and a later line can fill it.
        note.dob = parseArchiveDate(field.value);
      } else if (slot == "date" && !note.date) {
        note.date = parseArchiveDate(field.value);
      }
    }
    if (!note.dob) {
      if (auto m = bracketedDob.exec(line)) note.dob = parseArchiveDate(m->group(1));
    }
    if (!note.patientName) {
      if (auto m = regarding.exec(line)) {
        std::string_view captured = m->group(1);
        // Keeps only what stands before the first separator: "Re: Jane Doe, DOB 5/5/1990" gives
        // "Jane Doe".
        captured = captured.substr(0, std::min(captured.find_first_of(",;("), captured.size()));
        const std::string name = normalizePersonName(captured);
        if (!name.empty()) note.patientName = name;
      }
    }
  }

  const std::string_view baseWithExt = archive_internal::fileNameOf(note.file);
  const std::string base = extension.replace(baseWithExt, "", false);

  if (!note.patientName) {
    if (auto m = nameInFileName.exec(base)) {
      const std::string_view first = m->group(1);
      const std::string_view second = m->group(2);
      // Last_First_date or "Last, First date": the separator right after the first word tells
      // which way round the name is written.
      const std::string_view lead = std::string_view(base).substr(0, first.size() + 2);
      // The first word cannot itself contain a comma or underscore, so a hit can only come from
      // the two characters after it. "Doe_Jane_2021" has the lead "Doe_J" and is last name first;
      // "Jane Doe 2021" has "Jane D" and is not.
      const bool lastFirst = lead.find_first_of(",_") != std::string_view::npos;
      const std::string name =
          lastFirst ? normalizePersonName(std::string(first) + ", " + std::string(second))
                    : titleCaseName(std::string(first) + " " + std::string(second));
      if (!name.empty()) note.patientName = name;
    }
  }

  if (!note.date) {
    std::string dashed = base;
    // Makes "Doe_Jane_2021_03_05" readable as a date: the dashes give the patterns both their word
    // boundary and their separators.
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    note.date = parseArchiveDate(dashed);
    if (!note.date) note.date = parseArchiveDate(firstCodePoints(body, 600));
  }

  note.measures = extractMeasures(body);
  note.bodyKey = bodyKeyOf(body);
  // contentFingerprint applies the same bodyKeyOf and fingerprint steps to an imported visit, so a
  // change to one side alone would make the two disagree.
  note.hash = fingerprint(note.bodyKey);
  return note;
}

}  // namespace quillon
