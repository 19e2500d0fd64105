// The HTTP requests the release downloads make, as a small interface so that
// the program hands in its own guarded, proxy-aware client.
#ifndef VIVARORER_MIRROR_HTTP_H_
#define VIVARORER_MIRROR_HTTP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/context.h"
#include "core/error.h"

namespace vivarorer::mirror {

// The body of an answer, read as it arrives.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads up to n bytes into buf: the count, 0 at the end of the body, or
  // the failure (also when the request's context ended).
  virtual lumbra::core::Result<size_t> Read(char* buf, size_t n) = 0;
};

// An answer whose body is still to be read.
struct Response {
  int Code = 0;          // 200, 302, ...
  std::string Status;    // the status text, "404 Not Found"
  std::string Location;  // the "Location" header; "" when none
  int64_t Length = -1;   // the announced body length; -1 when none
  std::unique_ptr<BodyReader> Body;
};

// Sends GET requests.
class HTTPClient {
 public:
  virtual ~HTTPClient() = default;
  // A GET of url under ctx (ending ctx ends the request and its body);
  // redirects are followed when follow is set, else returned.
  virtual lumbra::core::Result<Response> Get(const lumbra::core::Context& ctx,
                                             const std::string& url,
                                             bool follow) = 0;
  // Closes connections kept for reuse, so that the next request opens a
  // fresh one.
  virtual void CloseIdleConnections() {}
};

}  // namespace vivarorer::mirror

#endif  // VIVARORER_MIRROR_HTTP_H_
