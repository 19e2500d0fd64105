#include "api/http.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/strings.h"

namespace lumbra::api {

namespace {

const HeaderField* Find(const std::vector<HeaderField>& list,
                        std::string_view name) {
  for (const auto& h : list) {
    if (core::EqualFoldASCII(h.first, name)) return &h;
  }
  return nullptr;
}

}  // namespace

std::string Request::Header(std::string_view name) const {
  const HeaderField* h = Find(headers, name);
  return h == nullptr ? std::string() : h->second;
}

bool Request::HasHeader(std::string_view name) const {
  return Find(headers, name) != nullptr;
}

std::string Request::Query(std::string_view name) const {
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return {};
}

bool Request::HasQuery(std::string_view name) const {
  for (const auto& [k, v] : query) {
    if (k == name) return true;
  }
  return false;
}

FileBody::~FileBody() {
  if (fd >= 0) ::close(fd);
}

void Response::Set(std::string_view name, std::string_view value) {
  std::erase_if(headers, [&](const HeaderField& h) {
    return core::EqualFoldASCII(h.first, name);
  });
  Add(name, value);
}

void Response::Add(std::string_view name, std::string_view value) {
  headers.emplace_back(std::string(name), std::string(value));
}

std::string Response::Get(std::string_view name) const {
  const HeaderField* h = Find(headers, name);
  return h == nullptr ? std::string() : h->second;
}

void WriteJSON(Response& res, int status, const core::Json& value) {
  res.Set("Content-Type", "application/json; charset=utf-8");
  res.Set("Cache-Control", "no-store");
  res.status = status;
  res.file.reset();
  res.body = core::EncodeJSON(value, {.indent = -1, .escape_html = false});
  res.body += '\n';
}

void WriteError(Response& res, int status, std::string_view code,
                std::string_view message) {
  core::Json inner = core::Json::object();
  inner["code"] = code;
  inner["message"] = message;
  core::Json out = core::Json::object();
  out["error"] = std::move(inner);
  WriteJSON(res, status, out);
}

core::Result<std::string> ReadBody(const Request& req, int64_t limit) {
  std::string out;
  if (!req.body) return out;
  bool over = false;
  bool ok = req.body([&](const char* data, size_t n) {
    if (static_cast<int64_t>(out.size() + n) > limit) {
      over = true;
      return false;
    }
    out.append(data, n);
    return true;
  });
  if (over) {
    return core::Fail(core::Errorf("request body over %d bytes: %w", limit,
                                   core::ErrInvalidRequest));
  }
  if (!ok) return core::Fail(core::Error("read request body"));
  return out;
}

}  // namespace lumbra::api
