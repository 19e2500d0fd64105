#include "core/record_reader.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/strings.h"

namespace lumbra::core {
namespace {

// Where a well-formed RFC 3339 text that ParseRFC3339 refuses lies: -1 for a
// year before the first one a Time holds (1677), 1 for one after the last
// (2262), 0 for any other text. The year is swapped for one of the same leap
// rule inside the range, so that the rest is checked as usual.
int OutsideTimeRange(std::string_view text) {
  if (text.size() < 5 || text[4] != '-') return 0;
  int year = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    year = year * 10 + (text[i] - '0');
  }
  if (year > 1677 && year < 2262) return 0;
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  std::string probe = leap ? "2000" : "2001";
  probe.append(text.substr(4));
  if (!ParseRFC3339(probe)) return 0;
  return year <= 1677 ? -1 : 1;
}

// Whether the text's year (its first four digits) lies outside the years
// every date of which a Time holds, 1678 to 2261: kYearOneZero refuses such
// a time whole.
bool OutsideWholeYears(std::string_view text) {
  int year = 0;
  std::string head(text.substr(0, 4));
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), year);
  return ec == std::errc() && end == head.data() + head.size() && head.size() == 4 &&
         (year < 1678 || year > 2261);
}

// True when j nests no deeper than depth arrays and objects.
bool WithinDepth(const Json& j, int depth) {
  if (!j.is_structured()) return true;
  if (depth == 0) return false;
  for (const auto& item : j) {
    if (!WithinDepth(item, depth - 1)) return false;
  }
  return true;
}

}  // namespace

RecordReader::RecordReader(const Json& obj, const JSONRules& rules, std::string where,
                           Json* kept)
    : obj_(obj), rules_(rules), where_(std::move(where)), kept_(kept), fault_(&own_fault_) {}

RecordReader::RecordReader(const Json& obj, RecordReader& parent, std::string where,
                           Json* kept)
    : obj_(obj),
      rules_(parent.rules_),
      where_(std::move(where)),
      kept_(kept),
      fault_(parent.fault_) {}

const Json* RecordReader::Find(std::string_view key) const {
  const Json* v = FindKey(obj_, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

const Json* RecordReader::Member(std::string_view key) {
  keys_.push_back(key);
  return FindKey(obj_, key);
}

std::string RecordReader::PathOf(std::string_view key) const {
  if (where_.empty()) return std::string(key);
  return where_ + "." + std::string(key);
}

void RecordReader::WithKept(std::string_view key, const std::function<void(Json*)>& read) {
  if (kept_ == nullptr) return read(nullptr);
  Json inner = Json::object();
  read(&inner);
  if (!inner.empty()) (*kept_)[std::string(key)] = std::move(inner);
}

void RecordReader::Raw(std::string_view key, std::string& out, Omit) {
  keys_.push_back(key);
  const Json* v = Find(key);
  if (v == nullptr) return;
  out = EncodeJSON(*v, {.escape_html = rules_.raw_escape_html});
}

void RecordReader::Fail(std::string_view key, std::string_view what) {
  std::string path = PathOf(key);
  Note({.kind = FaultKind::kValue, .where = where_, .key = key, .path = path, .detail = what});
}

Result<void> RecordReader::Err() const {
  if (*fault_) return core::Fail(**fault_);
  return {};
}

void RecordReader::KeepUnread() {
  if (kept_ == nullptr || !obj_.is_object()) return;
  for (const auto& [key, item] : obj_.items()) {
    bool read = std::any_of(keys_.begin(), keys_.end(),
                            [&](std::string_view k) { return EqualFoldASCII(k, key); });
    if (read) continue;
    if (!WithinDepth(item, kMaxKeptDepth)) {
      std::string path = PathOf(key);
      Note({.kind = FaultKind::kTooDeep, .where = where_, .key = key, .path = path,
            .got = &item});
      continue;
    }
    (*kept_)[key] = item;
  }
}

bool RecordReader::IsNull(const Json& j) { return j.is_null(); }

size_t RecordReader::Size(const Json& j) { return j.size(); }

const Json& RecordReader::At(const Json& j, size_t i) {
  if (j.is_object()) return (j.get_ref<const Json::object_t&>().begin() + i)->second;
  return j[i];
}

std::string_view RecordReader::KeyAt(const Json& j, size_t i) {
  return (j.get_ref<const Json::object_t&>().begin() + i)->first;
}

void RecordReader::Note(FieldFault fault) {
  if (*fault_) return;
  *fault_ = rules_.words(fault);
}

bool RecordReader::Expect(const Json& j, FieldType want, FieldType elem, const Place& at) {
  bool ok = want == FieldType::kList ? j.is_array() : j.is_object();
  if (ok) return true;
  Note({.where = where_, .key = at.key, .path = at.path, .want = want, .elem = elem, .got = &j});
  return false;
}

bool RecordReader::Take(const Json& j, std::string& v, const Place& at) {
  if (!j.is_string()) {
    Note({.where = where_, .key = at.key, .path = at.path, .want = FieldType::kText, .got = &j});
    return false;
  }
  v = j.get<std::string>();
  return true;
}

bool RecordReader::Take(const Json& j, bool& v, const Place& at) {
  if (!j.is_boolean()) {
    Note({.where = where_, .key = at.key, .path = at.path, .want = FieldType::kBool, .got = &j});
    return false;
  }
  v = j.get<bool>();
  return true;
}

bool RecordReader::Take(const Json& j, int64_t& v, const Place& at) {
  FieldFault fault{.where = where_, .key = at.key, .path = at.path,
                   .want = FieldType::kInteger, .got = &j};
  if (j.is_number_unsigned()) {
    if (j.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
      v = static_cast<int64_t>(j.get<uint64_t>());
      return true;
    }
    fault.kind = FaultKind::kRange;
  } else if (j.is_number_integer()) {
    v = j.get<int64_t>();
    return true;
  } else if (j.is_number_float() && rules_.whole_reals) {
    double d = j.get<double>();
    if (std::trunc(d) != d) {
      fault.kind = FaultKind::kFraction;
    } else if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
      // 2^63 is the first double past the 64-bit range.
      fault.kind = FaultKind::kRange;
    } else {
      v = static_cast<int64_t>(d);
      return true;
    }
  }
  Note(fault);
  return false;
}

bool RecordReader::Take(const Json& j, double& v, const Place& at) {
  FieldFault fault{.where = where_, .key = at.key, .path = at.path,
                   .want = FieldType::kNumber, .got = &j};
  if (j.is_number()) {
    double d = j.get<double>();
    if (std::isfinite(d)) {
      v = d;
      return true;
    }
    fault.kind = FaultKind::kRange;
  }
  Note(fault);
  return false;
}

bool RecordReader::Take(const Json& j, float& v, const Place& at) {
  FieldFault fault{.where = where_, .key = at.key, .path = at.path,
                   .want = FieldType::kFloat32, .got = &j};
  if (j.is_number()) {
    double d = j.get<double>();
    if (std::isfinite(d) && std::fabs(d) <= FLT_MAX) {
      v = static_cast<float>(d);
      return true;
    }
    fault.kind = FaultKind::kRange;
  }
  Note(fault);
  return false;
}

bool RecordReader::Take(const Json& j, Time& v, const Place& at) {
  FieldFault fault{.where = where_, .key = at.key, .path = at.path,
                   .want = FieldType::kTime, .got = &j};
  if (!j.is_string()) {
    Note(fault);
    return false;
  }
  const std::string& text = j.get_ref<const std::string&>();
  fault.kind = FaultKind::kValue;
  if (rules_.times == TimeForm::kYearOneZero) {
    if (text == kYearOneZeroText) {
      v = Time{};
      return true;
    }
    if (OutsideWholeYears(text)) {
      Error cause = Errorf("parsing time %q: out of range", text);
      fault.cause = &cause;
      Note(fault);
      return false;
    }
  }
  auto t = ParseRFC3339(text);
  if (t) {
    v = *t;
    return true;
  }
  if (rules_.times == TimeForm::kClamped) {
    // Out of range: a time before it stands for no time at all (as
    // "0001-01-01T00:00:00Z", the zero time other writers write for an unset
    // one); one after it stays at the latest time, as a database time does.
    switch (OutsideTimeRange(text)) {
      case -1:
        v = Time{};
        return true;
      case 1:
        v = Time::max();
        return true;
      default:
        break;
    }
  }
  fault.cause = &t.error();
  Note(fault);
  return false;
}

}  // namespace lumbra::core
