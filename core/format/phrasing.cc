/*
 * Learns wording habits from sample notes and rewrites single sentences to follow them.
 * learnPhrasing counts rival forms in the sample text and stores the winners in a Phrasing;
 * applyPhrasing takes that Phrasing from a Template and sends a sentence through a fixed chain of
 * rewrites, each working on the output of the one before. The order matters, because the first
 * steps look only at the start of the text and depend on what earlier ones removed. A habit that
 * is unset, empty or false leaves the sentence as it was. The only shared state is static tables
 * and patterns, built on first use and then only read.
 */
#include "core/format/phrasing.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/text/stats.h"

namespace quillon {

namespace {

// ---------------------------------------------------------------------------------------------
// Learning

struct AbbreviationRow {
  // Matched without regard to case, both when counted and when replaced.
  std::string_view longForm;
  // Written into the sentence exactly as it stands here; a capital letter in it also makes the
  // count of this form case-sensitive.
  std::string_view shortForm;
};

// In table order; the learned list keeps this order. The last row has equal forms and is never
// learned.
constexpr std::array<AbbreviationRow, 27> kAbbreviations = {{
    {"home exercise program", "HEP"},
    {"home exercises", "HEP"},
    {"range of motion", "ROM"},
    {"therapeutic exercise", "ther ex"},
    {"electrical stimulation", "e-stim"},
    {"electric stim", "e-stim"},
    {"chiropractic manipulative treatment", "CMT"},
    {"neuromuscular re-education", "NMR"},
    {"straight leg raise", "SLR"},
    {"within normal limits", "WNL"},
    {"deep tendon reflexes", "DTRs"},
    {"activities of daily living", "ADLs"},
    {"follow-up", "f/u"},
    {"follow up", "f/u"},
    {"treatment", "tx"},
    {"diagnosis", "dx"},
    {"history", "hx"},
    {"bilateral", "bilat"},
    {"bilaterally", "bilat"},
    {"with", "w/"},
    {"without", "w/o"},
    {"minutes", "min"},
    {"re-evaluate", "re-eval"},
    {"re-evaluation", "re-eval"},
    {"weeks", "wks"},
    {"upper trapezius", "upper trap"},
    {"paraspinals", "paraspinals"},
}};

// Pairs a table row with its two compiled patterns, so that learnPhrasing can weigh the short form
// against the long one.
struct AbbreviationCounter {
  // Points into kAbbreviations, whose static storage keeps the pointer valid for the counter's
  // whole life.
  const AbbreviationRow* row;
  Regex shortPattern;  // the short form with no ASCII letter on either side
  Regex longPattern;   // the long form between word boundaries
};

// Gives the counters in table order, which becomes the order of the learned list and so the order
// in which applyPhrasing replaces.
const std::vector<AbbreviationCounter>& abbreviationCounters() {
  // Built on the first call; C++ guarantees that a static local is initialised once even when
  // several threads arrive together.
  static const std::vector<AbbreviationCounter> counters = [] {
    std::vector<AbbreviationCounter> out;
    for (const AbbreviationRow& row : kAbbreviations) {
      if (row.longForm == row.shortForm) continue;
      std::string escaped_short;
      for (char c : escapeRegex(row.shortForm)) {
        if (c == '/') escaped_short += '\\';
        escaped_short += c;
      }
      // A form with capitals must appear as written, so "ROM" counts and "rom" does not, while
      // "f/u" also counts as "F/U".
      const bool has_capital = std::any_of(row.shortForm.begin(), row.shortForm.end(),
                                           [](char c) { return c >= 'A' && c <= 'Z'; });
      // The short form uses letter lookarounds because "w/" ends in a slash, where a word boundary
      // would demand a letter next: "w/ pain" would then be missed. The lookahead also keeps "w/o"
      // from counting as "w/".
      out.push_back({&row,
                     Regex("(?<![A-Za-z])" + escaped_short + "(?![A-Za-z])", has_capital ? "" : "i"),
                     Regex("\\b" + escapeRegex(row.longForm) + "\\b", "i")});
    }
    return out;
  }();
  return counters;
}

// One way of writing an expression. The template is computed from the match because a single
// pattern can cover two wordings, as the "for 10 min" and "for 10 minutes" pattern does.
struct ExpressionPattern {
  Regex pattern;
  // The template one match stands for.
  std::function<std::string(const Match&)> templateFor;
};

// Makes a pattern whose matches all stand for the same template; the closure owns the text.
ExpressionPattern fixedTemplate(Regex pattern, std::string text) {
  return {std::move(pattern), [text = std::move(text)](const Match&) { return text; }};
}

// The rival wordings of one expression. Numbers become placeholders, so "2x/wk" and "3x/wk" both
// vote for "{n}x/wk".
struct ExpressionKind {
  // A pointer to member naming the PhrasingExpressions field that takes the winner, which lets
  // learnPhrasing treat all kinds in one loop.
  std::optional<std::string> PhrasingExpressions::*field;
  std::vector<ExpressionPattern> patterns;
};

// The placeholders used here must be those applyExpressions fills: {n} or {w} for freq, {s} and
// {r} for setsReps, {n} for the rest. Another placeholder would end up in the finished sentence as
// it stands.
const std::vector<ExpressionKind>& expressionKinds() {
  static const std::vector<ExpressionKind> kinds = [] {
    std::vector<ExpressionKind> out;
    {
      ExpressionKind freq{&PhrasingExpressions::freq, {}};
      freq.patterns.push_back(fixedTemplate(Regex(R"(\b\d+x\/wk\b)", "i"), "{n}x/wk"));
      freq.patterns.push_back(fixedTemplate(Regex(R"(\b\d+x\/week\b)", "i"), "{n}x/week"));
      freq.patterns.push_back(fixedTemplate(Regex(R"(\b\d+x per week\b)", "i"), "{n}x per week"));
      // "3 times a week" and "3 times per week" share a template, so applying it writes "per" for
      // both.
      freq.patterns.push_back(fixedTemplate(Regex(R"(\b\d+ times (?:a|per) week\b)", "i"), "{n} times per week"));
      freq.patterns.push_back(fixedTemplate(Regex(R"(\b\d+x weekly\b)", "i"), "{n}x weekly"));
      // {w} stands for a count in words, which countWord supplies, where {n} stands for digits;
      // applyExpressions chooses between them by looking for "{w}" in the template.
      freq.patterns.push_back(fixedTemplate(Regex(R"(\b(?:once|twice|three times) weekly\b)", "i"), "{w} weekly"));
      freq.patterns.push_back(fixedTemplate(Regex(R"(\b(?:once|twice|three times) (?:a|per) week\b)", "i"), "{w} a week"));
      out.push_back(std::move(freq));
    }
    {
      ExpressionKind duration{&PhrasingExpressions::duration, {}};
      duration.patterns.push_back(fixedTemplate(Regex(R"(\bx\s?\d+\s?wks?\b)", "i"), "x {n} wks"));
      duration.patterns.push_back(fixedTemplate(Regex(R"(\bx\s?\d+\s?weeks\b)", "i"), "x {n} weeks"));
      duration.patterns.push_back(fixedTemplate(Regex(R"(\bfor \d+ weeks\b)", "i"), "for {n} weeks"));
      out.push_back(std::move(duration));
    }
    {
      ExpressionKind minutes{&PhrasingExpressions::minutes, {}};
      minutes.patterns.push_back(fixedTemplate(Regex(R"(\bx\s?\d+\s?min\b)", "i"), "x {n} min"));
      // "minutes" contains "utes" and "min" does not, which is how one pattern yields two
      // templates.
      minutes.patterns.push_back({Regex(R"(\bfor \d+ min(?:utes)?\b)", "i"), [](const Match& m) {
                                    return std::string(m.str().find("utes") != std::string_view::npos
                                                           ? "for {n} minutes"
                                                           : "for {n} min");
                                  }});
      // "(?<!x\s?)" as two fixed-length lookbehinds: not after "x", not after "x" and one space.
      minutes.patterns.push_back(fixedTemplate(Regex(R"((?<!x)(?<!x\s)\b\d+ min\b(?!utes))", "i"), "{n} min"));
      out.push_back(std::move(minutes));
    }
    {
      ExpressionKind sets_reps{&PhrasingExpressions::setsReps, {}};
      sets_reps.patterns.push_back(fixedTemplate(Regex(R"(\b\d+x\d+\b)"), "{s}x{r}"));
      sets_reps.patterns.push_back(fixedTemplate(Regex(R"(\b\d+ sets? of \d+\b)", "i"), "{s} sets of {r}"));
      sets_reps.patterns.push_back(fixedTemplate(Regex(R"(\b\d+ ?x ?\d+ reps\b)", "i"), "{s} x {r} reps"));
      out.push_back(std::move(sets_reps));
    }
    {
      ExpressionKind per_day{&PhrasingExpressions::perDay, {}};
      per_day.patterns.push_back(fixedTemplate(Regex(R"(\b\d+x\/day\b)", "i"), "{n}x/day"));
      per_day.patterns.push_back(fixedTemplate(Regex(R"(\b\d+x daily\b)", "i"), "{n}x daily"));
      per_day.patterns.push_back(fixedTemplate(Regex(R"(\b\d+ times (?:a|per) day\b)", "i"), "{n} times per day"));
      out.push_back(std::move(per_day));
    }
    return out;
  }();
  return kinds;
}

size_t countMatches(const Regex& re, std::string_view text) {
  size_t count = 0;
  re.forEachMatch(text, [&count](const Match&) {
    ++count;
    return true;
  });
  return count;
}

// Counts are case-sensitive, and "Patient" counts only at the start of the text, a line or a
// sentence, so "the patient" in running text adds nothing. With two "Pt" and two "Patient" the
// answer is "Pt"; with none of the four forms it is "Patient".
std::string learnPatientTerm(std::string_view text) {
  static const Regex pt(R"(\bPt\.?(?=\s))");
  static const Regex patient(R"((?:^|[.!?]\s+|\n)Patient\b)");
  static const Regex the_patient(R"(\bThe patient\b)");
  static const Regex client(R"(\bClient\b)");
  const std::pair<std::string_view, size_t> counts[] = {
      {"Pt", countMatches(pt, text)},
      {"Patient", countMatches(patient, text)},
      {"The patient", countMatches(the_patient, text)},
      {"Client", countMatches(client, text)},
  };
  // Highest count wins; ties keep the order above.
  const auto* best = &counts[0];
  for (const auto& entry : counts)
    if (entry.second > best->second) best = &entry;
  return best->second > 0 ? std::string(best->first) : std::string("Patient");
}

// Collects each subject and reporting verb that open the text, a line or a sentence and returns
// the most frequent pair. The subject belongs to the pair, so the opener can be "She states" while
// the patient term is "Pt". Without any such pair it is the term followed by "reports".
std::string learnOpener(std::string_view text, const std::string& term) {
  static const Regex opener(
      R"((?:^|[.!?]\s+|\n)((?:Pt\.?|Patient|The patient|Client|She|He)\s+(reports|states|notes|indicates|describes|presents|complains|endorses))\b)");
  std::vector<std::string> found;
  opener.forEachMatch(text, [&found](const Match& m) {
    std::string phrase(m.group(1));
    // Drops the full stop at index 2, so "Pt. reports" and "Pt reports" are counted as one phrase.
    if (phrase.starts_with("Pt.")) phrase.erase(2, 1);
    found.push_back(std::move(phrase));
    return true;
  });
  return mostFrequent(found).value_or(term + " reports");
}

// ---------------------------------------------------------------------------------------------
// Application

struct NameParts {
  std::string full;   // the trimmed name
  std::string first;  // its first word
  std::string last;   // its last word
};

// A blank name leaves all three parts empty, which wordAt never matches; a name of one word is
// full, first and last at once.
NameParts splitName(std::string_view name) {
  static const Regex word(R"(\S+)");
  NameParts parts;
  parts.full = std::string(trimJs(name));
  const std::vector<Match> words = word.matchAll(parts.full);
  if (!words.empty()) {
    parts.first = std::string(words.front().str());
    parts.last = std::string(words.back().str());
  }
  return parts;
}

// A literal at `pos`, case-insensitive, ending where a regex `\b` would allow what follows to
// be read separately. Returns the end, or nothing.
std::optional<size_t> wordAt(std::string_view text, size_t pos, std::string_view word) {
  // An empty word is refused because it would fit anywhere and give a subject of no length. The
  // character after the word is not checked: "he" also fits "heel pain", so callers must test what
  // follows, with a tail pattern or isAsciiWordBoundary.
  if (word.empty() || !literalAt(text, pos, word, true)) return std::nullopt;
  return pos + word.size();
}

// One possible reading of the sentence's subject, with `end` the offset just past it.
struct SubjectEnd {
  size_t end;
  bool pronoun;  // "she" or "he": the only subjects whose "'s" is a contraction, not a possessive
};

// The places a subject can end when it opens the text, in the order a regular-expression
// alternation (the patient | patient | pt\.? | she | he | they | name forms) tries them.
std::vector<SubjectEnd> subjectEnds(std::string_view text, const NameParts& name) {
  // Several entries can fit one text: "Pt. says" gives both "pt." and "pt". Callers take the first
  // whose following text matches their tail pattern, here "pt.", since after "pt" comes a full
  // stop and not a space.
  std::vector<SubjectEnd> ends;
  auto add = [&ends](std::optional<size_t> end, bool pronoun = false) {
    if (end) ends.push_back({*end, pronoun});
  };
  add(wordAt(text, 0, "the patient"));
  add(wordAt(text, 0, "patient"));
  add(wordAt(text, 0, "pt."));
  add(wordAt(text, 0, "pt"));
  add(wordAt(text, 0, "she"), true);
  add(wordAt(text, 0, "he"), true);
  add(wordAt(text, 0, "they"));
  // The full name comes first so that "Corwin Ashcombe says ..." is read as one subject.
  if (name.full != name.first) add(wordAt(text, 0, name.full));
  add(wordAt(text, 0, name.first));
  add(wordAt(text, 0, name.last));
  if (!name.last.empty()) {
    // "mr" also fits the start of "Mrs", but the next character is then "s", neither a full stop
    // nor a space, so that reading adds nothing and "mrs" gets its turn.
    for (std::string_view title : {"mr", "mrs", "ms", "miss"}) {
      const std::optional<size_t> after_title = wordAt(text, 0, title);
      if (!after_title) continue;
      // Tries the title with a full stop first, then without. For "Mr. " the title ends at 2, the
      // space is at 3 and the last name is looked for at 4.
      for (size_t pos : {*after_title + 1, *after_title}) {
        // The size test comes first because a text that ends with the title has no character at
        // after_title to read.
        if (pos == *after_title + 1 && (pos > text.size() || text[*after_title] != '.')) continue;
        if (pos < text.size() && text[pos] == ' ') add(wordAt(text, pos + 1, name.last));
      }
    }
  }
  return ends;
}

// The tail begins with whitespace, which is what rejects a subject that is only the start of a
// longer word. removeLeadingName and replaceReportingSubject must share this list: a name is left
// standing exactly so that the second can rewrite it.
const Regex& reportingVerbTail() {
  static const Regex re(
      R"(^\s+(?:says|said|reports|reported|states|stated|tells me|told me|mentions|mentioned|notes|noted|indicates|feels|felt)\s+(?:that\s+)?)",
      "i");
  return re;
}

// Group 1 is the verb, which replaceStateSubject writes back. The closing word boundary keeps
// "isn't" and "hasn't" from being read as "is" and "has".
const Regex& stateVerbTail() {
  static const Regex re(R"(^\s+(has|had|was|continues|tolerated|denies|presents|returns|is)\b)", "i");
  return re;
}

// The roles in which a sentence's subject is rewritten to the patient term and a leading "no" may
// become "denies". In other roles a leading name before a state verb is dropped instead of kept.
bool readsAsHistory(std::string_view role) {
  return role == "subjective" || role == "complaint" || role == "assessment" || role == "treatment";
}

// "This is Corwin Ashcombe, follow up for neck pain." → "follow up for neck pain."
// A name followed by an apostrophe ("This is Corwin's third visit") is a possessive, not an
// introduction, and stays.
std::string removeIntroduction(std::string_view text) {
  // "This is" is spelled out in letter classes because the pattern has to stay case-sensitive for
  // the capitals of the name. The negative lookahead also stops the match from backing up into
  // part of a name: before an apostrophe the whole word fails, and so does the word less its last
  // letter.
  static const Regex intro(R"(^[Tt][Hh][Ii][Ss]\s+[Ii][Ss]\s+[A-Z][a-z]+(?:\s+[A-Z][a-z'-]+)?(?![\w'])[,]?\s*)");
  return intro.replace(text, "", false);
}

// End of the patient's name (full, first, or "Mr. Last") opening the text, or 0.
size_t leadingNameEnd(std::string_view text, const NameParts& name) {
  // Turns a match that stops inside a longer word into 0, so a patient called "Al" is not found in
  // "Also".
  auto whole = [&text](std::optional<size_t> end) -> size_t {
    return end && isAsciiWordBoundary(text, *end) ? *end : 0;
  };
  // The full name is tried before the first name, otherwise the last name would be left at the
  // front of the sentence.
  if (size_t end = whole(wordAt(text, 0, name.full))) return end;
  if (size_t end = whole(wordAt(text, 0, name.first))) return end;
  for (std::string_view title : {"mr", "mrs", "ms"}) {
    const std::optional<size_t> after_title = wordAt(text, 0, title);
    if (!after_title) continue;
    const size_t t = *after_title;
    if (t + 1 < text.size() && text[t] == '.' && text[t + 1] == ' ') {
      if (size_t end = whole(wordAt(text, t + 2, name.last))) return end;
    }
    if (t < text.size() && text[t] == ' ') {
      if (size_t end = whole(wordAt(text, t + 1, name.last))) return end;
    }
  }
  return 0;
}

// A leading name used as a vocative or label ("Corwin, neck is better") is dropped, but a
// name that is the subject of a reporting or state verb is left for the subject rewrites
// ("Corwin says ..." becomes "Patient reports ...", not "says ...").
std::string removeLeadingName(std::string_view text, const NameParts& name, std::string_view role) {
  // With no patient name there is nothing to look for, and the text passes through unchanged.
  if (name.full.empty()) return std::string(text);
  const size_t end = leadingNameEnd(text, name);
  if (end == 0) return std::string(text);
  size_t pos = end;
  if (pos < text.size() && text[pos] == ',') ++pos;
  pos = skipJsSpaces(text, pos);
  // Something other than a letter after the name, such as the apostrophe of a possessive or a
  // colon, means the name stays; so does a text that is only the name.
  if (pos >= text.size() || !isAsciiLetter(text[pos])) return std::string(text);

  // Starts right after the name, before any comma, so a name set off by a comma never counts as
  // the subject of the verb and is dropped.
  const std::string_view after_name = text.substr(end);
  if (reportingVerbTail().test(after_name)) return std::string(text);
  if (readsAsHistory(role) && stateVerbTail().test(after_name)) return std::string(text);
  return std::string(text.substr(pos));
}

// "He says the neck is better" → "<opener> the neck is better".
std::string replaceReportingSubject(std::string_view text, const NameParts& name, const std::string& opener) {
  // Runs for every role, and replaces the verb along with the subject, since the opener brings its
  // own.
  for (const SubjectEnd& subject : subjectEnds(text, name)) {
    const std::optional<Match> tail = reportingVerbTail().exec(text.substr(subject.end));
    // tail->end() counts from the subject's end, so the two are added. In "He says that the neck
    // is better" the subject ends at 2 and the tail is 11 long, so the copy resumes at 13, with
    // "the neck is better".
    if (tail) return opener + " " + std::string(text.substr(subject.end + tail->end()));
  }
  return std::string(text);
}

// "She's better" → "<term> is better"; "He has less pain" → "<term> has ...".
std::string replaceStateSubject(std::string_view text, const NameParts& name, const std::string& term) {
  static const Regex is_tail(R"(^(?:'s| is)\s+)");
  const std::vector<SubjectEnd> ends = subjectEnds(text, name);
  // "is" and its contraction are tried over all subjects before the other state verbs, because
  // this tail takes the following space with it and the contraction has to be spelled out.
  for (const SubjectEnd& subject : ends) {
    const std::optional<Match> tail = is_tail.exec(text.substr(subject.end));
    // "Patient's neck" and "Corwin's neck" are possessives; only "he's"/"she's" mean "is".
    if (tail && (subject.pronoun || tail->str().front() != '\'')) {
      return term + " is " + std::string(text.substr(subject.end + tail->end()));
    }
  }
  for (const SubjectEnd& subject : ends) {
    const std::optional<Match> tail = stateVerbTail().exec(text.substr(subject.end));
    if (tail) {
      // The match stops at the verb, so the remainder still begins with its own space. "He has
      // less pain" with the term "Pt" gives "Pt", " ", "has" and " less pain".
      return term + " " + asciiLower(tail->group(1)) + std::string(text.substr(subject.end + tail->end()));
    }
  }
  return std::string(text);
}

// Every occurrence of `literal` standing between word boundaries, replaced by `replacer` of the
// matched text. Case-sensitive unless `ignore_case`.
std::string replaceWord(std::string_view text, std::string_view literal, bool ignore_case,
                        const std::function<std::string(std::string_view)>& replacer) {
  if (literal.empty() || literal.size() > text.size()) return std::string(text);
  std::string out;
  size_t copied = 0;
  // Moves past each replacement, so the replacer's output is never searched again and a short form
  // that contains its long form cannot loop.
  for (size_t pos = 0; pos + literal.size() <= text.size();) {
    if (isAsciiWordBoundary(text, pos) && literalAt(text, pos, literal, ignore_case) &&
        isAsciiWordBoundary(text, pos + literal.size())) {
      out.append(text.substr(copied, pos - copied));
      out += replacer(text.substr(pos, literal.size()));
      pos += literal.size();
      copied = pos;
    } else {
      ++pos;
    }
  }
  // A replacement always sets `copied` above zero, since the literal is not empty; zero therefore
  // means that nothing was found.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// "sprain strain", "sprain and strain", "sprain - strain" → the learned "sprain/strain".
std::string applySlashPair(std::string_view text, std::string_view pair) {
  const size_t slash = pair.find('/');
  // Without text on both sides of the slash there is no pair to look for.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 >= pair.size()) return std::string(text);
  const std::string_view a = pair.substr(0, slash), b = pair.substr(slash + 1);
  std::string out;
  size_t copied = 0;
  for (size_t pos = 0; pos < text.size();) {
    std::optional<size_t> end;
    if (isAsciiWordBoundary(text, pos) && literalAt(text, pos, a, true)) {
      const size_t after_a = pos + a.size();
      auto b_at = [&](size_t p) -> std::optional<size_t> {
        if (literalAt(text, p, b, true) && isAsciiWordBoundary(text, p + b.size())) return p + b.size();
        return std::nullopt;
      };
      // The word joiners are tried first; the looser form below allows only spaces around an
      // optional hyphen or slash.
      for (std::string_view joiner : {" and ", " or "})
        if (!end && literalAt(text, after_a, joiner, true)) end = b_at(after_a + joiner.size());
      if (!end) {
        size_t p = skipJsSpaces(text, after_a);
        // A slash is accepted too, so a pair already written with one is normalised to the learned
        // spacing and case.
        if (p < text.size() && (text[p] == '-' || text[p] == '/')) ++p;
        end = b_at(skipJsSpaces(text, p));
      }
    }
    if (end) {
      out.append(text.substr(copied, pos - copied));
      out.append(pair);
      copied = pos = *end;
    } else {
      ++pos;
    }
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// "follow up" → the learned "Follow-up", first letter cased as the text it replaces.
std::string applyHyphenated(std::string_view text, std::string_view word) {
  // Only the first two parts of the word are searched for, but the whole word is written.
  const size_t hyphen = word.find('-');
  if (hyphen == std::string_view::npos || hyphen == 0) return std::string(text);
  const size_t second_end = word.find('-', hyphen + 1);
  const std::string_view a = word.substr(0, hyphen);
  const std::string_view b = word.substr(hyphen + 1, second_end == std::string_view::npos ? std::string_view::npos
                                                                                          : second_end - hyphen - 1);
  if (b.empty()) return std::string(text);
  std::string out;
  size_t copied = 0;
  for (size_t pos = 0; pos < text.size();) {
    std::optional<size_t> end;
    if (isAsciiWordBoundary(text, pos) && literalAt(text, pos, a, true)) {
      const size_t after_a = pos + a.size();
      const size_t p = skipJsSpaces(text, after_a);
      // At least one space is required between the parts, so text already hyphenated or written as
      // one word is left alone.
      if (p > after_a && literalAt(text, p, b, true) && isAsciiWordBoundary(text, p + b.size())) end = p + b.size();
    }
    if (end) {
      out.append(text.substr(copied, pos - copied));
      std::string replacement(word);
      const char lead = text[pos];
      // With "Follow-up" learned, "follow up for neck pain" becomes "follow-up for neck pain". The
      // other letters keep the learned case.
      if (lead >= 'A' && lead <= 'Z') replacement[0] = asciiUpper(replacement[0]);
      if (lead >= 'a' && lead <= 'z') replacement[0] = asciiLower(replacement[0]);
      out += replacement;
      copied = pos = *end;
    } else {
      ++pos;
    }
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Fills each occurrence of the placeholder and never searches the inserted value. "{s}x{r}" takes
// two calls: 3 for {s} gives "3x{r}", then 10 for {r} gives "3x10". A template without the
// placeholder comes back unchanged.
std::string fillTemplate(std::string_view tmpl, std::string_view placeholder, std::string_view value) {
  std::string out;
  size_t copied = 0;
  for (size_t pos = tmpl.find(placeholder); pos != std::string_view::npos; pos = tmpl.find(placeholder, copied)) {
    out.append(tmpl.substr(copied, pos - copied));
    out.append(value);
    copied = pos + placeholder.size();
  }
  out.append(tmpl.substr(copied));
  return out;
}

// Serves patterns whose alternatives each have their own group, of which only the one that matched
// is set.
std::string_view firstMatchedGroup(const Match& m) {
  for (int i = 1; i <= m.groupCount(); ++i)
    if (m.matched(i)) return m.group(i);
  return {};
}

// Leading zeros are ignored in the comparison but the last digit is always kept, so "03" gives
// "three times" and "0" gives "0 times". Counts above three keep their digits, as in "4 times".
std::string countWord(std::string_view number) {
  size_t start = 0;
  while (start + 1 < number.size() && number[start] == '0') ++start;
  const std::string_view digits = number.substr(start);
  if (digits == "1") return "once";
  if (digits == "2") return "twice";
  if (digits == "3") return "three times";
  return std::string(number) + " times";
}

// the learned expression templates, in the fixed order sets/reps, per day, per week,
// duration, minutes.
// "once", "twice", "thrice" as the count they say.
std::string timesOfWord(std::string_view word) {
  // Two letters tell the words apart: "o" first is once, "w" second is twice, anything else is
  // thrice. The callers' patterns admit only these three words.
  const char first = asciiLower(word.empty() ? 'o' : word[0]);
  if (first == 'o') return "1";
  return asciiLower(word.size() > 1 ? word[1] : 'w') == 'w' ? "2" : "3";
}

// Rewrites the amounts in a sentence to the learned templates. The patterns accept several
// wordings, while a field that is unset leaves its kind of expression as written.
std::string applyExpressions(std::string text, const PhrasingExpressions& expressions, std::string_view role) {
  if (expressions.setsReps) {
    // A bare "3x10" is not touched: the pattern needs "sets" between the numbers or "reps" after
    // them.
    static const Regex re(
        R"(\b(\d+)\s*sets?\s*(?:of|x)\s*(\d+)(?:\s*(?:reps|repetitions))?\b|\b(\d+)\s*x\s*(\d+)\s*reps\b)", "i");
    const std::string& tmpl = *expressions.setsReps;
    text = re.replace(text, [&tmpl](const Match& m) {
      // The two alternatives number their groups 1 and 2 or 3 and 4, so the first group tells
      // which pair holds the sets and the repetitions.
      const bool first_form = m.matched(1);
      return fillTemplate(fillTemplate(tmpl, "{s}", m.group(first_form ? 1 : 3)), "{r}", m.group(first_form ? 2 : 4));
    });
  }
  if (expressions.perDay) {
    static const Regex numbered(R"(\b(\d+)\s*(?:times?|x)\s*(?:a|per|\/)\s*day\b)", "i");
    static const Regex in_words(R"(\b(once|twice|thrice)(?: a| per)? day\b|\b(once|twice|thrice) daily\b)", "i");
    const std::string& tmpl = *expressions.perDay;
    text = numbered.replace(text, [&tmpl](const Match& m) { return fillTemplate(tmpl, "{n}", m.group(1)); });
    text = in_words.replace(text, [&tmpl](const Match& m) {
      return fillTemplate(tmpl, "{n}", timesOfWord(firstMatchedGroup(m)));
    });
  }
  if (expressions.freq) {
    static const Regex in_words(R"(\b(once|twice|thrice) (?:a|per) week\b|\b(once|twice|thrice) weekly\b)", "i");
    // "twice a week" becomes the number 2 first, then "2x/wk" under "{n}x/wk", or "twice" again
    // through countWord under a {w} template.
    text = in_words.replace(text, [&](const Match& m) {
      const std::string& tmpl = *expressions.freq;
      const std::string number = timesOfWord(firstMatchedGroup(m));
      if (tmpl.find("{w}") != std::string::npos) return fillTemplate(tmpl, "{w}", countWord(number));
      return fillTemplate(tmpl, "{n}", number);
    });
    static const Regex re(
        R"(\b(\d+)\s*(?:times|x)\s*(?:a|per|\/)\s*week\b|\b(\d+)x\/(?:wk|week)\b|\b(\d+) days a week\b|\b(\d+)x? weekly\b)",
        "i");
    const std::string& tmpl = *expressions.freq;
    // This also sees what the step above wrote, but an output such as "2x/wk" is only filled into
    // the same template again and stays as it is.
    text = re.replace(text, [&tmpl](const Match& m) {
      const std::string_view number = firstMatchedGroup(m);
      if (tmpl.find("{w}") != std::string::npos) return fillTemplate(tmpl, "{w}", countWord(number));
      return fillTemplate(tmpl, "{n}", number);
    });
  }
  if (expressions.duration) {
    // The leading "for" or "x" is required, so "4 weeks ago" is not taken for a duration.
    static const Regex re(R"(\b(?:for|x)\s*(\d+)\s*(?:weeks|wks?)\b)", "i");
    const std::string& tmpl = *expressions.duration;
    text = re.replace(text, [&tmpl](const Match& m) { return fillTemplate(tmpl, "{n}", m.group(1)); });
  }
  // Minutes in a history sentence ("stiffness lasts 10 minutes") are not a treatment dose.
  if (expressions.minutes && (role == "treatment" || role == "hep" || role == "plan")) {
    // The match takes in a leading "for" or "x" because the template carries its own: under "x {n}
    // min", "for 10 minutes" becomes "x 10 min" and not "for x 10 min".
    static const Regex re(R"(\b(?:for\s+|x\s?)?(\d+)\s*(?:minutes|mins?)\b)", "i");
    const std::string& tmpl = *expressions.minutes;
    text = re.replace(text, [&tmpl](const Match& m) { return fillTemplate(tmpl, "{n}", m.group(1)); });
  }
  return text;
}

}  // namespace

// Learns each habit by its own count over the whole sample text. The order matters only for the
// opener, whose default is built from the patient term.
Phrasing learnPhrasing(std::string_view sampleText) {
  const std::string_view text = sampleText;
  Phrasing phrasing;
  phrasing.patientTerm = learnPatientTerm(text);
  phrasing.opener = learnOpener(text, phrasing.patientTerm);

  static const Regex denies(R"(\b(?:Pt\.?|Patient|The patient|Client|She|He)\s+denies\b)");
  phrasing.denies = denies.test(text);

  for (const AbbreviationCounter& counter : abbreviationCounters()) {
    const size_t short_count = countMatches(counter.shortPattern, text);
    if (short_count == 0) continue;
    // A tie goes to the short form, and one use is enough when the long form never appears; a
    // short form that is absent was skipped above.
    if (short_count >= countMatches(counter.longPattern, text)) {
      phrasing.abbreviations.emplace_back(counter.row->longForm, counter.row->shortForm);
    }
  }

  for (const ExpressionKind& kind : expressionKinds()) {
    std::vector<std::string> found;
    for (const ExpressionPattern& p : kind.patterns) {
      p.pattern.forEachMatch(text, [&](const Match& m) {
        found.push_back(p.templateFor(m));
        return true;
      });
    }
    // The winner is stored as an optional, and applyExpressions skips a kind whose field is unset.
    phrasing.expressions.*kind.field = mostFrequent(found);
  }

  static const Regex letters_cased(R"(\b[RL]\b(?= [a-z]))");
  static const Regex letters_before_part(R"(\b[RL]\b(?= (?:upper|lower|leg|arm|shoulder|knee|hip|buttock|side)))", "i");
  static const Regex words(R"(\b(?:right|left)\b(?= [a-z]))", "i");
  // "R shoulder" matches both letter patterns and so weighs 2 against the 1 of "right shoulder".
  // The comparison is strict, so samples that name no side keep the words.
  phrasing.sideLetters =
      countMatches(letters_cased, text) + countMatches(letters_before_part, text) > countMatches(words, text);

  // Three letters are required on each side, which keeps abbreviations such as "w/o" and "f/u" out
  // of the pairs.
  static const Regex slash_pair(R"(\b([a-z]{3,})\/([a-z]{3,})\b)", "i");
  std::set<std::string> seen_pairs;
  slash_pair.forEachMatch(text, [&](const Match& m) {
    std::string pair = asciiLower(m.str());
    // The set removes duplicates while the vector keeps the order of first appearance.
    if (seen_pairs.insert(pair).second) phrasing.slashPairs.push_back(std::move(pair));
    return true;
  });

  static const Regex hyphenated(R"(\b([A-Za-z]{2,})-([A-Za-z]{2,})\b)");
  // Matches a prefix of one or two capitals. The pattern below makes an exception of it, so
  // "RE-eval" is kept while "SI-joint" is passed over.
  static const Regex capital_prefix(R"(^[A-Z]{1,2}-)");
  static const Regex e_or_re(R"(^(?:e|re)-)", "i");
  std::set<std::string> seen_words;
  hyphenated.forEachMatch(text, [&](const Match& m) {
    const std::string_view word = m.str();
    // Region codes ("SI-joint") are not wording habits; "E-stim" and "Re-eval" are.
    if (capital_prefix.test(word) && !e_or_re.test(word)) return true;
    // The set is case-sensitive, so "Follow-up" and "follow-up" can both be stored. The first one
    // met decides, because applyHyphenated ignores case and leaves no spaced form for the second.
    if (seen_words.insert(std::string(word)).second) phrasing.hyphenated.emplace_back(word);
    return true;
  });
  return phrasing;
}

// Returns the sentence in the template's wording. The first letter is not capitalised again after
// a removal, so a sentence that loses its leading name can begin in lower case.
std::string applyPhrasing(std::string_view sentence, std::string_view role, const Template& tmpl,
                          std::string_view patientName) {
  const Phrasing& phrasing = tmpl.phrasing;
  const NameParts name = splitName(patientName);

  // The introduction goes first because the name and subject steps match only at the start of the
  // text.
  std::string text = removeIntroduction(sentence);
  text = removeLeadingName(text, name, role);
  text = replaceReportingSubject(text, name, phrasing.opener);

  if (readsAsHistory(role)) {
    text = replaceStateSubject(text, name, phrasing.patientTerm);
    if (phrasing.denies) {
      // "no numbness" becomes "Pt denies numbness" when the term is "Pt". The lookahead keeps "no
      // change" and "no longer", which are not denied symptoms.
      static const Regex no(R"(^no\s+(?!change|significant change|new|longer))", "i");
      text = no.replace(text, [&phrasing](const Match&) { return phrasing.patientTerm + " denies "; }, false);
    }
  }

  // A short first name ("Al", "Jo") is too likely to be an ordinary word to replace elsewhere.
  if (codePointCount(name.first) > 2) {
    text = replaceWord(text, name.full, false, [&phrasing](std::string_view) { return phrasing.patientTerm; });
  }

  static const Regex contraction_before_ing(R"(\b(?:he|she|they)'(?:s|re)\s+(?=\w+ing\b))", "i");
  static const Regex pronoun_is(R"(\b(he|she)'s\b)", "i");
  // Must run before the next step, which would turn "he's doing" into "he is doing" and leave no
  // contraction to remove.
  text = contraction_before_ing.replace(text, "");
  // Reaches the contractions that the subject rewrite does not: those later in the sentence, and
  // opening ones in the other roles. The pronoun keeps its case through $1.
  text = pronoun_is.replace(text, "$1 is");

  text = applyExpressions(std::move(text), phrasing.expressions, role);

  // Longer phrases come before the words they contain: if "treatment" became "tx" first,
  // "chiropractic manipulative treatment" would no longer be found for "CMT". These replacements
  // also reach words that the expression templates have just written.
  for (const auto& [long_form, short_form] : phrasing.abbreviations) {
    text = replaceWord(text, long_form, true, [&short_form](std::string_view) { return short_form; });
  }
  for (const std::string& pair : phrasing.slashPairs) text = applySlashPair(text, pair);
  // Comes after the abbreviations, so where "f/u" was learned for "follow up" no spaced form is
  // left to hyphenate.
  for (const std::string& word : phrasing.hyphenated) text = applyHyphenated(text, word);

  if (phrasing.sideLetters) {
    // A body part or "side" must follow, so "right now" keeps its word. Most entries also match as
    // the start of a longer word, "trap" in "trapezius" for one; "si" has a boundary so that
    // "right since" does not match.
    static const Regex side(
        R"(\b(right|left)\b(?=\s+(?:upper|lower|mid|side|leg|arm|shoulder|knee|hip|buttock|glute|trap|lumbar|cervical|thoracic|paraspinal|levator|sacroiliac|si\b|elbow|wrist|ankle|foot|hand)))",
        "i");
    text = side.replace(text, [](const Match& m) {
      return std::string(asciiLower(m.group(1)) == "right" ? "R" : "L");
    });
  }

  static const Regex space_runs(R"(\s{2,})");
  static const Regex space_before_comma(R"(\s+,)");
  // Tidies the gaps that removed or replaced words can leave, so it has to follow all the
  // rewrites.
  text = space_runs.replace(text, " ");
  text = space_before_comma.replace(text, ",");
  return std::string(trimJs(text));
}

}  // namespace quillon
