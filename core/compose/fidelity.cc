/*
 * Pairs the values and numbers of a dictation with those of a note and puts the differences into
 * words for the report, its summary and its JSON. A caller first builds the two sides
 * (dictatedSide from a composed note, a written side from sections or plain text) and passes them
 * to checkValueFidelity. There the value pairing runs first, because the number check leaves out
 * lost numbers that an unmatched value already tells, and the search for added values forgives
 * note values whose numbers were said but not read. The summary and audit functions only read the
 * finished report, and no state outlives a call.
 */
#include "core/compose/fidelity.h"

#include <algorithm>
#include <cmath>

#include "core/common/text.h"
#include "core/measures/extract.h"

namespace quillon {
namespace {

// The view points into the optional's own string, so the measure must outlive it. An absent field
// and an empty one compare equal.
std::string_view orEmpty(const std::optional<std::string>& field) {
  return field ? std::string_view(*field) : std::string_view();
}

// A dictated value without a body region leaves the region open for the writing to name.
bool openRegion(const Measure& m) {
  return !m.region || m.region->empty() || *m.region == "unspecified";
}

// Only the dictated side may be open. A dictated "cervical" never pairs with a written value that
// names no region, since the writing would then have lost something that was said.
bool sameRegion(const Measure& dictated, const Measure& written, bool allowAdded) {
  if (orEmpty(dictated.region) == orEmpty(written.region)) return true;
  return allowAdded && openRegion(dictated);
}

// Qualifier and side are left out on purpose: the last pairing pass uses this looser test to
// recognise a value whose side or qualifier changed.
bool sameBodyPart(const Measure& a, const Measure& b, bool allowAddedRegion) {
  return a.kind == b.kind && a.otherKind == b.otherKind && sameRegion(a, b, allowAddedRegion) &&
         orEmpty(a.motion) == orEmpty(b.motion) && orEmpty(a.muscle) == orEmpty(b.muscle);
}

bool sameMeasure(const Measure& a, const Measure& b, bool allowAddedRegion) {
  return sameBodyPart(a, b, allowAddedRegion) && orEmpty(a.qualifier) == orEmpty(b.qualifier) &&
         orEmpty(a.side) == orEmpty(b.side);
}

bool sameNumber(const Measure& a, const Measure& b) {
  if (a.unit != b.unit) return false;
  // Two written grades decide alone, whatever their numeric values. When just one side has a
  // grade, the comparison falls through to the numbers.
  if (a.grade && b.grade) return *a.grade == *b.grade;
  if (std::fabs(a.value - b.value) > 1e-9) return false;
  if (a.value2.has_value() != b.value2.has_value()) return false;
  // The line above made sure that both second values are present or both absent, so testing one of
  // them is enough before reading both.
  return !a.value2 || std::fabs(*a.value2 - *b.value2) <= 1e-9;
}

std::string capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// Reads `dictated` for "missing", `written` for "added" and both for any other change, so those
// fields must be set before the call.
std::string differenceText(const ValueDifference& d) {
  if (d.change == "missing") return plainValue(*d.dictated) + " \u2014 not in the note";
  if (d.change == "added") return plainValue(*d.written) + " \u2014 in the note, not dictated";
  // Same name: only the number differs, so name it once.
  const std::string said = plainValue(*d.dictated);
  const std::string shown = displayValue(*d.written);
  // A region that the writing added still counts as the same name. A changed side does not, so
  // there the written value is named in full and the reader can see what differs.
  if (sameMeasure(*d.dictated, *d.written, true)) return said + " \u2014 the note reads " + shown;
  return said + " \u2014 the note reads " + plainValue(*d.written);
}

// The numbers a value is written with, as the ledger writes them: "4" for a grade of 4+.
std::vector<std::string> numbersOf(const Measure& m) {
  // These strings are compared with the ledger's text, so a grade of 4+ must give "4" and not its
  // numeric value. A blood pressure of 128/82 gives "128" and "82".
  std::vector<std::string> out;
  if (m.grade && !m.grade->empty()) {
    std::string digits;
    for (char c : *m.grade)
      if (isAsciiDigit(c)) digits += c;
    out.push_back(digits.empty() ? formatNumber(m.value) : digits);
    return out;
  }
  out.push_back(formatNumber(m.value));
  if (m.value2) out.push_back(formatNumber(*m.value2));
  return out;
}

// Takes one `value` out of `pool`; whether there was one.
bool takeOne(std::vector<std::string>& pool, const std::string& value) {
  // Removes a single occurrence, so a pool behaves as a multiset: a number said twice has to be
  // accounted for twice.
  const auto it = std::find(pool.begin(), pool.end(), value);
  if (it == pool.end()) return false;
  pool.erase(it);
  return true;
}

// What a value of this kind is called in a sentence: "heart rate", "pain score".
std::string kindNoun(const Measure& m) {
  switch (m.kind) {
    case MeasureKind::kHr: return "heart rate";
    case MeasureKind::kSpo2: return "oxygen saturation";
    case MeasureKind::kTemp: return "temperature";
    case MeasureKind::kPain: return "pain score";
    case MeasureKind::kRom: return "range of motion";
    default: return asciiLower(m.label);
  }
}

std::string countOf(int n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

FidelityReport checkValueFidelity(const DictatedSide& dictated_side,
                                  const WrittenSide& written_side) {
  const std::vector<Measure>& dictated = dictated_side.values;
  const std::vector<Measure>& written = written_side.values;
  FidelityReport report;
  report.dictated = static_cast<int>(dictated.size());
  // `pair_of` and `taken` are set together, which keeps the pairing one to one across the passes:
  // a note value can answer for one dictated value at most.
  std::vector<int> pair_of(dictated.size(), -1);  // index into `written`, or -1
  std::vector<bool> taken(written.size(), false);

  const auto pass = [&](const auto& qualifies) {
    for (size_t d = 0; d < dictated.size(); ++d) {
      if (pair_of[d] >= 0) continue;
      for (size_t w = 0; w < written.size(); ++w) {
        if (taken[w] || !qualifies(dictated[d], written[w])) continue;
        pair_of[d] = static_cast<int>(w);
        taken[w] = true;
        break;
      }
    }
  };
  // Exact regions go first so that an open value cannot take a named one's partner. Say "lateral
  // flexion 30" and then "cervical lateral flexion 30" are dictated, and the note holds cervical
  // 30 and lumbar 30: the cervical pair is made here, and the open value gets the lumbar one in
  // the next pass.
  pass([](const Measure& a, const Measure& b) { return sameMeasure(a, b, false) && sameNumber(a, b); });
  pass([](const Measure& a, const Measure& b) { return sameMeasure(a, b, true) && sameNumber(a, b); });
  // This snapshot has to sit between the second and third pass. Pairs made before it are matches;
  // pairs made after it are changes.
  std::vector<bool> same(dictated.size(), false);
  for (size_t d = 0; d < dictated.size(); ++d) same[d] = pair_of[d] >= 0;
  // Equal numbers were paired above, so what pairs here differs in number. With pain 3 and pain 5
  // dictated and only pain 5 in the note, 5 is already matched and 3 ends up missing, not changed.
  pass([](const Measure& a, const Measure& b) { return sameMeasure(a, b, true); });
  pass([](const Measure& a, const Measure& b) { return sameBodyPart(a, b, true); });

  // Each dictated value ends in exactly one place: the matched count, `changed` or `missing`.
  for (size_t d = 0; d < dictated.size(); ++d) {
    if (same[d]) {
      ++report.matched;
      continue;
    }
    ValueDifference diff;
    diff.dictated = dictated[d];
    if (pair_of[d] >= 0) {
      diff.change = "changed";
      diff.written = written[static_cast<size_t>(pair_of[d])];
      diff.text = differenceText(diff);
      report.changed.push_back(std::move(diff));
    } else {
      diff.change = "missing";
      diff.text = differenceText(diff);
      report.missing.push_back(std::move(diff));
    }
  }
  // Numbers as text: each said number against the note's own numbers.
  report.numbersSaid = static_cast<int>(dictated_side.numbers.size());
  std::vector<std::string> note_numbers = written_side.numbers;
  // Sorting as text puts equal numbers side by side, in the order lower_bound searches by. The
  // walk over used entries then finds the next free copy: "5" said twice against a single "5" in
  // the note gives one match and one lost number.
  std::sort(note_numbers.begin(), note_numbers.end());
  std::vector<bool> used(note_numbers.size(), false);
  std::vector<const SaidNumber*> lost;
  for (const SaidNumber& n : dictated_side.numbers) {
    auto it = std::lower_bound(note_numbers.begin(), note_numbers.end(), n.value);
    size_t at = static_cast<size_t>(it - note_numbers.begin());
    while (at < note_numbers.size() && note_numbers[at] == n.value && used[at]) ++at;
    if (at < note_numbers.size() && note_numbers[at] == n.value) {
      used[at] = true;
      ++report.numbersMatched;
    } else {
      // The pointers refer to the caller's list, which stays unchanged during the call.
      lost.push_back(&n);
    }
  }
  // A lost number of a value already told as missing or changed is told once, with the value.
  std::vector<std::string> told;
  if (!lost.empty()) {
    // Collected before the loop below adds entries for bare numbers to `missing`: those have no
    // `dictated` value, and this loop reads it without a check.
    for (const auto* list : {&report.missing, &report.changed})
      for (const ValueDifference& d : *list)
        for (std::string& number : numbersOf(*d.dictated)) told.push_back(std::move(number));
  }
  for (const SaidNumber* n : lost) {
    // Each told number excuses one lost number. If a dictated 60 became 50 in the note, the lost
    // "60" is dropped here because the changed value tells it; a second lost "60" would still be
    // reported.
    if (takeOne(told, n->value)) continue;
    ValueDifference diff;
    diff.change = "missing";
    diff.number = n->value;
    // The context is left out when it would only repeat the number, as in 35 (from "35").
    diff.text = n->context.empty() || n->context == n->value
                    ? n->value
                    : n->value + " (from \"" + n->context + "\")";
    report.missing.push_back(std::move(diff));
  }

  // Numbers said that no dictated value holds: a note value made of them was dictated, in
  // words the extractor did not read as a value.
  std::vector<std::string> unread;
  // The pool is needed only when some note value is still unpaired.
  if (std::find(taken.begin(), taken.end(), false) != taken.end()) {
    for (const SaidNumber& n : dictated_side.numbers) unread.push_back(n.value);
    // Numbers of matched values are taken out as well, so a number that already backs one value
    // cannot excuse another.
    for (const Measure& m : dictated)
      for (const std::string& number : numbersOf(m)) takeOne(unread, number);
  }
  for (size_t w = 0; w < written.size(); ++w) {
    if (taken[w]) continue;
    // Works on a copy, so a value that is only partly covered uses nothing up. With just "128"
    // unread, a written 128/82 takes 128 from the copy, fails on 82 and is reported as added,
    // while `unread` keeps its 128 for a later value.
    std::vector<std::string> pool = unread;
    bool said = true;
    for (const std::string& number : numbersOf(written[w])) said = said && takeOne(pool, number);
    if (said) {
      unread = std::move(pool);
      continue;
    }
    ValueDifference diff;
    diff.change = "added";
    diff.written = written[w];
    diff.text = differenceText(diff);
    report.added.push_back(std::move(diff));
  }

  // Review entries stay out of the matching above and do not affect clean().
  for (const Measure& m : dictated_side.implausible) {
    ValueDifference diff;
    diff.change = "review";
    diff.dictated = m;
    diff.text = m.raw + " is no possible " + kindNoun(m) + "; the note keeps it as said.";
    report.review.push_back(std::move(diff));
  }
  return report;
}

DictatedSide dictatedSide(const ComposedNote& note) {
  // Uses `dictated` and not `measures`, which keeps only the first of each key and would hide a
  // lost duplicate. The order follows the fields of DictatedSide.
  return {note.dictated, note.said, note.implausible};
}

std::vector<Measure> noteValuesOfText(std::string_view text) { return extractMeasures(text); }

WrittenSide writtenSideOfText(std::string_view text) {
  WrittenSide side;
  side.values = extractMeasures(text);
  // Unlike noteNumbers, this does not blank a numbered list's markers.
  for (LedgerNumber& n : numbersInText(text)) side.numbers.push_back(std::move(n.value));
  return side;
}

std::vector<std::string> noteNumbers(std::string_view body,
                                     const std::vector<std::string>& fromFormat) {
  // A numbered list's markers: every line opens with its own number and a period.
  std::string own(body);
  {
    std::vector<std::pair<size_t, size_t>> markers;  // [start, end) of each "N. "
    bool numbered = !body.empty();
    size_t line_start = 0;
    // The markers must run 1, 2, 3 from the first line on; a single line that breaks the run
    // leaves the whole body as it is. An empty last line breaks it too, and comparing at the very
    // end of the body is still valid.
    for (int n = 1; numbered && line_start <= body.size(); ++n) {
      const std::string marker = std::to_string(n) + ". ";
      if (body.compare(line_start, marker.size(), marker) != 0) {
        numbered = false;
        break;
      }
      markers.emplace_back(line_start, line_start + marker.size());
      const size_t line_end = body.find('\n', line_start);
      if (line_end == std::string_view::npos) break;
      line_start = line_end + 1;
    }
    if (numbered) {
      // Each marker is overwritten with as many spaces, so the stored offsets stay right. "1. Walk
      // 50 ft" and "2. Squat 10 times" on two lines leave 50 and 10 without the 1 and 2.
      for (auto it = markers.rbegin(); it != markers.rend(); ++it)
        own.replace(it->first, it->second - it->first, std::string(it->second - it->first, ' '));
    }
  }
  std::vector<std::string> numbers;
  for (LedgerNumber& n : numbersInText(own)) numbers.push_back(std::move(n.value));
  for (const std::string& line : fromFormat) {
    // A format line no longer in the body, for instance after an edit, must not take numbers away,
    // or it would remove equal ones that were dictated.
    if (own.find(line) == std::string::npos) continue;
    for (LedgerNumber& n : numbersInText(line)) takeOne(numbers, n.value);
  }
  return numbers;
}

std::string plainValue(const Measure& m) {
  const std::string shown = displayValue(m);
  if (m.kind == MeasureKind::kPain) {
    const std::string_view q = orEmpty(m.qualifier);
    // Current pain is the plain case and gets no qualifier. Any qualifier other than the ones
    // handled here follows the word, as in "Pain at rest 2/10".
    if (q.empty() || q == "current") return "Pain " + shown;
    if (q == "worst" || q == "best" || q == "average")
      return capitalized(std::string(q)) + " pain " + shown;
    return "Pain " + std::string(q) + " " + shown;
  }
  if (m.kind == MeasureKind::kRom && openRegion(m)) {
    // The stored label names the region "Unspecified"; a clinician reads no region at all.
    Measure without = m;
    // Cleared on a copy, so the caller's measure keeps its region.
    without.region.reset();
    return measureLabel(without) + " " + shown;
  }
  return measureLabel(m) + " " + shown;
}

std::string fidelitySummary(const FidelityReport& report) {
  // A clean report has nothing missing or changed, so every dictated value was matched and the
  // total can be stated alone.
  if (report.clean()) {
    if (report.dictated == 0) return "No values were dictated.";
    if (report.dictated == 1) return "The 1 value you dictated is in the note.";
    return "All " + std::to_string(report.dictated) + " values you dictated are in the note.";
  }
  // Entries for bare numbers share `missing` with lost values; only they have `number` set.
  const int lost_numbers = static_cast<int>(
      std::count_if(report.missing.begin(), report.missing.end(),
                    [](const ValueDifference& d) { return d.number.has_value(); }));
  std::string out;
  // Left out when no value was read but numbers were lost, which avoids "0 of 0 values". Changed
  // values get no sentence of their own and show only as a lower matched count.
  if (report.dictated > 0 || lost_numbers == 0) {
    out = std::to_string(report.matched) + " of " + countOf(report.dictated, "value", "values") +
          " you dictated " + (report.dictated == 1 ? "is" : "are") + " in the note as dictated.";
  }
  if (lost_numbers > 0) {
    if (!out.empty()) out += ' ';
    out += countOf(lost_numbers, "number", "numbers") + " you dictated " +
           (lost_numbers == 1 ? "is" : "are") + " not in the note.";
  }
  if (!report.added.empty()) {
    const int n = static_cast<int>(report.added.size());
    // The leading space is right because `out` already holds text here: the first sentence is
    // skipped only when lost numbers supply the second.
    out += " " + countOf(n, "value", "values") + " in the note " + (n == 1 ? "was" : "were") +
           " not dictated.";
  }
  return out;
}

Json fidelityReportToJson(const FidelityReport& report) {
  const auto list = [](const std::vector<ValueDifference>& diffs) {
    Json out = Json::array();
    for (const ValueDifference& d : diffs) {
      Json row = Json::object();
      row["text"] = d.text;
      // Absent fields leave their key out of the row instead of writing null.
      if (d.dictated) row["dictated"] = measureToJson(*d.dictated);
      if (d.written) row["written"] = measureToJson(*d.written);
      if (d.number) row["number"] = *d.number;
      out.push_back(std::move(row));
    }
    return out;
  };
  Json out = Json::object();
  out["dictated"] = report.dictated;
  out["matched"] = report.matched;
  out["numbers"] = {{"said", report.numbersSaid}, {"matched", report.numbersMatched}};
  out["clean"] = report.clean();
  out["summary"] = fidelitySummary(report);
  out["missing"] = list(report.missing);
  out["changed"] = list(report.changed);
  out["added"] = list(report.added);
  out["review"] = list(report.review);
  return out;
}

std::string fidelityAuditDetail(const FidelityReport& report) {
  // Gives matched counts only, so values added to the note do not show in this line.
  return "values checked: " + std::to_string(report.matched) + " of " +
         std::to_string(report.dictated) + " \u00b7 numbers checked: " +
         std::to_string(report.numbersMatched) + " of " + std::to_string(report.numbersSaid);
}

}  // namespace quillon
