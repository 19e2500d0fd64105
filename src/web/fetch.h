// The one client for every plain HTTP fetch of web pages and what they use:
// the user's proxy, the address guard on the first request and on every
// redirect, a browser's request headers, a byte limit chosen by the caller,
// a total time limit and a cut when the body stops flowing.
#ifndef LUMBRA_WEB_FETCH_H_
#define LUMBRA_WEB_FETCH_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "netclient/http.h"
#include "netclient/netclient.h"
#include "netguard/guard.h"
#include "urls/urls.h"

namespace lumbra::web {

// "web: too large": a body over its caller's limit (wrapped with the address
// and the size).
extern const core::Error ErrTooLarge;
// "web: the download stalled": no byte arrived for the stall time.
extern const core::Error ErrStalled;

// The browser identity every fetch presents.
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
    "(KHTML, like Gecko) Version/18.0 Safari/605.1.15";
inline constexpr std::string_view kAcceptLanguage = "zh-CN,zh;q=0.9,en;q=0.8";

inline constexpr std::chrono::milliseconds kHeaderTime{30000};
inline constexpr std::chrono::milliseconds kGetTime{30000};
inline constexpr std::chrono::milliseconds kStallTime{60000};
// The first request and nine redirects.
inline constexpr int kMaxRequests = 10;

// Byte limits of the callers: a page, and each resource a snapshot inlines.
inline constexpr int64_t kPageLimit = 8 << 20;
inline constexpr int64_t kResourceLimit = 4 << 20;

// The details of a "web: <address>: HTTP <status>" error (status 400 or
// above), reachable through core::As<HTTPError>.
struct HTTPError {
  std::string URL;  // the caller's address
  int Status = 0;
};

// A fetched body.
struct Response {
  std::string URL;          // the final address after redirects
  std::string ContentType;  // lower case, without parameters
  std::string Charset;      // the "charset" parameter as sent; "" when none
  std::string Body;
};

struct ClientOptions {
  std::string proxy;           // the user's proxy setting
  bool allow_private = false;  // fetch local and private addresses too
  // The guard's name lookup; absent: the system's.
  netguard::Lookup lookup;
  std::chrono::milliseconds stall = kStallTime;
  std::chrono::milliseconds total = kGetTime;  // of Get
};

// Built once and used from any number of threads; it holds no state of a
// request.
class Client {
 public:
  explicit Client(ClientOptions options);

  // The whole body of a GET of url, at most limit bytes, within the total
  // time. Errors: "web: not a web address: %q", the guard's ErrPrivate,
  // "web: redirect to %q", "web: too many redirects", HTTPError,
  // ErrTooLarge ("<url>: <length> bytes: ..." for a declared length,
  // "<url>: over <limit> bytes: ..." for a longer body), ErrStalled, the
  // transport's errors.
  core::Result<Response> Get(const core::Context& ctx, std::string_view url,
                             std::string_view referer, int64_t limit) const;

  // The request step of Get, without its limits: a response below status
  // 400 whose body ends with ErrStalled when no byte comes for the stall
  // time. Destroying the body ends the request.
  core::Result<netclient::Response> Open(const core::Context& ctx,
                                         std::string_view url,
                                         std::string_view referer) const;

  // The address guard's verdict on url's host, for the route the proxy
  // setting gives it.
  core::Result<void> CheckURL(const core::Context& ctx,
                              const urls::ParsedURL& url) const;

  const netclient::Client& HTTP() const { return http_; }

 private:
  struct Settings;
  static netclient::Client HTTPClient(const ClientOptions& o,
                                      std::shared_ptr<const Settings> s);

  std::shared_ptr<const Settings> s_;  // shared with the redirect rule
  netclient::Client http_;
};

// The client for a proxy setting; local and private addresses are fetched
// only when allowed.
Client NewClient(std::string_view proxy, bool allow_private);

// Up to limit + 1 bytes of a regular file (a final link is not followed);
// the caller compares the length with its limit.
core::Result<std::string> ReadFileBounded(std::string_view path, int64_t limit);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_FETCH_H_
