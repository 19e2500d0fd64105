#include "library/model/sidecar_keys.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include "core/format.h"

namespace lumbra::library {

std::string jsonTime(core::Time t) {
  // RFC 3339 offsets are whole minutes. Where the local zone's offset has
  // seconds (the mean solar times of old dates), the local text would read
  // back as another instant: such a time is written in UTC.
  auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch());
  std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  if (::localtime_r(&tt, &tm) != nullptr && tm.tm_gmtoff % 60 != 0) {
    return core::FormatRFC3339(t, /*utc=*/true);
  }
  return core::FormatRFC3339(t);
}

void putTime(core::Json& obj, std::string_view key, core::Time t) {
  obj[std::string(key)] = jsonTime(t);
}

void putTimeOmitZero(core::Json& obj, std::string_view key, core::Time t) {
  if (t == core::Time{}) return;
  putTime(obj, key, t);
}

core::Result<void> putRawOmitEmpty(core::Json& obj, std::string_view key,
                                   std::string_view raw) {
  if (raw.empty()) return {};
  auto value = core::ParseJSON(raw);
  if (!value) return core::Fail(core::Errorf("%s: %w", key, value.error()));
  core::PutOmitEmpty(obj, key, std::move(*value));
  return {};
}

jsonReader::jsonReader(const core::Json& obj, std::string where)
    : obj_(obj), where_(std::move(where)) {}

const core::Json* jsonReader::find(std::string_view key) const {
  const core::Json* v = core::FindKey(obj_, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

void jsonReader::text(std::string_view key, std::string& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  if (!v->is_string()) return fail(key, "want a text");
  out = v->get<std::string>();
}

void jsonReader::integer(std::string_view key, int64_t& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned() &&
        v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return fail(key, "number out of range");
    }
    out = v->get<int64_t>();
    return;
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    // 2^63 is the first double past the 64-bit range.
    if (std::trunc(d) != d || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0) {
      return fail(key, "want a whole number");
    }
    out = static_cast<int64_t>(d);
    return;
  }
  fail(key, "want a number");
}

void jsonReader::real(std::string_view key, double& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  if (!v->is_number()) return fail(key, "want a number");
  out = v->get<double>();
}

void jsonReader::flag(std::string_view key, bool& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  if (!v->is_boolean()) return fail(key, "want true or false");
  out = v->get<bool>();
}

namespace {

// Where a well-formed RFC 3339 text that ParseRFC3339 refuses lies: -1 for a
// year before the first one a core::Time holds (1677), 1 for one after the
// last (2262), 0 for any other text. The year is swapped for one of the same
// leap rule inside the range, so that the rest is checked as usual.
int outsideTimeRange(std::string_view text) {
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
  if (!core::ParseRFC3339(probe)) return 0;
  return year <= 1677 ? -1 : 1;
}

}  // namespace

void jsonReader::time(std::string_view key, core::Time& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  if (!v->is_string()) return fail(key, "want an RFC 3339 time");
  const std::string& text = v->get_ref<const std::string&>();
  auto t = core::ParseRFC3339(text);
  if (!t) {
    // Out of range: a time before it stands for no time at all (as
    // "0001-01-01T00:00:00Z", the zero time other writers write for an unset
    // one); one after it stays at the latest time, as a database time does.
    switch (outsideTimeRange(text)) {
      case -1:
        out = core::Time{};
        return;
      case 1:
        out = core::Time::max();
        return;
      default:
        return fail(key, t.error().Message());
    }
  }
  out = *t;
}

void jsonReader::raw(std::string_view key, std::string& out) {
  const core::Json* v = find(key);
  if (v == nullptr) return;
  out = core::EncodeJSON(*v, {.escape_html = false});
}

void jsonReader::fail(std::string_view key, std::string_view what) {
  if (err_) return;
  err_ = core::Errorf("%s: key %q: %s", where_, key, what);
}

core::Result<void> jsonReader::err() const {
  if (err_) return core::Fail(*err_);
  return {};
}

}  // namespace lumbra::library
