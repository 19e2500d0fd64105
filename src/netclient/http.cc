#include "netclient/http.h"

#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "core/strings.h"

namespace lumbra::netclient {

std::string Header::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (core::EqualFoldASCII(k, name)) return v;
  }
  return "";
}

std::vector<std::string> Header::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (core::EqualFoldASCII(k, name)) out.push_back(v);
  }
  return out;
}

bool Header::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) {
    return core::EqualFoldASCII(f.first, name);
  });
}

void Header::Set(std::string_view name, std::string_view value) {
  Del(name);
  Add(name, value);
}

void Header::Add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void Header::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) {
    return core::EqualFoldASCII(f.first, name);
  });
}

core::Result<std::string> ReadAll(Body& body, size_t limit) {
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    core::Result<size_t> n = body.Read(buf, sizeof buf);
    if (!n) return core::Fail(n.error());
    if (*n == 0) return out;
    if (out.size() + *n > limit) {
      return core::Fail(
          core::Errorf("netclient: the response is larger than %d bytes", limit));
    }
    out.append(buf, *n);
  }
}

namespace {

class MemoryBody : public Body {
 public:
  explicit MemoryBody(std::string text) : text_(std::move(text)) {}
  core::Result<size_t> Read(char* buf, size_t n) override {
    size_t take = std::min(n, text_.size() - pos_);
    std::memcpy(buf, text_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Body> StringBody(std::string text) {
  return std::make_unique<MemoryBody>(std::move(text));
}

}  // namespace lumbra::netclient
