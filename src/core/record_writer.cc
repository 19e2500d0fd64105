#include "core/record_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/format.h"

namespace lumbra::core {
namespace {

// A float as JSON writes a 32-bit number: its shortest decimal form.
double Float32Value(float f) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc()) return static_cast<double>(f);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

}  // namespace

RecordWriter::RecordWriter(Json& out, const JSONRules& rules, const Json* kept)
    : out_(out), rules_(rules), kept_(kept), err_(&own_err_) {
  out_ = Json::object();
}

RecordWriter::RecordWriter(Json& out, RecordWriter& parent, const Json* kept)
    : out_(out), rules_(parent.rules_), kept_(kept), err_(parent.err_) {
  out_ = Json::object();
}

const Json* RecordWriter::KeptUnder(std::string_view key) const {
  if (kept_ == nullptr) return nullptr;
  auto it = kept_->find(key);
  return it == kept_->end() || !it->is_object() ? nullptr : &*it;
}

Json& RecordWriter::Member(std::string_view key) { return out_[std::string(key)]; }

void RecordWriter::MakeArray(Json& slot) { slot = Json::array(); }
void RecordWriter::MakeObject(Json& slot) { slot = Json::object(); }
void RecordWriter::MakeNull(Json& slot) { slot = nullptr; }

Json& RecordWriter::Append(Json& array) {
  array.push_back(nullptr);
  return array.back();
}

Json& RecordWriter::Entry(Json& object, const std::string& key) { return object[key]; }

void RecordWriter::Put(Json& slot, const std::string& v) { slot = v; }
void RecordWriter::Put(Json& slot, bool v) { slot = v; }
void RecordWriter::Put(Json& slot, int64_t v) { slot = v; }
void RecordWriter::Put(Json& slot, double v) { slot = v; }
void RecordWriter::Put(Json& slot, float v) { slot = Float32Value(v); }
void RecordWriter::Put(Json& slot, Time v) { slot = JSONTimeText(v, rules_.times); }

void RecordWriter::Raw(std::string_view key, const std::string& text, Omit omit) {
  keys_.push_back(key);
  if (text.empty() && omit != Omit::kNever) return;
  Json value;  // null for no text
  if (!text.empty()) {
    auto parsed = ParseJSON(text);
    if (!parsed) {
      if (!*err_) *err_ = Errorf("%s: %w", key, parsed.error());
      return;
    }
    value = std::move(*parsed);
  }
  if (omit == Omit::kEmpty && IsEmptyJSON(value)) return;
  Member(key) = std::move(value);
}

void RecordWriter::PutKept() {
  if (kept_ == nullptr) return;
  for (const auto& [key, item] : kept_->items()) {
    if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) continue;
    if (!out_.contains(key)) out_[key] = item;
  }
}

Result<void> RecordWriter::Err() const {
  if (*err_) return core::Fail(**err_);
  return {};
}

}  // namespace lumbra::core
