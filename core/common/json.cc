#include "core/common/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/common/utf8.h"

namespace quillon {

std::string formatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return "0";  // -0 prints as 0 in JavaScript
  // Shortest round-trip digits d1…dk and exponent: value = 0.d1…dk × 10^n.
  char buffer[64];
  const auto res = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                 std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<size_t>(res.ptr - buffer));
  const size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exponent);
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  std::string out = value < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<size_t>(n));
    out += '.';
    out += digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Runs that need no escape are copied whole: a long list is mostly such runs.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

namespace {

void writeScalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      break;
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      out += std::isfinite(d) ? formatNumber(d) : "null";
      break;
    }
    case Json::value_t::string:
      appendJsonString(out, v.get_ref<const std::string&>());
      break;
    default:  // null, discarded, binary
      out += "null";
      break;
  }
}

// One open array or object on the writer's own stack.
struct WriteFrame {
  const Json* value;
  Json::const_iterator next;
};

}  // namespace

std::string toJson(const Json& value, int indent) {
  if (indent < 0) indent = 0;
  std::string out;
  std::vector<WriteFrame> stack;
  const auto newline = [&](size_t depth) {
    out += '\n';
    out.append(static_cast<size_t>(indent) * depth, ' ');
  };
  // Writes `v`: a scalar or an empty container at once, else opens it and leaves its items to
  // the loop below.
  const auto open = [&](const Json& v) {
    if (!v.is_structured()) return writeScalar(out, v);
    const bool object = v.is_object();
    if (v.empty()) {
      out += object ? "{}" : "[]";
      return;
    }
    out += object ? '{' : '[';
    stack.push_back({&v, v.cbegin()});
  };
  open(value);
  while (!stack.empty()) {
    WriteFrame& frame = stack.back();
    const bool object = frame.value->is_object();
    if (frame.next == frame.value->cend()) {
      stack.pop_back();
      if (indent > 0) newline(stack.size());
      out += object ? '}' : ']';
      continue;
    }
    if (frame.next != frame.value->cbegin()) out += ',';
    if (indent > 0) newline(stack.size());
    const auto item = frame.next++;
    if (object) {
      appendJsonString(out, item.key());
      out += indent > 0 ? ": " : ":";
    }
    open(*item);  // may grow the stack: `frame` is not used after this
  }
  return out;
}

namespace {

// Builds the value while nlohmann's (iterative) parser reads the text, keeping to the budgets.
// An object's members are appended to its vector directly, with a key index once it grows past
// a few members: the library's own insert looks every key up linearly, which makes an object
// of n members cost n² steps.
class BudgetedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit BudgetedBuilder(const JsonLimits& limits) : limits_(limits) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t&) { return put(Json(nullptr)); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    Frame& frame = stack_.back();
    Members& members = frame.value->get_ref<Json::object_t&>();
    if (frame.index.empty() && members.size() >= kIndexFrom) {
      for (size_t i = 0; i < members.size(); ++i) frame.index.emplace(members[i].first, i);
    }
    std::optional<size_t> found;
    if (!frame.index.empty()) {
      if (auto it = frame.index.find(name); it != frame.index.end()) found = it->second;
    } else {
      for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == name) found = i;
      }
    }
    if (found) {
      frame.slot = *found;
    } else {
      frame.slot = members.size();
      if (!frame.index.empty()) frame.index.emplace(name, frame.slot);
      members.emplace_back(std::move(name), Json());
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  Json& root() { return root_; }
  const std::optional<std::string>& overBudget() const { return overBudget_; }

 private:
  // ordered_map is a vector of pairs; appending through the vector skips the linear lookup.
  using Members = Json::object_t::Container;
  static constexpr size_t kIndexFrom = 16;

  struct Frame {
    Json* value;
    size_t slot = 0;  // for an object: the member the next value belongs to
    std::unordered_map<std::string, size_t> index;
  };

  Json* place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& frame = stack_.back();
    if (frame.value->is_array()) {
      auto& items = frame.value->get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    Members& members = frame.value->get_ref<Json::object_t&>();
    members[frame.slot].second = std::move(v);
    return &members[frame.slot].second;
  }

  bool count() {
    if (++values_ > limits_.maxValues) {
      overBudget_ = "more than " + std::to_string(limits_.maxValues) + " values";
      return false;
    }
    return true;
  }

  bool put(Json&& v) {
    if (!count()) return false;
    place(std::move(v));
    return true;
  }

  bool open(Json&& v) {
    if (!count()) return false;
    if (static_cast<int>(stack_.size()) >= limits_.maxDepth) {
      overBudget_ = "nested deeper than " + std::to_string(limits_.maxDepth) + " levels";
      return false;
    }
    // Only the innermost container ever grows, so the places of the open ones stay put.
    stack_.push_back({place(std::move(v))});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  const JsonLimits& limits_;
  Json root_;
  std::vector<Frame> stack_;
  size_t values_ = 0;
  std::optional<std::string> overBudget_;
};

}  // namespace

Result<Json> parseJson(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.maxBytes) {
    return invalidArgument("the text is larger than " + std::to_string(limits.maxBytes >> 20) +
                           " MB");
  }
  // Valid text (nearly all of it) is parsed where it lies: a copy of a request body of tens of
  // megabytes would double what the request costs.
  std::string cleaned;
  if (!isValidUtf8(text)) {
    cleaned = sanitizeUtf8(text);
    text = cleaned;
  }
  BudgetedBuilder builder(limits);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  if (builder.overBudget()) return invalidArgument("the JSON is " + *builder.overBudget());
  if (!parsed) return invalidArgument("the text is not valid JSON");
  return std::move(builder.root());
}

}  // namespace quillon
