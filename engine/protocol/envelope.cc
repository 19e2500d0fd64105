#include "engine/protocol/envelope.h"

#include <nlohmann/json.hpp>

#include "engine/protocol/codec.h"
#include "engine/protocol/constants.h"

namespace lumbra::engine::protocol {

namespace {

std::optional<std::string> StringMember(const core::Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

core::Result<Incoming> Incoming::decode(std::string_view line) {
  auto parsed = core::ParseJSON(line, kMaxNesting);
  if (!parsed) return core::Fail(core::Error(parsed.error().Message(), std::string(Code::badRequest)));
  const core::Json& j = *parsed;
  if (!j.is_object()) return core::Fail(AsError(BadRequest("A message must be a JSON object")));
  Incoming m;
  m.id = StringMember(j, "id");
  m.method = StringMember(j, "method");
  for (auto [key, out] : {std::pair{"params", &m.params}, std::pair{"result", &m.result}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    auto text = internal::Dump(*it);
    if (!text) return core::Fail(text.error());
    *out = std::move(*text);
  }
  if (auto it = j.find("error"); it != j.end() && !it->is_null()) {
    auto err = ReadRecord<RPCError>(*it);
    if (!err) return core::Fail(core::Wrap(err.error(), "error"));
    m.error = std::move(*err);
  }
  return m;
}

Incoming::Kind Incoming::kind() const {
  bool has_method = method && !method->empty();
  bool has_id = id && !id->empty();
  int answers = (result ? 1 : 0) + (error ? 1 : 0);
  if (has_method) {
    if (answers > 0) return Kind::invalid;
    return has_id ? Kind::request : Kind::notification;
  }
  if (has_id && answers == 1) return Kind::response;
  return Kind::invalid;
}

Outgoing Outgoing::failure(std::string id, RPCError error) {
  Outgoing m;
  m.id = std::move(id);
  m.error = std::move(error);
  return m;
}

core::Result<std::string> Outgoing::Encode() const {
  std::string out = "{";
  auto sep = [&] {
    if (out.size() > 1) out += ',';
  };
  auto text = [&](const char* key, const std::optional<std::string>& v) -> core::Result<void> {
    if (!v) return {};
    auto quoted = internal::Dump(core::Json(*v));
    if (!quoted) return core::Fail(quoted.error());
    sep();
    out += '"';
    out += key;
    out += "\":";
    out += *quoted;
    return {};
  };
  auto raw = [&](const char* key, const std::optional<std::string>& v) {
    if (!v) return;
    sep();
    out += '"';
    out += key;
    out += "\":";
    out += *v;
  };
  if (auto r = text("id", id); !r) return core::Fail(r.error());
  if (auto r = text("method", method); !r) return core::Fail(r.error());
  raw("params", params);
  raw("result", result);
  if (error) {
    auto e = EncodeRecord(*error);
    if (!e) return core::Fail(e.error());
    raw("error", *e);
  }
  out += '}';
  return out;
}

}  // namespace lumbra::engine::protocol
