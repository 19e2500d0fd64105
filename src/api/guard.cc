// The server's guard: host and origin checks, preflights, the token's
// scope, the wrong-token limit, the scope rule and the gate.
#include <optional>
#include <tuple>
#include <string>

#include "api/add.h"
#include "api/clients.h"
#include "api/jobs.h"
#include "api/server.h"
#include "api/tokens.h"
#include "core/format.h"
#include "core/log.h"
#include "core/strings.h"
#include "library/library.h"
#include "library/manager/manager.h"
#include "urls/urls.h"

namespace lumbra::api {

namespace {

constexpr std::string_view kExtensionSchemes[] = {
    "chrome-extension", "moz-extension", "safari-web-extension"};

// The routes a "collect" token may use besides the job paths.
constexpr std::string_view kCollectRoutes[] = {
    "GET /v1/status",       "POST /v1/items",
    "GET /v1/folders",      "GET /v1/tags",
    "POST /v1/pair",        "POST /v1/collect/sync",
    "POST /v1/collect/sync/check"};

bool PublicPath(std::string_view path) {
  return path == "/v1/status" || path == "/v1/pair";
}

// The host part of a Host header, lower-cased, without brackets.
std::string HostOf(std::string_view value) {
  std::string_view host = value;
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close != std::string_view::npos) host = host.substr(0, close + 1);
  } else if (size_t colon = host.rfind(':');
             colon != std::string_view::npos &&
             host.find(':') == colon) {  // one colon: host:port
    host = host.substr(0, colon);
  }
  std::string out = core::ToLowerASCII(host);
  if (out.starts_with('[')) out.erase(0, 1);
  if (out.ends_with(']')) out.pop_back();
  return out;
}

bool ScopeAllows(std::string_view scope, const Request& req) {
  if (scope == kScopeAll) return true;
  if (scope != kScopeCollect) return false;
  if (req.method == "OPTIONS") return true;
  if (req.path.size() > 8 && req.path.starts_with("/v1/jobs/")) {
    return req.method == "GET";
  }
  std::string pair = req.method + " " + req.path;
  for (auto r : kCollectRoutes) {
    if (r == pair) return true;
  }
  return false;
}

// Holds a gate slot until the request ends.
class SlotHold {
 public:
  SlotHold() = default;
  explicit SlotHold(Slots* s) : s_(s) {}
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
  ~SlotHold() {
    if (s_ != nullptr) s_->Give();
  }

 private:
  Slots* s_ = nullptr;
};

}  // namespace

const core::Error ErrPortInUse =
    core::Error::Sentinel("api: the port is in use");

bool OriginAllowed(std::string_view origin) {
  auto u = urls::ParseURL(origin);
  if (!u || u->host.empty()) return false;
  for (auto s : kExtensionSchemes) {
    if (core::EqualFoldASCII(u->scheme, s)) return true;
  }
  return false;
}

bool PairOriginAllowed(std::string_view origin) {
  auto u = urls::ParseURL(origin);
  if (!u || u->host.empty()) return false;
  std::string scheme = core::ToLowerASCII(u->scheme);
  if (scheme == "safari-web-extension") return true;
  return scheme == "chrome-extension" &&
         core::ToLowerASCII(u->host) == kChromeExtensionID;
}

bool FromExtension(const Request& req) {
  return req.scope == kScopeCollect || !req.Header("Origin").empty();
}

LibrarySource LibrariesOf(std::shared_ptr<library::Manager> manager) {
  LibrarySource out;
  out.Current = [manager] { return manager->Current(); };
  out.ByID = [manager](std::string_view id) { return manager->Library(id); };
  return out;
}

core::Time Server::Now() const {
  return o_.Now ? o_.Now() : std::chrono::system_clock::now();
}

void Server::Log(std::string_view line) const {
  if (o_.Logf) {
    o_.Logf(line);
  } else {
    core::LogFrom("api", "info", line);
  }
}

void Server::SetToken(std::string token) {
  token_.store(std::make_shared<const std::string>(std::move(token)));
}

std::string Server::Token() const { return *token_.load(); }

std::pair<Scope, std::string> Server::ScopeOf(const Request& req) {
  std::string auth = req.Header("Authorization");
  if (auth.size() < 7 || !auth.starts_with("Bearer ")) return {};
  std::string_view presented = core::TrimSpace(std::string_view(auth).substr(7));
  auto main = token_.load();
  if (!main->empty() && SecretsEqual(presented, *main)) {
    return {std::string(kScopeAll), ""};
  }
  if (o_.Clients != nullptr) {
    if (auto c = o_.Clients->Check(presented, Now())) {
      return {std::string(kScopeCollect), c->ID};
    }
  }
  return {};
}

bool Server::Guard(Request& req, Response& res) {
  std::string host = HostOf(req.Header("Host"));
  if (host != "127.0.0.1" && host != "localhost" && host != "::1") {
    WriteError(res, 403, "forbidden_host", "use http://127.0.0.1");
    return false;
  }
  std::string origin = req.Header("Origin");
  if (!origin.empty()) {
    if (!OriginAllowed(origin)) {
      WriteError(res, 403, "forbidden_origin",
                 "only browser extensions may call the API from a browser");
      return false;
    }
    res.Set("Access-Control-Allow-Origin", origin);
    res.Add("Vary", "Origin");
    res.Set("Access-Control-Expose-Headers", "Content-Disposition");
    if (req.method == "OPTIONS") {
      res.Set("Access-Control-Allow-Methods",
              "GET, POST, PATCH, DELETE, OPTIONS");
      res.Set("Access-Control-Allow-Headers", "Authorization, Content-Type");
      res.Set("Access-Control-Max-Age", "600");
      res.status = 204;
      return false;
    }
  }
  std::tie(req.scope, req.client) = ScopeOf(req);
  if (req.scope.empty() && !PublicPath(req.path)) {
    if (fails_.Blocked()) {
      WriteError(res, 429, "too_many_attempts",
                 "too many wrong tokens: wait a minute");
      return false;
    }
    if (!req.Header("Authorization").empty()) fails_.Add();
    res.Set("WWW-Authenticate", "Bearer realm=\"Lumbra\"");
    WriteError(res, 401, "unauthorized",
               "send the token from Lumbra → Settings → Collect as "
               "Authorization: Bearer <token>");
    return false;
  }
  if (!req.scope.empty() && !ScopeAllows(req.scope, req)) {
    WriteError(res, 403, "forbidden_scope",
               "a paired browser's token may only add items and read folders "
               "and tags");
    return false;
  }
  return true;
}

void Server::Handle(Request& req, Response& res) {
  if (!Guard(req, res)) return;
  Meter(req, res);
}

void Server::Meter(Request& req, Response& res) {
  std::string auth = req.Header("Authorization");
  std::string_view key = auth;
  if (key.starts_with("Bearer ")) key.remove_prefix(7);
  key = core::TrimSpace(key);
  if (!gate_.Allow(key)) {
    res.Set("Retry-After", "60");
    WriteError(res, 429, "too_many_requests",
               "too many requests in a minute: wait a little");
    return;
  }
  if (req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS") {
    Route(req, res);
    return;
  }
  auto busy = [&res] {
    res.Set("Retry-After",
            std::to_string(std::chrono::seconds(Gate::kWait).count()));
    WriteError(res, 429, "busy",
               "Lumbra is busy with other requests: try again in a moment");
  };
  if (!gate_.Busy().Take(req.ctx, Gate::kWait)) {
    busy();
    return;
  }
  SlotHold busy_hold(&gate_.Busy());
  std::optional<SlotHold> big_hold;
  if (req.content_length > Gate::kBigBody) {
    if (!gate_.Big().Take(req.ctx, Gate::kWait)) {
      busy();
      return;
    }
    big_hold.emplace(&gate_.Big());
  }
  Route(req, res);
}

std::shared_ptr<library::Library> Server::LibFor(const Request* req) const {
  if (req != nullptr && FromExtension(*req) && o_.CollectInto &&
      o_.Libraries.ByID) {
    std::string id = o_.CollectInto();
    if (!id.empty()) {
      if (auto lib = o_.Libraries.ByID(id)) return lib;
    }
  }
  return o_.Libraries.Current ? o_.Libraries.Current() : nullptr;
}

std::shared_ptr<library::Library> Server::Lib(Response& res,
                                              const Request& req) const {
  auto lib = LibFor(&req);
  if (lib == nullptr) {
    WriteError(res, 503, "no_library", "no library is open in Lumbra");
  }
  return lib;
}

}  // namespace lumbra::api
