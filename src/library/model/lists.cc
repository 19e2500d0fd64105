#include "library/model/lists.h"
#include "library/model/lists_internal.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/json.h"

namespace lumbra::library {

std::string jsonList(const std::vector<std::string>& values) {
  core::Json array = core::Json::array();
  for (const std::string& v : values) array.push_back(v);
  // The text is read back by SQLite, not by a browser: no HTML escapes.
  return core::EncodeJSON(array, {.escape_html = false});
}

std::string jsonList(const std::vector<int64_t>& values) {
  core::Json array = core::Json::array();
  for (int64_t v : values) array.push_back(v);
  return core::EncodeJSON(array);
}

InList inMarks(const std::vector<std::string>& values) {
  InList out;
  out.marks = "(" + marks(values.size()) + ")";
  out.args.reserve(values.size());
  for (const std::string& v : values) out.args.emplace_back(v);
  return out;
}

std::string marks(size_t n) {
  if (n == 0) return "";
  std::string out;
  out.reserve(2 * n - 1);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('?');
  }
  return out;
}

std::vector<std::vector<std::string>> chunks(
    const std::vector<std::string>& values) {
  std::vector<std::vector<std::string>> out;
  for (size_t start = 0; start < values.size(); start += kChunkSize) {
    size_t end = std::min(values.size(), start + kChunkSize);
    out.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(start),
                     values.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

}  // namespace lumbra::library
