// Reading JSON records field by field, with one policy for every record the core reads:
//   - a missing field, or one that is null, keeps the value it had (the record's default), so
//     a record written by an older build, which lacked the field, still reads;
//   - an unknown field is ignored, so a record written by a newer build still reads;
//   - a field of the wrong type is a fault, reported with its path ("visit.sections[2].body
//     must be text") as the first error of the read. Reading goes on after a fault so that a
//     caller who chooses to can still look at everything else, but the record is not whole:
//     writing it back would lose the faulty field.
//
// Typical use, for a record type R:
//
//   void readR(FieldReader& in, R& out) { in.text("name", out.name); ... }
//   Result<R> r = readRecord<R>(json, "r", readR);
//
// Not thread-safe by itself; a reader belongs to one read.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/enum_text.h"
#include "core/common/json.h"
#include "core/common/result.h"

namespace quillon {

class FieldReader {
 public:
  // `json` must be an object (check with isObject first); `path` names it in messages.
  // Faults are written to `error`, which keeps the first one.
  FieldReader(const Json& json, std::string path, std::optional<Error>& error)
      : json_(json), path_(std::move(path)), error_(error) {}

  // Reports `value` as not being an object and returns false, unless it is one.
  static bool isObject(const Json& value, const std::string& path, std::optional<Error>& error) {
    if (value.is_object()) return true;
    if (!error) error = invalidArgument(path + " must be an object");
    return false;
  }

  // The field, or nullptr when missing or null.
  const Json* find(const char* name) const {
    const auto it = json_.find(name);
    if (it == json_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  const std::string& path() const { return path_; }
  std::string pathOf(const char* name) const { return path_ + "." + name; }

  void fault(const char* name, const char* expected) { fault(pathOf(name), expected); }
  void fault(const std::string& path, const char* expected) {
    if (!error_) error_ = invalidArgument(path + " must be " + expected);
  }
  void faultMessage(std::string message) {
    if (!error_) error_ = invalidArgument(std::move(message));
  }

  void text(const char* name, std::string& out) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_string()) return fault(name, "text");
    out = v->get<std::string>();
  }

  // A text of a fixed vocabulary; any other text is a fault that lists the allowed ones.
  template <typename E, size_t N>
  void choice(const char* name, E& out, const EnumTexts<E, N>& table) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_string()) return fault(name, "text");
    const std::optional<E> value = enumFromText(table, v->get_ref<const std::string&>());
    if (!value) return faultMessage(pathOf(name) + " must be " + enumTextList(table));
    out = *value;
  }

  void optionalText(const char* name, std::optional<std::string>& out) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_string()) return fault(name, "text");
    out = v->get<std::string>();
  }

  void number(const char* name, double& out) {
    if (const std::optional<double> v = finiteNumber(name)) out = *v;
  }

  void optionalNumber(const char* name, std::optional<double>& out) {
    if (const std::optional<double> v = finiteNumber(name)) out = *v;
  }

  // Whole numbers; a stored 40.0 reads as 40, anything out of range is a fault.
  void integer(const char* name, int& out) {
    const std::optional<int64_t> v = wholeNumber(name, 2e9);
    if (v) out = static_cast<int>(*v);
  }
  void integer(const char* name, int64_t& out) {
    // Beyond 2^53 a JSON number written by JavaScript is no longer exact.
    const std::optional<int64_t> v = wholeNumber(name, 9e15);
    if (v) out = *v;
  }

  // A count or a position in a text: a whole number of 0 or more.
  void offset(const char* name, size_t& out) {
    const std::optional<int64_t> v = wholeNumber(name, 9e15);
    if (!v) return;
    if (*v < 0) return fault(name, "a whole number of 0 or more");
    out = static_cast<size_t>(*v);
  }

  void boolean(const char* name, bool& out) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_boolean()) return fault(name, "true or false");
    out = v->get<bool>();
  }

  // Any JSON value, kept as it is.
  void value(const char* name, Json& out) {
    if (const Json* v = find(name)) out = *v;
  }

  // An object kept whole as JSON, for a record whose shape another module owns.
  void object(const char* name, Json& out) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_object()) return fault(name, "an object");
    out = *v;
  }

  void textList(const char* name, std::vector<std::string>& out) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_array()) return fault(name, "a list of texts");
    std::vector<std::string> items;
    for (const Json& item : *v) {
      if (!item.is_string()) return fault(name, "a list of texts");
      items.push_back(item.get<std::string>());
    }
    out = std::move(items);
  }

  // An object of texts, in stored order.
  void textMap(const char* name, std::vector<std::pair<std::string, std::string>>& out) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_object()) return fault(name, "an object of texts");
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [key, item] : v->items()) {
      if (!item.is_string()) return fault(pathOf(name) + "." + key, "text");
      entries.emplace_back(key, item.get<std::string>());
    }
    out = std::move(entries);
  }

  // An object of lists of texts, in stored order.
  void textListMap(const char* name,
                   std::vector<std::pair<std::string, std::vector<std::string>>>& out) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_object()) return fault(name, "an object of lists of texts");
    std::vector<std::pair<std::string, std::vector<std::string>>> entries;
    for (const auto& [key, item] : v->items()) {
      if (!item.is_array()) return fault(pathOf(name) + "." + key, "a list of texts");
      std::vector<std::string> texts;
      for (const Json& text : item) {
        if (!text.is_string()) return fault(pathOf(name) + "." + key, "a list of texts");
        texts.push_back(text.get<std::string>());
      }
      entries.emplace_back(key, std::move(texts));
    }
    out = std::move(entries);
  }

  // A nested record: `read(FieldReader&, T&)` is called with a reader on the object, whose
  // path is this one's plus `name`. A present field sets `out` even when one of its own
  // fields is at fault (the fault is reported all the same).
  template <typename T, typename Read>
  void record(const char* name, std::optional<T>& out, Read read) {
    const Json* v = find(name);
    if (!v) return;
    const std::string path = pathOf(name);
    if (!isObject(*v, path, error_)) return;
    T item{};
    FieldReader in(*v, path, error_);
    read(in, item);
    out = std::move(item);
  }

  // A list of records, each read by `read(FieldReader&, T&)` with its own path
  // ("visit.sections[2]"). An element that is not an object is a fault and is left out.
  template <typename T, typename Read>
  void records(const char* name, std::vector<T>& out, Read read) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_array()) return fault(name, "a list of objects");
    std::vector<T> items;
    for (size_t i = 0; i < v->size(); ++i) {
      const std::string path = pathOf(name) + "[" + std::to_string(i) + "]";
      const Json& element = (*v)[i];
      if (!isObject(element, path, error_)) continue;
      T item{};
      FieldReader in(element, path, error_);
      read(in, item);
      items.push_back(std::move(item));
    }
    out = std::move(items);
  }

  bool failed() const { return error_.has_value(); }

 private:
  std::optional<double> finiteNumber(const char* name) {
    const Json* v = find(name);
    if (!v) return std::nullopt;
    if (!v->is_number() || !std::isfinite(v->get<double>())) {
      fault(name, "a number");
      return std::nullopt;
    }
    return v->get<double>();
  }

  std::optional<int64_t> wholeNumber(const char* name, double limit) {
    const Json* v = find(name);
    if (!v) return std::nullopt;
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      const int64_t i = v->get<int64_t>();
      if (static_cast<double>(i) >= -limit && static_cast<double>(i) <= limit) return i;
    } else if (v->is_number_unsigned()) {
      const uint64_t u = v->get<uint64_t>();
      if (static_cast<double>(u) <= limit) return static_cast<int64_t>(u);
    } else if (v->is_number_float()) {
      const double d = v->get<double>();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= limit) {
        return static_cast<int64_t>(d);
      }
    }
    fault(name, "a whole number");
    return std::nullopt;
  }

  const Json& json_;
  std::string path_;
  std::optional<Error>& error_;
};

// Reads `json` as a record named `path` with `read(FieldReader&, T&)`; the first fault, or
// `json` not being an object, is the error.
template <typename T, typename Read>
Result<T> readRecord(const Json& json, std::string path, Read read) {
  std::optional<Error> error;
  if (!FieldReader::isObject(json, path, error)) return *std::move(error);
  T record{};
  FieldReader in(json, std::move(path), error);
  read(in, record);
  if (error) return *std::move(error);
  return record;
}

// The same read, keeping whatever could be read: a field at fault keeps its default and a
// value that is not an object gives the default record. For callers that must take any
// input and have no one to tell about a fault; a record read this way must not be written
// back over the original.
template <typename T, typename Read>
T readRecordLeniently(const Json& json, std::string path, Read read) {
  std::optional<Error> error;
  T record{};
  if (!json.is_object()) return record;
  FieldReader in(json, std::move(path), error);
  read(in, record);
  return record;
}

}  // namespace quillon
