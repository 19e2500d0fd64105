// The envelope of a message: what the worker reads (Incoming) and what is
// written (Outgoing), one JSON object a line.
#ifndef LUMBRA_ENGINE_PROTOCOL_ENVELOPE_H_
#define LUMBRA_ENGINE_PROTOCOL_ENVELOPE_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "engine/protocol/errors.h"

namespace lumbra::engine::protocol {

// One message as read. params and result are kept as JSON text.
struct Incoming {
  enum class Kind { request, notification, response, invalid };

  std::optional<std::string> id;
  std::optional<std::string> method;
  std::optional<std::string> params;
  std::optional<std::string> result;
  std::optional<RPCError> error;

  // The message of one line: any JSON value parses, a value that is not an
  // object fails with bad_request "A message must be a JSON object"; "id" and
  // "method" are taken only when strings, "params" and "result" when not
  // null; an "error" that is not an RPCError fails the whole line. Lines
  // nested deeper than kMaxNesting fail.
  static core::Result<Incoming> decode(std::string_view line);

  // The kind by which members are set (a string when not empty).
  Kind kind() const;
};

// One message to write. params and result hold the JSON text of a record.
struct Outgoing {
  std::optional<std::string> id;
  std::optional<std::string> method;
  std::optional<std::string> params;
  std::optional<std::string> result;
  std::optional<RPCError> error;

  // An error response: id and error only.
  static Outgoing failure(std::string id, RPCError error);

  // The line without its line feed: members in the order id, method,
  // params, result, error, each only when present. Fails only on an error
  // whose data or texts cannot be written.
  core::Result<std::string> Encode() const;
};

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_ENVELOPE_H_
