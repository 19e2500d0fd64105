// The HTTP exchange as the program's transports carry it: requests, header
// fields, streamed response bodies and the transport interface every client
// is built on.
#ifndef LUMBRA_NETCLIENT_HTTP_H_
#define LUMBRA_NETCLIENT_HTTP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::netclient {

// Header fields in the order they were added; names compare without case.
class Header {
 public:
  // The first value of the field, or "".
  std::string Get(std::string_view name) const;
  // Every value of the field, in order.
  std::vector<std::string> Values(std::string_view name) const;
  // True when the field is present.
  bool Has(std::string_view name) const;
  // Replaces every value of the field with one.
  void Set(std::string_view name, std::string_view value);
  // Adds a value after the present ones.
  void Add(std::string_view name, std::string_view value);
  // Removes the field.
  void Del(std::string_view name);
  // All fields as (name, value) pairs.
  const std::vector<std::pair<std::string, std::string>>& Fields() const {
    return fields_;
  }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// One request. Copies are independent and share the context.
struct Request {
  core::Context ctx = core::Context::Background();
  std::string method = "GET";
  std::string url;  // absolute http or https URL
  Header header;
  std::optional<std::string> body;  // none: the request has no body
  // Called by the transport once the whole request has been handed to the
  // connection (headers and body); before the response or the error.
  std::function<void()> on_written;
};

// A response body, read as it arrives. Destroying it closes it (and the
// connection, when the body was not read to its end).
class Body {
 public:
  virtual ~Body() = default;
  // Up to n bytes into buf: the count read, 0 at the end of the body, or
  // the network's error (or the context's when it ended).
  virtual core::Result<size_t> Read(char* buf, size_t n) = 0;
};

// One response, its body open for reading.
struct Response {
  int status = 0;
  std::string status_line;  // code and reason: "503 Service Unavailable"
  Header header;
  int64_t content_length = -1;  // -1 when unknown
  std::string url;              // the URL that answered
  std::unique_ptr<Body> body;   // never null in a returned response
};

// The whole body, at most limit bytes: more fails with "netclient: the
// response is larger than %d bytes".
core::Result<std::string> ReadAll(Body& body, size_t limit);

// A body over a text held in memory (stand-in transports, tests).
std::unique_ptr<Body> StringBody(std::string text);

// Sends one request and returns its response without following redirects.
// Shared by every task of its owner: safe to call from many threads at once.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual core::Result<Response> RoundTrip(const Request& req) = 0;
  // Closes connections kept open for later requests.
  virtual void CloseIdleConnections() {}
};

}  // namespace lumbra::netclient

#endif  // LUMBRA_NETCLIENT_HTTP_H_
