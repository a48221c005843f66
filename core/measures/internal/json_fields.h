// Reading stored records field by field. Stored records come from older builds and from
// export files a person may have edited: a missing field (or null) keeps its default and an
// unknown one is ignored, but a field of the wrong type is reported, with its path, as the
// first error of the read. Not API.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/json.h"
#include "core/common/result.h"

namespace quillon::json_internal {

class FieldReader {
 public:
  // `json` must be an object (check with isObject first); `path` names it in messages.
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

  std::string pathOf(const char* name) const { return path_ + "." + name; }

  void fault(const char* name, const char* expected) {
    if (!error_) error_ = invalidArgument(pathOf(name) + " must be " + expected);
  }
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

  void optionalText(const char* name, std::optional<std::string>& out) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_string()) return fault(name, "text");
    out = v->get<std::string>();
  }

  void number(const char* name, double& out) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_number() || !std::isfinite(v->get<double>())) return fault(name, "a number");
    out = v->get<double>();
  }

  // Whole numbers; a stored 40.0 reads as 40, anything out of range is a fault.
  void integer(const char* name, int& out) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_number()) return fault(name, "a whole number");
    const double d = v->get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 2e9) {
      return fault(name, "a whole number");
    }
    out = static_cast<int>(d);
  }

  void boolean(const char* name, bool& out) {
    const Json* v = find(name);
    if (!v) return;
    if (!v->is_boolean()) return fault(name, "true or false");
    out = v->get<bool>();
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

  bool failed() const { return error_.has_value(); }

 private:
  const Json& json_;
  std::string path_;
  std::optional<Error>& error_;
};

}  // namespace quillon::json_internal
