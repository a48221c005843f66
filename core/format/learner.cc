/*
 * Learns a note format from sample notes by looking at what repeats across them. collectHeadings
 * groups candidate lines by key, keepHeadings and dropTitlesAboveSections decide which keys are
 * sections, and sectionSpans cuts the notes at those. findSignoffs comes next because it shortens
 * the last span, which the section learning then reads. Lines above the first span become the
 * header, and the patient names in it help to tell the practice's own repeated lines from one
 * patient's. Key entries and spans point into the candidate lists, which must therefore stay alive
 * and unchanged until learnFormat is done.
 */
#include "core/format/learner.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/common/ids.h"
#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/format/phrasing.h"
#include "core/format/roles.h"
#include "core/text/clean.h"
#include "core/text/stats.h"

namespace quillon {
namespace {

constexpr std::string_view kNoHeadingsWarning =
    "No repeated headings were found. Quillon will use a plain SOAP layout until you add notes "
    "with headings.";

// Finds a date anywhere in a line: slashed, year first, or with a month name. Case counts, so a
// month in lower case is not found. The month is matched by its first letters plus any lower-case
// rest, which covers both "Sep" and "September". detectDateFormat classifies what this finds, so a
// form added here needs a class there.
const Regex& datePattern() {
  static const Regex re(
      R"(\b(\d{1,2}\/\d{1,2}\/\d{2,4}|\d{4}-\d{2}-\d{2}|(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)[a-z]*\.? \d{1,2}, \d{4})\b)");
  return re;
}

// The words match anywhere in the line and in either case; a rule of three or more underscores and
// "/s/" count only at its start. A body sentence that mentions a signature matches too, which is
// why findSignoffs applies this only while walking up from the end of a note.
const Regex& signaturePattern() {
  static const Regex re(
      R"(\b(electronically signed|e-?signed|signed(?: by)?|signature|attest\w*|provider signature|rendering provider)\b|^_{3,}|^\s*\/s\/)",
      "i");
  return re;
}

// "Date: 09/21/2026" is how most notes write it, so the label is read in either case.
const Regex& dateLinePattern() {
  // Anchored at both ends, so the date, with or without its label, has to fill the line. "Seen
  // 09/21/2026 for neck pain" does not match, and a sign-off walk therefore stops at such a body
  // line.
  static const Regex re(
      R"(^\s*(?:[Dd]ate(?: [Ss]igned)?:?\s*)?(\d{1,2}\/\d{1,2}\/\d{2,4}|\d{4}-\d{2}-\d{2}|[A-Z][a-z]{2,8}\.? \d{1,2}, \d{4})\s*$)");
  return re;
}

// Anchored at the start only, so more text, such as a licence number, may follow the credentials.
// On its own a match proves little; findSignoffs asks for it only after a signature or date line
// was found below.
const Regex& nameWithCredentialsPattern() {
  static const Regex re(
      R"(^(?:dr\.?\s+)?[A-Z][a-z]+(?:\s+[A-Z]\.?)?\s+[A-Z][A-Za-z'-]+,?\s+(?:DC|MD|DO|DPT|PT|PTA|NP|PA-C|PA|OT|OTR|ATC|LAc|RN)\b)");
  return re;
}

// Strips ASCII whitespace only, so a line holding just a non-breaking space is not blank to
// isBlank. The result points into the argument and must not outlive it.
std::string_view trimView(std::string_view s) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string trim(std::string_view s) { return std::string(trimView(s)); }

bool isBlank(std::string_view s) { return trimView(s).empty(); }

// Cuts out just the matched marker and keeps whatever stands before it on the line. A line without
// a marker comes back unchanged.
std::string removeBulletMarker(std::string_view line) {
  if (const auto m = bulletMarkerPattern().exec(line))
    return std::string(line.substr(0, m->start())) + std::string(line.substr(m->end()));
  return std::string(line);
}

// The marker of a bullet line as the template stores it: every numbered marker is "1.".
std::optional<std::string> bulletMarkerOf(std::string_view line) {
  const auto m = bulletMarkerPattern().exec(line);
  if (!m) return std::nullopt;
  const std::string_view marker = m->group(1);
  // Without this, "1.", "2." and "3." would be three different markers and would split the vote
  // that picks a section's bullet in learnSection.
  if (!marker.empty() && marker.front() >= '0' && marker.front() <= '9') return "1.";
  return std::string(marker);
}

std::string joinStrings(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Joins the lines with exactly one newline between them. styleSampleNotes adds 1 for each line
// when it works out offsets into this text, so the two must change together.
std::string noteText(const ExtractedDocument& note) {
  std::string out;
  for (size_t i = 0; i < note.lines.size(); ++i) {
    if (i) out += '\n';
    out += note.lines[i].text;
  }
  return out;
}

// The part of a candidate's line that is the heading: the whole line for an own-line heading,
// the text before the first colon for an inline one.
std::string headingPart(const HeadingCandidate& c) {
  if (c.own) return c.raw;
  const size_t colon = c.raw.find(':');
  return colon == std::string::npos ? c.raw : c.raw.substr(0, colon);
}

// One heading key with its places in all notes. The first candidate is the earliest place and
// supplies the wording and position shown for rejected headings. Entries that are not kept stay in
// the list: consideredLines and occasionalHeadings read them, and spans refer to entries by index.
struct KeyEntry {
  std::string key;
  std::vector<size_t> notes;  // distinct, ascending
  std::vector<std::pair<size_t, const HeadingCandidate*>> candidates;
  std::optional<std::string> role;
  bool kept = false;
  bool aboveSections = false;  // kept at first, then dropped as a line above the first section
};

// One kept section in one note. The heading stands on line start and the section runs up to, but
// not including, line end; keyIndex points into Headings::keys.
struct Span {
  size_t keyIndex = 0;
  size_t start = 0;
  size_t end = 0;
  const HeadingCandidate* candidate = nullptr;
};

HeadingNumbering numberingOf(std::string_view part) {
  const auto m = numberedLinePattern().exec(part);
  if (!m) return HeadingNumbering::kNone;
  // Group 1 is the arabic number and group 2 its delimiter; a delimiter other than ")" counts as
  // the dot form. Groups 3 and 4 stand for the roman and letter forms.
  if (m->matched(1)) {
    return m->group(2) == ")" ? HeadingNumbering::kArabicParen : HeadingNumbering::kArabicDot;
  }
  if (m->matched(3)) return HeadingNumbering::kRoman;
  if (m->matched(4)) return HeadingNumbering::kLetter;
  return HeadingNumbering::kNone;
}

// Judges case on the heading text that headingText gives for the part. Capitals are tested first,
// since a heading in capitals would also pass the Title Case test below.
HeadingCase caseOf(std::string_view part) {
  const std::string text = headingText(part);
  if (isAllCaps(text)) return HeadingCase::kUpper;
  bool anyLong = false, allCapital = true;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i == start) break;
    const std::string_view word(text.data() + start, i - start);
    // Words of up to three characters are ignored, so "History of Present Illness" is Title Case
    // despite "of", while "Plan of care" is sentence case because of "care". A heading with no
    // longer word at all falls to sentence case unless it is all capitals.
    if (codePointCount(word) > 3) {
      anyLong = true;
      if (!(word.front() >= 'A' && word.front() <= 'Z')) allCapital = false;
    }
  }
  return anyLong && allCapital ? HeadingCase::kTitle : HeadingCase::kSentence;
}

// Takes one vote from each section found in each note, so a note with more sections weighs more
// than a short one.
HeadingStyle learnHeadingStyle(const std::vector<std::vector<Span>>& spans) {
  std::vector<HeadingNumbering> numbering;
  std::vector<HeadingCase> cases;
  size_t total = 0, colon = 0, inlineCount = 0, markdown = 0;
  for (const auto& noteSpans : spans) {
    for (const Span& span : noteSpans) {
      const HeadingCandidate& c = *span.candidate;
      const std::string part = headingPart(c);
      numbering.push_back(numberingOf(part));
      cases.push_back(caseOf(part));
      ++total;
      if (c.raw.find(':') != std::string::npos) ++colon;
      if (!c.own) ++inlineCount;
      if (!c.raw.empty() && c.raw.front() == '#') ++markdown;
    }
  }
  HeadingStyle style;
  // Votes are counted by stored text, so ties go the way they always went.
  style.numbering = mostFrequent(numbering, [](HeadingNumbering v) {
                      return std::string(enumText(kHeadingNumberingTexts, v));
                    }).value_or(HeadingNumbering::kNone);
  style.headingCase = mostFrequent(cases, [](HeadingCase v) {
                        return std::string(enumText(kHeadingCaseTexts, v));
                      }).value_or(HeadingCase::kTitle);
  // These need a strict majority: 4 colons in 6 headings give 8 > 6 and set the flag, while 3 in 6
  // give 6 > 6 and leave it off.
  style.colon = colon * 2 > total;
  style.inlineBody = inlineCount * 2 > total;
  style.markdown = markdown * 2 > total;
  return style;
}

// Headings the candidate finder leaves alone because a single line cannot tell them from body
// text; only the learner's evidence across notes can: a short Title Case line that names a
// section ("Treatment Today", "Impression") and a SOAP letter used as a label ("S: Pt reports
// ..."). `taken` holds the lines that already are candidates.
std::vector<HeadingCandidate> layoutCandidates(const std::vector<ExtractedLine>& lines,
                                               const std::vector<HeadingCandidate>& taken) {
  // Takes capital letters only and needs text after the colon. "S: Pt reports pain" yields the key
  // "s" with "Pt reports pain" as inline body; a bare "S:" is not matched.
  static const Regex soapLetter(R"(^([SOAP])\s*:\s+(\S.*)$)");
  // One to four words, each either capitalised or one of the listed joining words, and no closing
  // punctuation.
  static const Regex titleWords(
      R"(^(?:[A-Z][A-Za-z'/&-]*|of|and|to|for|the|in|on|with|&|/)(?:\s+(?:[A-Z][A-Za-z'/&-]*|of|and|to|for|the|in|on|with|&|/)){0,3}$)");
  std::vector<HeadingCandidate> out;
  // This index only moves forward, so taken has to be in line order; otherwise a line that is
  // already a candidate could be added a second time.
  size_t next = 0;
  for (size_t index = 0; index < lines.size(); ++index) {
    while (next < taken.size() && taken[next].line < index) ++next;
    if (next < taken.size() && taken[next].line == index) continue;
    const std::string_view text = trimView(lines[index].text);
    if (text.size() < 2 || bulletMarkerPattern().test(text)) continue;
    if (const auto m = soapLetter.exec(text)) {
      out.push_back({.line = index,
                     .key = asciiLower(m->group(1)),
                     .raw = std::string(text),
                     .inlineBody = std::string(m->group(2)),
                     .own = false,
                     .strong = lines[index].hint == LineHint::kBold});
      continue;
    }
    // The shape alone would let in names and places, so the line must also name a section role and
    // must not be a header label.
    if (text.size() > 40 || !titleWords.test(text) || isHeaderFieldLabel(text) || !headingRole(text))
      continue;
    // Left not strong on purpose of the keeping rule: with three or more notes, such a line cannot
    // pass keepHeadings on the evidence of a single note and has to repeat.
    out.push_back({.line = index,
                   .key = headingKey(text),
                   .raw = std::string(text),
                   .inlineBody = std::nullopt,
                   .own = true,
                   .strong = false});
  }
  return out;
}

// The lines above a note's patient details: the first and last header-field lines ("Patient:",
// "DOB:", "Date of Service:") of the block at the top of the note, when it has one. The scan
// ends at the first line of running text or the first line written as a section heading, so a
// "Date:" in the sign-off is never taken for the top of the note.
struct HeaderBlock {
  std::optional<size_t> first;
  std::optional<size_t> last;
};

HeaderBlock headerBlock(const std::vector<ExtractedLine>& lines,
                        const std::vector<HeadingCandidate>& candidates) {
  static const Regex sentenceEnd(R"([.!?]$)");
  HeaderBlock block;
  size_t next = 0;
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string_view text = trimView(lines[index].text);
    if (text.empty()) continue;
    while (next < candidates.size() && candidates[next].line < index) ++next;
    const HeadingCandidate* candidate =
        next < candidates.size() && candidates[next].line == index ? &candidates[next] : nullptr;
    // One known label is enough to make the whole line part of the patient details, whatever other
    // labels share it.
    bool fields = false;
    for (const HeaderFieldValue& f : parseHeaderFields(text))
      if (isHeaderFieldLabel(f.label)) fields = true;
    if (fields) {
      if (!block.first) block.first = index;
      // Moves down with each field line, so unlabelled or unknown lines between the first and last
      // field lines end up inside the block.
      block.last = index;
      continue;
    }
    // Between two field lines a labelled line ("Diagnosis: lumbar strain") is part of the
    // block; whether it is followed by another field line decides below.
    if (block.first && candidate && !candidate->own) continue;
    // These are the forms read as a real section heading: a label with text before any field was
    // seen, or an own-line heading that ends in a colon or carries a number. A heading in capitals
    // without either does not end the scan, because a practice name can look the same.
    if (candidate && (!candidate->own || text.ends_with(':') || numberedLinePattern().test(text)))
      break;
    // More than 12 words or a closing full stop, question or exclamation mark is taken as running
    // text, so the top of the note is over.
    if (wordCount(text) > 12 || sentenceEnd.test(text)) break;
    // Before the first field, short plain lines such as a practice name or street are stepped
    // over. After it, the first plain line that is no candidate ends the block.
    if (block.first && !candidate) break;
  }
  return block;
}

// A practice name or a document title standing in the first lines of a note. Such a line is
// the note's letterhead even when a word of it reads like a section ("HARROWGATE PHYSICAL
// THERAPY", "Progress Note").
bool isLetterheadKey(std::string_view key) {
  // Both patterns are tied to the end of the key, so the last word decides: "physical therapy" is
  // a letterhead, "therapy goals" is not. That is a loose test, and collectHeadings applies it
  // only to own-line candidates near the top of notes without patient details.
  static const Regex practice(
      R"(\b(therapy|chiropractic|chiropractor|clinic|center|centre|rehab|rehabilitation|wellness|spine|sports?|associates|health|healthcare|medical|physio|physiotherapy|osteopathy|llc|inc|ltd|pc|group|institute|practice|family|partners)$)");
  static const Regex title(
      R"(\b(note|notes|evaluation|re ?evaluation|re ?eval|re ?exam|reexam)$)");
  return practice.test(key) || title.test(key);
}

// A name with credentials written at the very end of a note, "Mara Quell, DC" or "Dr. Ines
// Faro, DC": counted as the sign-off only when several notes end with the same line.
const Regex& trailingNamePattern() {
  static const Regex re(
      R"(^(?:Dr\.?\s+)?[A-Z][a-z]+(?:\s+[A-Z]\.?)?\s+[A-Z][A-Za-z'-]+,?\s+(?:DC|MD|DO|DPT|PT|PTA|NP|PA-C|PA|OT|OTR|ATC|LAc|RN|LMT|MPT|MSPT|CSCS)\b)");
  return re;
}

// The lines weighed as headings and rejected, with the reason a clinician can act on.
std::vector<ConsideredLine> consideredLines(
    const std::vector<ExtractedDocument>& notes,
    const std::vector<std::vector<HeadingCandidate>>& candidates, const std::vector<KeyEntry>& keys,
    const std::vector<std::tuple<std::string, std::string, size_t>>& letterhead, size_t minimum) {
  // Pairs a rejected line with its place, so that entries gathered in three separate passes can be
  // sorted into reading order at the end.
  struct Found {
    size_t note, line;
    ConsideredLine entry;
  };
  std::vector<Found> found;
  for (const KeyEntry& entry : keys) {
    if (entry.kept) continue;
    const auto& [note, first] = entry.candidates.front();
    // "Electronically signed: ..." is a label too, and no one's heading.
    if (signaturePattern().test(first->raw)) continue;
    // The order of the tests matters. A title dropped by dropTitlesAboveSections had already
    // passed keepHeadings, so the reasons based on counts or on lacking a heading's form would be
    // untrue for it and must come later.
    std::string reason;
    if (entry.aboveSections)
      reason = "stands above the first section and names no kind of section";
    else if (entry.notes.size() < minimum)
      reason = "appears in only one note; a heading has to repeat in at least two";
    else if (entry.notes.size() == 1)
      reason = "appears in only one note and is not written as a heading (capitals, bold or numbered)";
    else
      reason = "starts a line as a label but names no kind of section (such as History, Exam, "
               "Treatment, Assessment or Plan)";
    found.push_back({note, first->line,
                     {first->own ? first->raw : headingPart(*first), static_cast<int>(entry.notes.size()),
                      std::move(reason)}});
  }

  std::map<std::string, std::pair<size_t, size_t>> letterheadSeen;  // key → (first index, notes)
  for (size_t i = 0; i < letterhead.size(); ++i) {
    const auto& [key, raw, note] = letterhead[i];
    auto [it, inserted] = letterheadSeen.try_emplace(key, i, 0);
    ++it->second.second;
  }
  for (const auto& [key, seen] : letterheadSeen) {
    const auto& [_, raw, note] = letterhead[seen.first];
    // The letterhead tuple keeps no line number; 0 places the entry at the top of its note when
    // the list is sorted.
    found.push_back({note, 0,
                     {raw, static_cast<int>(seen.second),
                      "is at the top of the note, above or among the patient details: it belongs to "
                      "the header, not to the sections"}});
  }

  // Short lines standing alone in several notes that no rule took for a heading: usually the
  // clinician's real headings, written in a way the learner cannot be sure of.
  static const Regex sentenceEnd(R"([.!?,;:]$)");
  // Maps a key to its place in plain, which keeps the order of first appearance and the spelling
  // first seen.
  std::unordered_map<std::string, size_t> plainIndex;
  std::vector<std::tuple<std::string, std::set<size_t>, size_t, size_t>> plain;  // raw, notes, note, line
  for (size_t i = 0; i < notes.size(); ++i) {
    std::set<size_t> taken;
    for (const HeadingCandidate& c : candidates[i]) taken.insert(c.line);
    for (size_t l = 0; l < notes[i].lines.size(); ++l) {
      const std::string_view text = trimView(notes[i].lines[l].text);
      if (text.empty() || taken.count(l) || text.size() > 40 || wordCount(text) > 5 ||
          !(text.front() >= 'A' && text.front() <= 'Z') || sentenceEnd.test(text) ||
          bulletMarkerPattern().test(text) || text.find(':') != std::string_view::npos)
        continue;
      const std::string key = headingKey(text);
      if (key.empty()) continue;
      auto [it, inserted] = plainIndex.try_emplace(key, plain.size());
      if (inserted) plain.emplace_back(std::string(text), std::set<size_t>{}, i, l);
      // A set of note numbers, so a line that occurs twice in one note still counts as one note.
      std::get<1>(plain[it->second]).insert(i);
    }
  }
  for (const auto& [raw, inNotesSet, note, line] : plain) {
    // With fewer than three notes minimum is 1, but for these plain lines repetition is the only
    // evidence, so at least two notes are required in any case.
    if (inNotesSet.size() < std::max<size_t>(minimum, 2)) continue;
    const bool role = headingRole(raw).has_value();
    // True when the first non-blank line of every note equals this line exactly, case included.
    // That position outweighs a role in its words when the reason is chosen below.
    const bool top = std::all_of(notes.begin(), notes.end(), [&](const ExtractedDocument& doc) {
      for (const ExtractedLine& l : doc.lines)
        if (!isBlank(l.text)) return trimView(l.text) == raw;
      return false;
    });
    found.push_back({note, line,
                     {raw, static_cast<int>(inNotesSet.size()),
                      top ? "is the first line of every note: a letterhead, not a heading"
                      : role ? "stands on its own line but is not written as a heading (capitals, bold, "
                             "numbered or followed by a colon)"
                           : "stands on its own line but is not in capitals, bold, numbered or followed "
                             "by a colon, and names no kind of section"}});
  }

  // Sorted by note, then by line; entries at the same place keep the order in which the passes
  // above added them.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.note != b.note ? a.note < b.note : a.line < b.line;
  });
  std::vector<ConsideredLine> out;
  for (Found& f : found) {
    // The cap comes after the sort, so the entries that are cut are the ones furthest down the
    // notes.
    if (out.size() == kMaxConsideredLines) break;
    out.push_back(std::move(f.entry));
  }
  return out;
}
}  // namespace

std::vector<HeaderFieldValue> parseHeaderFields(std::string_view line) {
  // A value runs to the next label, a pipe before a capital, a tab or the end of the line. After a
  // single space only the listed labels start a new field: "Patient: Corwin Ashcombe MRN: 4471"
  // gives two fields, whereas "Plan: rest Goal: walk" stays one with the value "rest Goal: walk".
  // Two or more spaces let any label-shaped text start one. A value may be empty.
  static const Regex re(
      R"(([A-Z][A-Za-z#./ ]{0,24}?)\s*:\s*(.*?)(?=\s{2,}[A-Z][A-Za-z#./ ]{0,24}?\s*:|\s+(?:DOB|D\.O\.B\.?|Date of Birth|Visit #|Visit No\.?|Visit|Date of Service|Date|DOS|MRN|Provider|Clinician|Therapist|Physician|Age|Sex|Gender|Insurance|Acct|Account|Referring(?: Physician| Provider)?)\s*:|\s*\|\s*[A-Z]|\t|$))");
  std::vector<HeaderFieldValue> fields;
  for (const Match& m : re.matchAll(line)) {
    std::string label = trim(m.group(1));
    if (label.empty()) continue;
    fields.push_back({std::move(label), trim(m.group(2))});
  }
  return fields;
}

// Sorts a label into the kind of value it holds, ignoring case and outer spaces. The patterns
// cover the whole label, so "Patient" gives "patient" but "Patient goals" gives "other".
// learnHeader and headerPreviewLine treat provider and other as the two slots a visit does not
// fill.
std::string headerSlot(std::string_view label) {
  static const std::pair<Regex, const char*> kSlots[] = {
      {Regex(R"(^(patient(?: name)?|name|pt(?: name)?|client)$)"), "patient"},
      {Regex(R"(^(dob|d\.o\.b\.?|date of birth|birth ?date)$)"), "dob"},
      {Regex(R"(^(date(?: of service)?|dos|visit date|service date|date seen)$)"), "date"},
      {Regex(R"(^(visit(?: #| no\.?| number)?|visit|treatment #|tx #|session(?: #)?)$)"), "visit"},
      {Regex(R"(^(provider|clinician|physician|therapist|doctor|treating (?:provider|clinician)|rendering provider)$)"),
       "provider"},
  };
  const std::string key = asciiLower(trimView(label));
  for (const auto& [re, slot] : kSlots)
    if (re.test(key)) return slot;
  return "other";
}

std::vector<HeaderLine> learnHeader(const std::vector<std::vector<std::string>>& linesPerNote) {
  std::vector<HeaderLine> header;
  const size_t n = linesPerNote.size();
  if (n == 0) return header;

  // The note with the most header lines serves as the model for line order and layout; on a tie
  // the earliest one wins, since only a longer list replaces it.
  size_t pattern = 0;
  for (size_t i = 1; i < n; ++i)
    if (linesPerNote[i].size() > linesPerNote[pattern].size()) pattern = i;

  // label (lower case) → every value written under it, over all notes
  std::unordered_map<std::string, std::vector<std::string>> values;
  // Values are pooled under the lower-case label, so "PROVIDER:" in one note and "Provider:" in
  // another are compared with each other.
  for (const auto& lines : linesPerNote)
    for (const std::string& line : lines)
      for (const HeaderFieldValue& f : parseHeaderFields(line))
        values[asciiLower(f.label)].push_back(f.value);

  for (const std::string& line : linesPerNote[pattern]) {
    const std::vector<HeaderFieldValue> fields = parseHeaderFields(line);
    if (!fields.empty()) {
      HeaderLine out;
      out.kind = HeaderLineKind::kFields;
      // One separator is chosen for the whole line, with a pipe taking precedence over a tab.
      // Anything else becomes four spaces, whatever the spacing was.
      out.gap = line.find('|') != std::string::npos    ? " | "
                : line.find('\t') != std::string::npos ? "\t"
                                                       : "    ";
      for (const HeaderFieldValue& f : fields) {
        HeaderField field;
        field.label = f.label;
        field.slot = headerSlot(f.label);
        const std::vector<std::string>& seen = values[asciiLower(f.label)];
        // A constant is stored only for provider and other fields, so one patient's name or birth
        // date is not written into new notes. It also needs several notes, as many values as
        // notes, and all of them equal: the same provider in 3 of 3 notes is kept, in 2 of 3 it is
        // not.
        const bool visitFills = field.slot != "provider" && field.slot != "other";
        if (!visitFills && n > 1 && seen.size() == n &&
            std::all_of(seen.begin(), seen.end(), [&](const std::string& v) { return v == seen[0]; }))
          field.constant = seen[0];
        out.fields.push_back(std::move(field));
      }
      header.push_back(std::move(out));
      continue;
    }
    // A line without fields is the clinic's own only when another note repeats it; otherwise it
    // belongs to that one note (a patient's name, a one-off remark) and must not be written
    // into every new note.
    const std::string wanted = asciiLower(trimView(line));
    // With a single note there is nothing to compare against, so its lines without fields are all
    // kept.
    bool shared = n == 1;
    for (size_t i = 0; i < n && !shared; ++i) {
      if (i == pattern) continue;
      for (const std::string& other : linesPerNote[i])
        if (asciiLower(trimView(other)) == wanted) {
          shared = true;
          break;
        }
    }
    if (shared) {
      HeaderLine out;
      out.text = trim(line);
      header.push_back(std::move(out));
    }
  }
  return header;
}

// Picks one whole sign-off block by vote, so lines from different notes are not mixed. Notes
// without a sign-off are left out and cannot outvote the others; if none has one, the result is
// empty.
std::vector<std::string> learnSignoff(const std::vector<std::vector<std::string>>& signoffs) {
  std::vector<std::vector<std::string>> lists;
  for (const auto& lines : signoffs) {
    if (lines.empty()) continue;
    std::vector<std::string> replaced;
    // The date gives way to a placeholder before the vote, or the same signature on different days
    // would count as different blocks.
    for (const std::string& line : lines)
      replaced.push_back(datePattern().replace(line, "{date}"));
    lists.push_back(std::move(replaced));
  }
  return mostFrequent(lists, [](const std::vector<std::string>& l) { return joinStrings(l, "\n"); })
      .value_or(std::vector<std::string>{});
}

// Each date found gets one vote for its written form and the most frequent form wins. The day and
// month order of slashed dates is taken as month first; the text is not checked for it.
std::string detectDateFormat(std::string_view text) {
  static const Regex iso(R"(^\d{4}-)");
  static const Regex mmddyyyy(R"(^\d{2}\/\d{2}\/\d{4}$)");
  static const Regex mdyyyy(R"(^\d{1,2}\/\d{1,2}\/\d{4}$)");
  static const Regex mdyy(R"(^\d{1,2}\/\d{1,2}\/\d{2}$)");
  static const Regex longName(R"(^[A-Z][a-z]{3,}\.? )");
  static const Regex shortPrefix(R"(^(?:Sep|Sept|Oct|Nov|Dec|Jan|Feb|Mar|Apr|Jun|Jul|Aug)\.? )");
  static const Regex shortName(R"(^[A-Z][a-z]{2}\.? )");
  std::vector<std::string> classes;
  for (const Match& m : datePattern().matchAll(text)) {
    const std::string_view d = m.str();
    // The test for two digits comes before the looser one, which would match the same dates:
    // "03/14/2026" is MM/DD/YYYY, "3/14/2026" is M/D/YYYY.
    if (iso.test(d)) classes.push_back("YYYY-MM-DD");
    else if (mmddyyyy.test(d)) classes.push_back("MM/DD/YYYY");
    else if (mdyyyy.test(d)) classes.push_back("M/D/YYYY");
    else if (mdyy.test(d)) classes.push_back("M/D/YY");
    else if (longName.test(d) && !shortPrefix.test(d)) classes.push_back("Month D, YYYY");
    else if (shortName.test(d)) classes.push_back("Mon D, YYYY");
    else classes.push_back("Month D, YYYY");
  }
  return mostFrequent(classes).value_or("MM/DD/YYYY");
}

// Finds sentences that return in several notes of a section, even with other numbers or slightly
// different words. Here note is an index into bodies, and patients must run parallel to it;
// noteCount is the number of all notes, including those without this section.
std::vector<StockLine> findStockLines(const std::vector<std::vector<std::string>>& bodies,
                                      size_t noteCount, const std::vector<std::string>& patients) {
  struct Member {
    size_t note;
    std::string text;
    std::string shape;
    StemSet stems;
  };
  std::vector<std::vector<Member>> groups;
  for (size_t note = 0; note < bodies.size(); ++note) {
    std::vector<std::string> lines;
    for (const std::string& line : bodies[note]) lines.push_back(removeBulletMarker(line));
    for (const std::string& sentence : splitSentences(joinStrings(lines, "\n"))) {
      // Very short sentences and lists of values would group by chance rather than by habit.
      if (wordCount(sentence) < 3 || isMostlyMeasures(sentence)) continue;
      Member member{note, trim(sentence), "", {}};
      member.shape = textShape(member.text);
      member.stems = stemSet(member.text);
      // Overlap is shared stems over all distinct stems: 4 shared of 5 gives 0.8 and joins, 3 of 4
      // gives 0.75 and does not. Matching any one member is enough, so a group can widen as it
      // grows.
      auto joins = [&](const std::vector<Member>& group) {
        return std::any_of(group.begin(), group.end(), [&](const Member& other) {
          return other.shape == member.shape || jaccard(other.stems, member.stems) >= 0.8;
        });
      };
      // The sentence goes to the first group that accepts it, not the closest one, so the result
      // depends on the order of the notes.
      auto group = std::find_if(groups.begin(), groups.end(), joins);
      if (group == groups.end()) groups.emplace_back().push_back(std::move(member));
      else group->push_back(std::move(member));
    }
  }

  static const Regex number(R"(\d+(?:\.\d+)?)");
  static const std::set<std::string> kStopStems = {"repor", "state", "note",  "notes",
                                                   "today", "visit", "right", "left",
                                                   "level", "since", "about"};
  std::vector<StockLine> stock;
  for (const auto& group : groups) {
    std::set<size_t> notes;
    std::set<std::string> whose;
    for (const Member& m : group) {
      notes.insert(m.note);
      const bool named = m.note < patients.size() && !patients[m.note].empty();
      whose.insert(named ? patients[m.note] : "\n" + std::to_string(m.note));
    }
    // Repetition within one patient's notes may just be that patient's history, so a line needs
    // two notes and two patients. Three visits of one named patient with the same sentence give
    // notes 3 and whose 1, and the line is dropped.
    if (notes.size() < 2 || whose.size() < 2) continue;
    std::vector<std::string> shapes;
    for (const Member& m : group) shapes.push_back(m.shape);
    // A group is created together with its first member, so there is at least one shape to vote
    // on. The text is then taken from a real sentence with the commonest shape, not put together
    // from several.
    const std::string shape = *mostFrequent(shapes);
    const Member& rep = *std::find_if(group.begin(), group.end(),
                                      [&](const Member& m) { return m.shape == shape; });
    StockLine line;
    // The numbers become slots: "Heat applied for 12 minutes" turns into "Heat applied for {n}
    // minutes" with one slot. The loop below steps 3 bytes at a time past each "{n}" it counts.
    line.text = number.replace(rep.text, "{n}");
    for (size_t at = line.text.find("{n}"); at != std::string::npos;
         at = line.text.find("{n}", at + 3))
      ++line.slots;
    line.count = static_cast<int>(notes.size());
    // Anchors are the stems of the line's content words, in order and without repeats. Stems on
    // the stop list are left out because they turn up in too many sentences to identify one.
    for (const std::string& word : contentWords(rep.text)) {
      std::string stem = wordStem(word);
      if (kStopStems.count(stem) ||
          std::find(line.anchors.begin(), line.anchors.end(), stem) != line.anchors.end())
        continue;
      line.anchors.push_back(std::move(stem));
    }
    // Measured against all notes, not just those with the section: a line found in all 3 bodies of
    // a section that 4 notes could have had gets count 3 and always false.
    line.always = notes.size() == noteCount && noteCount >= 2;
    stock.push_back(std::move(line));
  }
  // The most widely used lines come first; lines with equal counts stay in order of first
  // appearance.
  std::stable_sort(stock.begin(), stock.end(),
                   [](const StockLine& a, const StockLine& b) { return a.count > b.count; });
  return stock;
}

namespace {

// Every note's heading candidates and the headings they share, in order of first appearance.
struct Headings {
  std::vector<std::vector<HeadingCandidate>> candidates;  // per note, in line order
  std::vector<KeyEntry> keys;
  // Gives the place of a key in keys. Entries are added but not removed or reordered, so these
  // indexes stay good for spans and for sectionRole.
  std::unordered_map<std::string, size_t> keyIndex;
  // Lines set aside as letterhead: (key, line as written, note).
  std::vector<std::tuple<std::string, std::string, size_t>> letterhead;
};

// Finds the heading candidates of every note, setting aside those of the letterhead.
Headings collectHeadings(const std::vector<ExtractedDocument>& notes) {
  const size_t n = notes.size();
  Headings headings;
  headings.candidates.resize(n);
  std::vector<std::vector<HeadingCandidate>>& candidates = headings.candidates;
  std::vector<KeyEntry>& keys = headings.keys;
  std::unordered_map<std::string, size_t>& keyIndex = headings.keyIndex;
  std::vector<std::tuple<std::string, std::string, size_t>>& letterhead = headings.letterhead;
  for (size_t i = 0; i < n; ++i) {
    std::vector<HeadingCandidate> found = findHeadingCandidates(notes[i].lines);
    std::vector<HeadingCandidate> extra = layoutCandidates(notes[i].lines, found);
    if (!extra.empty()) {
      found.insert(found.end(), std::make_move_iterator(extra.begin()),
                   std::make_move_iterator(extra.end()));
      // headerBlock and the rank count below both walk the candidates forward once and need them
      // in line order.
      std::stable_sort(found.begin(), found.end(),
                       [](const HeadingCandidate& a, const HeadingCandidate& b) { return a.line < b.line; });
    }
    // The letterhead, the note's title and anything written among the patient details belong
    // to the header, however they are styled and whatever words they use.
    const HeaderBlock block = headerBlock(notes[i].lines, found);
    size_t rank = 0;  // non-blank lines above the candidate
    size_t scanned = 0;
    for (HeadingCandidate& c : found) {
      for (; scanned < c.line; ++scanned)
        if (!isBlank(notes[i].lines[scanned].text)) ++rank;
      // Covers lines above the first field as well as those between the first and last field
      // lines.
      const bool aboveFields = block.first && (c.line < *block.first || (block.last && c.line < *block.last));
      // Without patient details to mark the top, only an own-line candidate among the first three
      // non-blank lines can be a letterhead, and its key must read like one.
      const bool topLine = !block.first && rank < 3 && c.own && isLetterheadKey(c.key);
      if (!c.key.empty() && (aboveFields || topLine)) {
        // Clearing the key takes the line out of the heading count and out of sectionSpans. The
        // candidate itself stays in the list, so consideredLines still sees its line as taken and
        // does not report it twice.
        letterhead.emplace_back(c.key, c.raw, i);
        c.key.clear();
      }
    }
    // The list has to be in its final place before the loop below stores the address of its
    // elements. Moving Headings later hands over the buffers without moving the elements, so those
    // pointers hold.
    candidates[i] = std::move(found);
    for (const HeadingCandidate& c : candidates[i]) {
      if (c.key.empty()) continue;
      auto [it, inserted] = keyIndex.try_emplace(c.key, keys.size());
      if (inserted) {
        keys.push_back({c.key, {}, {}, headingRole(c.key), false});
      }
      KeyEntry& entry = keys[it->second];
      // Notes are handled in ascending order, so comparing with the last entry is enough to keep
      // the list free of duplicates.
      if (entry.notes.empty() || entry.notes.back() != i) entry.notes.push_back(i);
      entry.candidates.emplace_back(i, &c);
    }
  }
  return headings;
}

// Which headings are kept: seen in enough notes, and standing as headings or naming a role.
void keepHeadings(std::vector<KeyEntry>& keys, size_t minimum) {
  for (KeyEntry& entry : keys) {
    const bool anyOwn = std::any_of(entry.candidates.begin(), entry.candidates.end(),
                                    [](const auto& c) { return c.second->own; });
    const bool anyStrong = std::any_of(entry.candidates.begin(), entry.candidates.end(),
                                       [](const auto& c) { return c.second->strong; });
    const bool hasRole = entry.role.has_value();
    // The usual path needs enough notes plus either an own-line form or a role, so an inline label
    // without a role is not kept however often it repeats. The second path lets a heading from a
    // single note through if it has a role, stands on its own line and is strongly marked; it
    // matters when minimum is 2.
    entry.kept = (entry.notes.size() >= minimum && (anyOwn || hasRole)) ||
                 (entry.notes.size() == 1 && anyOwn && hasRole && anyStrong);
  }
}

// A clinic name or document title above the first real section is no section.
void dropTitlesAboveSections(std::vector<KeyEntry>& keys, size_t n) {
  // Holds, per note, the line of the first kept heading that has a role. It is filled completely
  // before the second loop compares against it.
  std::vector<std::optional<size_t>> firstRoleLine(n);
  for (const KeyEntry& entry : keys) {
    if (!entry.kept || !entry.role) continue;
    for (const auto& [note, c] : entry.candidates)
      if (!firstRoleLine[note] || c->line < *firstRoleLine[note]) firstRoleLine[note] = c->line;
  }
  for (KeyEntry& entry : keys) {
    if (!entry.kept || entry.role) continue;
    // Every occurrence has to stand above the first role heading of its note. One occurrence
    // further down, or in a note with no such heading, keeps the entry as a section.
    const bool allAbove =
        std::all_of(entry.candidates.begin(), entry.candidates.end(), [&](const auto& c) {
          return firstRoleLine[c.first] && c.second->line < *firstRoleLine[c.first];
        });
    if (allAbove) {
      entry.kept = false;
      entry.aboveSections = true;
    }
  }
}

// The kept candidates of each note in line order, each running to the next.
std::vector<std::vector<Span>> sectionSpans(const std::vector<ExtractedDocument>& notes,
                                            const Headings& headings) {
  const size_t n = notes.size();
  std::vector<std::vector<Span>> spans(n);
  for (size_t i = 0; i < n; ++i) {
    for (const HeadingCandidate& c : headings.candidates[i]) {
      if (c.key.empty()) continue;
      const size_t k = headings.keyIndex.at(c.key);
      if (headings.keys[k].kept) spans[i].push_back({k, c.line, 0, &c});
    }
    for (size_t s = 0; s < spans[i].size(); ++s)
      spans[i][s].end = s + 1 < spans[i].size() ? spans[i][s + 1].start : notes[i].lines.size();
  }
  return spans;
}

// Each note's sign-off lines; the last section of a note then ends where its sign-off starts.
std::vector<std::vector<std::string>> findSignoffs(const std::vector<ExtractedDocument>& notes,
                                                   std::vector<std::vector<Span>>& spans) {
  const size_t n = notes.size();
  // Sign-off: walk up from the last line while the lines are signatures, dates or (once one
  // was found) a name with credentials.
  // A name with credentials that ends two or more of three or more notes is the clinician's
  // sign-off even without a "Signed" line; with fewer notes one repeated line is too little to
  // tell a signature from the last line of a section.
  std::optional<std::string> trailingName;
  if (n >= 3) {
    std::vector<std::string> lastLines;
    for (size_t i = 0; i < n; ++i) {
      const auto& lines = notes[i].lines;
      // Looks at the last non-blank line of each note and no further, so a note adds at most one
      // name to the vote.
      for (size_t l = lines.size(); l-- > 0;) {
        if (isBlank(lines[l].text)) continue;
        if (trailingNamePattern().test(trimView(lines[l].text))) lastLines.push_back(trim(lines[l].text));
        break;
      }
    }
    if (const auto common = mostFrequent(lastLines);
        common && std::count(lastLines.begin(), lastLines.end(), *common) >= 2)
      trailingName = *common;
  }

  std::vector<std::vector<std::string>> signoffs(n);
  for (size_t i = 0; i < n; ++i) {
    const auto& lines = notes[i].lines;
    // The walk stops below the last heading, so a heading line is not taken into the sign-off. In
    // a note without sections it may go up to the top.
    const size_t floor = spans[i].empty() ? 0 : spans[i].back().start + 1;
    std::vector<std::string> found;
    std::optional<size_t> stoppedAt;
    for (size_t l = lines.size(); l-- > floor;) {
      const std::string& text = lines[l].text;
      if (isBlank(text)) continue;
      // A name with credentials needs a signature or date line already found below it. The shared
      // trailing name is the exception: it may open the walk, but only as the lowest non-blank
      // line.
      if (signaturePattern().test(text) || dateLinePattern().test(text) ||
          (!found.empty() && nameWithCredentialsPattern().test(text)) ||
          (found.empty() && trailingName && trimView(text) == *trailingName)) {
        found.push_back(text);
        continue;
      }
      stoppedAt = l;
      break;
    }
    if (!spans[i].empty() && !found.empty())
      spans[i].back().end = stoppedAt ? *stoppedAt + 1 : spans[i].back().start + 1;
    // The lines were gathered from the bottom up and are put back in reading order.
    std::reverse(found.begin(), found.end());
    for (std::string& line : found) line = trim(line);
    signoffs[i] = std::move(found);
  }
  return signoffs;
}

// The patient's name as the first "patient" field of the header lines gives it, or "".
std::string patientShownName(const std::vector<std::string>& header) {
  for (const std::string& line : header)
    for (const HeaderFieldValue& field : parseHeaderFields(line))
      if (headerSlot(field.label) == "patient" && !field.value.empty()) return field.value;
  return "";
}

// Per note, the patient its header names, compared without case or spacing; "" when none.
std::vector<std::string> patientsNamed(const std::vector<std::vector<std::string>>& headers) {
  static const Regex spaces(R"(\s+)");
  // The result has one entry per note, so it can be indexed by note number. An empty name means
  // unknown, and callers must not take two empty ones for the same patient.
  std::vector<std::string> out;
  out.reserve(headers.size());
  for (const auto& header : headers) out.push_back(asciiLower(spaces.replace(patientShownName(header), " ")));
  return out;
}

// One section learned from the bodies it has in the notes.
TemplateSection learnSection(const std::vector<ExtractedDocument>& notes,
                             const std::vector<std::vector<Span>>& spans, const KeyEntry& entry,
                             size_t k, const std::vector<std::string>& patients) {
  const size_t n = notes.size();
  std::vector<double> positions;
  std::vector<std::vector<std::string>> bodies;
  std::vector<std::string> bodyPatients;
  std::vector<std::string> headings;
  for (size_t i = 0; i < n; ++i) {
    const auto& noteSpans = spans[i];
    // Finds the first span with this key; a heading that occurs twice in a note adds only its
    // first body here. Notes without the section add nothing.
    const auto span = std::find_if(noteSpans.begin(), noteSpans.end(),
                                   [&](const Span& s) { return s.keyIndex == k; });
    if (span == noteSpans.end()) continue;
    const size_t index = static_cast<size_t>(span - noteSpans.begin());
    // Added in step with bodies, because findStockLines looks up the patient by body index and
    // skipped notes would shift it.
    bodyPatients.push_back(i < patients.size() ? patients[i] : "");
    const double divisor = noteSpans.size() > 1 ? static_cast<double>(noteSpans.size() - 1) : 1;
    // Places the section on a scale from 0 to 1000 so that notes of different length compare:
    // third of five is 2 / 4, so 500. A lone section gets 0, the divisor being held at 1. The
    // median is divided by 1000 again for order.
    positions.push_back(std::round(static_cast<double>(index) / divisor * 1000));
    std::vector<std::string> body;
    if (span->candidate->inlineBody && !isBlank(*span->candidate->inlineBody))
      body.push_back(*span->candidate->inlineBody);
    for (size_t l = span->start + 1; l < span->end && l < notes[i].lines.size(); ++l) {
      const ExtractedLine& line = notes[i].lines[l];
      if (isBlank(line.text)) continue;
      // List items whose marker lives in the document's formatting rather than its text get a
      // visible one, so that they count as bullets below.
      if (line.hint == LineHint::kList && !bulletMarkerPattern().test(line.text))
        body.push_back("• " + line.text);
      else
        body.push_back(line.text);
    }
    bodies.push_back(std::move(body));
    headings.push_back(headingText(headingPart(*span->candidate)));
  }

  TemplateSection section;
  section.key = entry.key;
  section.heading = mostFrequent(headings).value_or(entry.key);
  // The heading's wording decides the role when it names one. Otherwise the role is judged from
  // the sentences found under it, with "other" as the fallback.
  if (const auto role = headingRole(section.heading)) {
    section.role = *role;
  } else {
    std::vector<std::string> all;
    for (const auto& body : bodies) all.insert(all.end(), body.begin(), body.end());
    section.role = bestSentenceRole(joinStrings(all, " "), "other").role;
  }

  size_t lineCount = 0;
  std::vector<std::string> markers;
  for (const auto& body : bodies) {
    lineCount += body.size();
    for (const std::string& line : body)
      if (auto marker = bulletMarkerOf(line)) markers.push_back(std::move(*marker));
  }
  // Half of the lines with markers is enough for bullets: 3 of 6 passes. The lower limit of 1
  // matters when the bodies are all empty, where 0 >= 0 would otherwise make an empty section a
  // bulleted one.
  section.style = markers.size() * 2 >= std::max<size_t>(lineCount, 1) ? "bullets" : "prose";
  section.bullet = mostFrequent(markers).value_or("-");

  std::vector<double> words, sentences;
  size_t opensWithValues = 0;
  for (const auto& body : bodies) {
    std::vector<std::string> stripped;
    for (const std::string& line : body) stripped.push_back(removeBulletMarker(line));
    const std::string text = joinStrings(stripped, " ");
    words.push_back(static_cast<double>(wordCount(text)));
    sentences.push_back(static_cast<double>(splitSentences(text).size()));
    // Tested with the marker removed, so that a bulleted line of values counts as well.
    if (!body.empty() && isMostlyMeasures(stripped.front())) ++opensWithValues;
  }
  section.medianWords = static_cast<int>(median(words));
  section.medianSentences = static_cast<int>(median(sentences));
  section.measuresFirst = opensWithValues * 2 > bodies.size();
  section.order = median(positions) / 1000;
  section.presence = static_cast<double>(bodies.size()) / static_cast<double>(n);
  // There is at least one body: a kept key has a candidate in some note, and sectionSpans turned
  // that into a span. Up to four lines of the first body serve as the example.
  const auto& first = bodies.front();
  section.example = joinStrings(
      std::vector<std::string>(first.begin(), first.begin() + std::min<size_t>(4, first.size())),
      "\n");
  section.stock = findStockLines(bodies, n, bodyPatients);
  return section;
}

// The kept sections sorted by their median position; `sectionRole` gets each key's role.
std::vector<TemplateSection> learnSections(const std::vector<ExtractedDocument>& notes,
                                           const std::vector<KeyEntry>& keys,
                                           const std::vector<std::vector<Span>>& spans,
                                           const std::vector<std::string>& patients,
                                           std::vector<std::optional<std::string>>& sectionRole) {
  std::vector<TemplateSection> sections;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (!keys[k].kept) continue;
    TemplateSection section = learnSection(notes, spans, keys[k], k, patients);
    // Stored by key index before the sort below reorders the sections; spans know their section
    // only by that index.
    sectionRole[k] = section.role;
    sections.push_back(std::move(section));
  }
  // Sections with the same median position stay in the order in which their headings first
  // appeared.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const TemplateSection& a, const TemplateSection& b) { return a.order < b.order; });
  return sections;
}

// Headings with a role that some notes use but too few to keep.
std::vector<OccasionalHeading> occasionalHeadings(const std::vector<KeyEntry>& keys) {
  std::vector<OccasionalHeading> occasional;
  for (const KeyEntry& entry : keys) {
    if (entry.kept || !entry.role) continue;
    // A role found only on inline labels is not enough; at least one place must have the heading
    // on a line of its own.
    if (std::none_of(entry.candidates.begin(), entry.candidates.end(),
                     [](const auto& c) { return c.second->own; }))
      continue;
    occasional.push_back({headingText(entry.candidates.front().second->raw), *entry.role});
  }
  return occasional;
}

// The non-blank lines of each note above its first section.
std::vector<std::vector<std::string>> headerLines(const std::vector<ExtractedDocument>& notes,
                                                  const std::vector<std::vector<Span>>& spans) {
  const size_t n = notes.size();
  std::vector<std::vector<std::string>> headers(n);
  for (size_t i = 0; i < n; ++i) {
    // Without a section there is no line to end the header, so the note gives none. Its empty
    // entry remains, to keep the list in step with notes.
    if (spans[i].empty()) continue;
    for (size_t l = 0; l < spans[i].front().start; ++l)
      if (!isBlank(notes[i].lines[l].text)) headers[i].push_back(notes[i].lines[l].text);
  }
  return headers;
}

// The notes for the measure style, each knowing the section role at an offset.
std::vector<StyleSampleNote> styleSampleNotes(
    const std::vector<ExtractedDocument>& notes, const std::vector<std::string>& texts,
    const std::vector<std::vector<Span>>& spans,
    const std::vector<std::optional<std::string>>& sectionRole) {
  const size_t n = notes.size();
  // The role at an offset is that of the last section whose heading line starts at or before
  // it; offsets count code points, as the measure extractor does.
  std::vector<StyleSampleNote> styleNotes;
  for (size_t i = 0; i < n; ++i) {
    std::vector<std::pair<size_t, std::string>> starts;  // (offset, role)
    size_t offset = 0, line = 0;
    for (const Span& span : spans[i]) {
      for (; line < span.start; ++line) offset += codePointCount(notes[i].lines[line].text) + 1;
      if (sectionRole[span.keyIndex]) starts.emplace_back(offset, *sectionRole[span.keyIndex]);
    }
    StyleSampleNote note;
    note.text = texts[i];
    if (!starts.empty()) {
      // The list moves into the function object, which is called after this loop iteration has
      // ended and so cannot refer to locals.
      note.roleAt = [starts = std::move(starts)](size_t at) -> std::optional<std::string> {
        std::optional<std::string> role;
        for (const auto& [start, r] : starts) {
          // The offsets ascend, so the last one at or before the position gives the role. A
          // position above the first heading has none.
          if (start > at) break;
          role = r;
        }
        return role;
      };
    }
    styleNotes.push_back(std::move(note));
  }
  return styleNotes;
}

}  // namespace

Template learnFormat(const std::vector<ExtractedDocument>& notes) {
  return learnFormat(notes, nullptr);
}

Template learnFormat(const std::vector<ExtractedDocument>& notes,
                     std::vector<ConsideredLine>* considered) {
  const size_t n = notes.size();
  Template tmpl;
  tmpl.createdAt = nowTimestamp();

  Headings headings = collectHeadings(notes);
  // With three or more notes a heading has to repeat in two. With one or two notes that would
  // reject too much, so a single appearance may do.
  const size_t minimum = n >= 3 ? 2 : 1;
  keepHeadings(headings.keys, minimum);
  dropTitlesAboveSections(headings.keys, n);
  const bool anyKept = std::any_of(headings.keys.begin(), headings.keys.end(),
                                   [](const KeyEntry& e) { return e.kept; });
  if (!anyKept) tmpl.warnings.emplace_back(kNoHeadingsWarning);
  // Must come after dropTitlesAboveSections, whose marks decide the reason given. Callers that do
  // not want the list pass null.
  if (considered) {
    *considered = consideredLines(notes, headings.candidates, headings.keys, headings.letterhead,
                                  minimum);
  }

  std::vector<std::vector<Span>> spans = sectionSpans(notes, headings);
  const std::vector<std::vector<std::string>> signoffs = findSignoffs(notes, spans);

  const std::vector<std::vector<std::string>> headers = headerLines(notes, spans);
  const std::vector<std::string> patients = patientsNamed(headers);
  // Has one entry per key, kept or not, so that a span's keyIndex can be used directly. Entries
  // stay empty for keys that were not kept.
  std::vector<std::optional<std::string>> sectionRole(headings.keys.size());
  if (anyKept) {
    tmpl.sections = learnSections(notes, headings.keys, spans, patients, sectionRole);
    tmpl.headingStyle = learnHeadingStyle(spans);
  } else {
    // With no heading kept there are no spans, so sections and heading style come from the plain
    // layout. Date format, phrasing and number style below are still learned from the texts.
    const Template plain = plainLayout();
    tmpl.sections = plain.sections;
    tmpl.headingStyle = plain.headingStyle;
  }
  tmpl.occasional = occasionalHeadings(headings.keys);
  tmpl.header = learnHeader(headers);
  tmpl.signoff = learnSignoff(signoffs);

  std::vector<std::string> texts;
  for (const ExtractedDocument& note : notes) texts.push_back(noteText(note));
  const std::string sample = joinStrings(texts, "\n");
  tmpl.dateFormat = detectDateFormat(sample);
  tmpl.phrasing = learnPhrasing(sample);
  tmpl.measureStyle = learnMeasureStyle(styleSampleNotes(notes, texts, spans, sectionRole));

  // The count is tested first, so patients[0] is read only when it exists. An empty name is ruled
  // out because notes without names would otherwise all look like one patient.
  if (n >= 2 && !patients[0].empty() &&
      std::all_of(patients.begin(), patients.end(), [&](const std::string& p) { return p == patients[0]; })) {
    tmpl.warnings.push_back(
        "All " + std::to_string(n) + " notes are of one patient (" + patientShownName(headers[0]) +
        "), so no line could be told apart as your practice's own. Notes of different patients "
        "show the lines you write for everyone.");
  }
  if (n < 3) {
    tmpl.warnings.push_back("Learned from " + std::to_string(n) + " note" + (n == 1 ? "" : "s") +
                            ". Three gives a steadier read of your format.");
  }
  // The section count is the number of spans in the note, so it is 0 when the plain layout was
  // used.
  for (size_t i = 0; i < n; ++i)
    tmpl.learnedFrom.push_back({notes[i].name, static_cast<int>(wordCount(texts[i])),
                                static_cast<int>(spans[i].size())});
  return tmpl;
}

}  // namespace quillon
