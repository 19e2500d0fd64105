#include "engine/proto/proto.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "core/strings.h"

namespace lumbra::engine::proto {

namespace {

std::string Quoted(std::string_view s) { return core::EncodeJSON(core::Json(std::string(s))); }

// The text of a member that holds a string, or the failure of one that does
// not; absent and null give "".
core::Result<std::string> StringMember(const core::Json& obj, std::string_view key) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string()) {
    return core::Fail(core::Errorf("proto: %s is a %s, not a string", key, v->type_name()));
  }
  return v->get<std::string>();
}

std::string Raw(const core::Json* v) {
  if (v == nullptr || v->is_null()) return "";
  return core::EncodeJSON(*v);
}

}  // namespace

std::string_view Name(Kind kind) {
  switch (kind) {
    case Kind::request: return "request";
    case Kind::notification: return "notification";
    case Kind::response: return "response";
    default: return "invalid";
  }
}

Kind Message::kind() const {
  bool has_result = !result.empty(), has_error = error.has_value();
  if (!method.empty()) {
    if (has_result || has_error) return Kind::invalid;
    return id.empty() ? Kind::notification : Kind::request;
  }
  if (!id.empty() && has_result != has_error) return Kind::response;
  return Kind::invalid;
}

std::string Encode(std::string_view id, std::string_view method, std::string_view params,
                   std::string_view result, const Error* error) {
  std::string line = "{";
  auto member = [&](std::string_view key, std::string_view raw) {
    if (line.size() > 1) line += ',';
    line += '"';
    line += key;
    line += "\":";
    line += raw;
  };
  if (!id.empty()) member("id", Quoted(id));
  if (!method.empty()) member("method", Quoted(method));
  if (!params.empty()) member("params", params);
  if (!result.empty()) member("result", result);
  if (error != nullptr) {
    std::string e = "{\"code\":" + Quoted(error->code) + ",\"message\":" + Quoted(error->message);
    if (!error->data.empty()) e += ",\"data\":" + error->data;
    e += '}';
    member("error", e);
  }
  line += "}\n";
  return line;
}

core::Result<Message> Decode(std::string_view line) {
  auto j = core::ParseJSON(line, protocol::kMaxNesting);
  if (!j) return core::Fail(core::Wrap(j.error(), "proto"));
  if (!j->is_object()) {
    return core::Fail(core::Errorf("proto: a message is a JSON object, not %s", j->type_name()));
  }
  Message m;
  auto id = StringMember(*j, "id");
  if (!id) return core::Fail(id.error());
  auto method = StringMember(*j, "method");
  if (!method) return core::Fail(method.error());
  m.id = std::move(*id);
  m.method = std::move(*method);
  m.params = Raw(core::FindKey(*j, "params"));
  m.result = Raw(core::FindKey(*j, "result"));
  if (const core::Json* e = core::FindKey(*j, "error"); e != nullptr && !e->is_null()) {
    if (!e->is_object()) return core::Fail(core::Error("proto: error is not an object"));
    Error err;
    auto code = StringMember(*e, "code");
    if (!code) return core::Fail(code.error());
    auto message = StringMember(*e, "message");
    if (!message) return core::Fail(message.error());
    err.code = std::move(*code);
    err.message = std::move(*message);
    err.data = Raw(core::FindKey(*e, "data"));
    m.error = std::move(err);
  }
  if (m.kind() == Kind::invalid) {
    return core::Fail(core::Errorf("proto: not a request, notification or response: %.200s",
                                   std::string(line)));
  }
  return m;
}

core::Error ToError(const Error& err) {
  return core::Error(err.Text(), err.code).WithDetails(err);
}

const Error* AsEngineError(const core::Error& err) { return err.As<Error>(); }

bool HasCode(const core::Error& err, std::string_view code) {
  const Error* e = AsEngineError(err);
  return e != nullptr && e->code == code;
}

std::optional<Method> LookupMethod(std::string_view method) {
  const auto& all = protocol::Method::all();
  if (std::find(all.begin(), all.end(), method) == all.end()) return std::nullopt;
  Method m;
  // The notifications are filed under gpu whoever sends them.
  m.role = protocol::Method::isNotification(method) ? Role::gpu : protocol::Method::role(method);
  m.job = protocol::Method::isJob(method);
  m.params = protocol::paramsType(method);
  m.result = protocol::resultType(method);
  return m;
}

Role RoleOf(std::string_view method) {
  auto m = LookupMethod(method);
  return m ? m->role : Role::gpu;
}

bool IsJob(std::string_view method) {
  auto m = LookupMethod(method);
  return m && m->job;
}

bool AVFoundationReads(std::string_view path) {
  static const std::set<std::string, std::less<>> kExtensions = {
      "wav", "wave", "aif", "aiff", "aifc", "caf", "mp3", "m4a", "m4b",
      "m4r", "aac", "flac", "mov", "qt", "mp4", "m4v", "3gp", "3g2"};
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return true;
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return kExtensions.contains(ext);
}

std::string MaxLength(int n) {
  const char* v = std::getenv("KOV_JSON_MAXLENGTH");
  if (v == nullptr || std::string_view(v) != "1") return "";
  return core::Sprintf(",\"maxLength\":%d", n);
}

}  // namespace lumbra::engine::proto
