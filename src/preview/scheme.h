// The request and response of the "lumbramedia" URL scheme, small enough for
// any server or web view to adapt to.
#ifndef LUMBRA_PREVIEW_SCHEME_H_
#define LUMBRA_PREVIEW_SCHEME_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::preview {

struct Request {
  std::string Method = "GET";
  std::string Path;  // the URL's path, "/f/<token>/<name>"
  // Header fields by name; looked up without regard to case.
  std::map<std::string, std::string> Headers;
  core::Context Ctx = core::Context::Background();

  // The field's value, or empty.
  std::string Header(std::string_view name) const;
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual void SetHeader(std::string_view name, std::string_view value) = 0;
  // Sends the status and the headers set so far.
  virtual void WriteHeader(int status) = 0;
  // Sends body bytes; an error ends the response.
  virtual core::Result<void> Write(std::string_view data) = 0;
  // Pushes what was written to the client; false when the writer cannot.
  virtual bool Flush() { return false; }
};

using Handler = std::function<void(const Request&, ResponseWriter&)>;

// The policy sent with files that must not run as pages.
inline constexpr std::string_view kSandboxPolicy =
    "default-src 'none'; img-src data: https: http: lumbramedia:; media-src "
    "data: https: http: lumbramedia:; style-src 'unsafe-inline' data:; "
    "font-src data:; base-uri 'none'; form-action 'none'; frame-ancestors "
    "'self'; sandbox";

// The content type of a served file by its extension; empty when unlisted.
std::string_view MediaType(std::string_view path);
// Whether a file of that table type gets the sandbox policy.
bool Sandboxed(std::string_view type);
// name escaped as one URL path segment.
std::string EscapeSegment(std::string_view name);

}  // namespace lumbra::preview

#endif  // LUMBRA_PREVIEW_SCHEME_H_
