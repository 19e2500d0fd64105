// The requests and answers of the local API as its guard and handlers see
// them: plain records, so that no handler depends on the HTTP server's own
// types. The listener turns each connection's request into a Request and
// writes the Response back.
#ifndef LUMBRA_API_HTTP_H_
#define LUMBRA_API_HTTP_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"

namespace lumbra::api {

// The scope of a request's token: "all" for the main token, "collect" for a
// paired browser's token, empty without a usable token.
using Scope = std::string;
inline constexpr std::string_view kScopeAll = "all";
inline constexpr std::string_view kScopeCollect = "collect";

// Hands the body to sink piece by piece until it ends or sink returns false;
// false when reading failed or sink stopped it.
using BodyReader =
    std::function<bool(const std::function<bool(const char*, size_t)>& sink)>;

using HeaderField = std::pair<std::string, std::string>;

// One request.
struct Request {
  std::string method;                 // "GET", "POST", ...
  std::string path;                   // without the query
  std::vector<HeaderField> headers;        // as sent, in order
  std::vector<HeaderField> query;          // decoded, in order
  BodyReader body;                    // empty: no body
  int64_t content_length = -1;        // the declared length; -1 when none
  core::Context ctx = core::Context::Background();

  // Set by the guard and the router.
  Scope scope;                        // the token's scope
  std::string client;                 // a paired browser's install id
  std::vector<std::string> params;    // the path's {id} segments, in order

  // The first header of that name in any letter case; "" when none.
  std::string Header(std::string_view name) const;
  // Whether a header of that name was sent.
  bool HasHeader(std::string_view name) const;
  // The first value of the query parameter; "" when none.
  std::string Query(std::string_view name) const;
  // Whether the query names that parameter.
  bool HasQuery(std::string_view name) const;
};

// A file streamed as the body: length bytes from offset of an open
// descriptor, closed when the last copy goes.
struct FileBody {
  int fd = -1;
  off_t offset = 0;
  int64_t length = 0;

  FileBody() = default;
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  ~FileBody();
};

// One answer.
struct Response {
  int status = 0;  // 0 until a handler answers
  std::vector<HeaderField> headers;
  std::string body;
  std::shared_ptr<FileBody> file;  // streamed instead of body when set

  // Replaces every header of that name (any letter case) with one.
  void Set(std::string_view name, std::string_view value);
  // Adds one header of that name.
  void Add(std::string_view name, std::string_view value);
  // The first header of that name in any letter case; "" when none.
  std::string Get(std::string_view name) const;
};

// The error record of every failed answer: {"error": {"code", "message"}}.
struct Error {
  std::string code;     // snake_case
  std::string message;  // an English sentence
};

// Answers status with the value as JSON ("<", ">" and "&" not escaped) and
// a line break, typed "application/json; charset=utf-8", never cached.
void WriteJSON(Response& res, int status, const core::Json& value);

// WriteJSON of {"error": {"code": code, "message": message}}.
void WriteError(Response& res, int status, std::string_view code,
                std::string_view message);

// The whole body, at most limit bytes; "request body over %d bytes" past it
// (core::ErrInvalidRequest), "read request body" when reading failed.
core::Result<std::string> ReadBody(const Request& req, int64_t limit);

}  // namespace lumbra::api

#endif  // LUMBRA_API_HTTP_H_
