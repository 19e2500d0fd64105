// The main program's side of the engine protocol: the envelope of one
// message, the error object, the line codec and the method table. The
// records themselves are the catalogue's (engine/protocol); records.h reads
// and writes them by this side's JSON rules.
#ifndef LUMBRA_ENGINE_PROTO_PROTO_H_
#define LUMBRA_ENGINE_PROTO_PROTO_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "engine/protocol/catalogue.h"
#include "engine/protocol/constants.h"
#include "engine/protocol/methods.h"

namespace lumbra::engine::proto {

using protocol::Role;

// The error object of a response. Its text is "<code>: <message>".
struct Error {
  std::string code;
  std::string message;
  std::string data;  // raw JSON; written when not empty

  std::string Text() const { return code + ": " + message; }
};

// The kinds of message, with the names Name gives.
enum class Kind { invalid = 0, request = 1, notification = 2, response = 3 };
std::string_view Name(Kind kind);

// One message in either direction; params and result stay raw JSON text.
struct Message {
  std::string id;
  std::string method;
  std::string params;
  std::string result;
  std::optional<Error> error;

  Kind kind() const;
};

// The line of a message: compact JSON, members in the order id, method,
// params, result, error, each only when set, and a line feed. Strings escape
// "<", ">", "&", U+2028 and U+2029. Raw params and result must be JSON.
std::string Encode(std::string_view id, std::string_view method, std::string_view params,
                   std::string_view result, const Error* error);

// One line (without its line feed) read as a message: keys in any letter
// case, unknown keys skipped, null read as absent. "proto: <reason>" for a
// line that is not such an object, "proto: not a request, notification or
// response: <first 200 characters>" for one of kind invalid.
core::Result<Message> Decode(std::string_view line);

// An engine error as an error value: text Text(), code the error's code,
// the record reachable through AsEngineError.
core::Error ToError(const Error& err);
// The engine error carried by err (or one it wraps), or nullptr.
const Error* AsEngineError(const core::Error& err);
// True when err carries an engine error with this code.
bool HasCode(const core::Error& err, std::string_view code);

// One row of the method table.
struct Method {
  Role role = Role::gpu;
  bool job = false;
  const protocol::RecordType* params = nullptr;
  const protocol::RecordType* result = nullptr;  // none for notifications
};
// The row of a method; nothing for a name outside the table.
std::optional<Method> LookupMethod(std::string_view method);
// The role that serves a method: gpu for names outside the table.
Role RoleOf(std::string_view method);
// True for the methods that run as jobs.
bool IsJob(std::string_view method);

// Whether the engine decodes the sound of the file at path itself: no
// extension, or one of the eighteen it reads (letter case ignored).
bool AVFoundationReads(std::string_view path);

// `,"maxLength":n` when $KOV_JSON_MAXLENGTH is exactly "1", else "".
std::string MaxLength(int n);

}  // namespace lumbra::engine::proto

#endif  // LUMBRA_ENGINE_PROTO_PROTO_H_
