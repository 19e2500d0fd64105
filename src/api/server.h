// Server: the local HTTP API. One listener on 127.0.0.1, a fixed route table
// under "/v1", the MCP endpoint at "/mcp", and one guard in front of all of
// them that checks the Host and Origin headers, answers browser preflights,
// resolves the bearer token to a scope, limits wrong tokens, checks the
// scope against the route and meters the request before the router sees
// it. Every answer is JSON; every failure {"error": {"code", "message"}}.
#ifndef LUMBRA_API_SERVER_H_
#define LUMBRA_API_SERVER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.h"
#include "api/limits.h"
#include "api/pair_codes.h"
#include "core/context.h"
#include "core/error.h"

namespace lumbra::collect {
class Service;
}  // namespace lumbra::collect
namespace lumbra::jobs {
class Scheduler;
}  // namespace lumbra::jobs

namespace lumbra::library {
class Library;
class Manager;
}  // namespace lumbra::library

namespace lumbra::api {

class Clients;
struct Client;
class InFlight;
class JobOwners;
class JobReader;
struct AddRequest;
struct ListSyncStatus;
struct AddResponse;

// The open libraries as the API reaches them.
struct LibrarySource {
  // The library of the front view, or null.
  std::function<std::shared_ptr<library::Library>()> Current;
  // The open library with that id, or null; never opens one.
  std::function<std::shared_ptr<library::Library>(std::string_view id)> ByID;
};

// The libraries of a manager's group.
LibrarySource LibrariesOf(std::shared_ptr<library::Manager> manager);

// A handler mounted on the listener behind the guard.
using Handler = std::function<void(Request&, Response&)>;

// What the application hands to the server.
struct Options {
  LibrarySource Libraries;
  // The job scheduler, for the add and job routes.
  jobs::Scheduler* Sched = nullptr;
  // The application's version and the interface language, for the status
  // route; may be empty.
  std::function<std::string()> AppVersion;
  std::function<std::string()> Language;
  // The meaning vector of a search text; empty: searches by words only.
  std::function<core::Result<std::vector<float>>(const core::Context&,
                                                 std::string_view)>
      Vector;
  // The MCP endpoint; empty: "/mcp" is not mounted.
  Handler MCP;
  // The paired browsers; null: pairing is off and paired tokens never pass.
  std::shared_ptr<api::Clients> Clients;
  // Told after each pairing: the browser (ID, Browser, Origin) and whether
  // it is new.
  std::function<void(const Client&, bool is_new)> OnPaired;
  // The page capture job that follows an import job, or ""; empty: none.
  std::function<std::string(std::string_view import_job)> CaptureOf;
  // The library browser extensions collect into; "" for the current one.
  std::function<std::string()> CollectInto;
  // The collect service that imports files added by path; null: path adds
  // fail "add_failed".
  collect::Service* Collector = nullptr;
  // Called once per add from a browser extension; the function it returns
  // is called once with whether the add went through. May be empty.
  std::function<std::function<void(bool)>()> OnReceiving;
  // Told of a browser extension's progress through a list it syncs; may be
  // empty.
  std::function<void(const ListSyncStatus&)> OnListSync;
  // Where the server logs a line; empty: the general log.
  std::function<void(std::string_view line)> Logf;
  // The clock of the limiters and pairing codes; empty: the system clock.
  Clock Now;
  // Requests a minute allowed per token; 0: Gate::kPerMinute. Benchmarks
  // that drive the API harder than any client raise it.
  int RequestsPerMinute = 0;
};

// "api: the port is in use"; Start wraps it with ": <port>".
extern const core::Error ErrPortInUse;

// Whether origin is a browser extension page: a URL with a host whose
// scheme is chrome-extension, moz-extension or safari-web-extension.
bool OriginAllowed(std::string_view origin);

// Whether origin may pair: any safari-web-extension page, or the
// chrome-extension page of our own extension.
bool PairOriginAllowed(std::string_view origin);

// The identifier of the program's own Chromium extension.
inline constexpr std::string_view kChromeExtensionID =
    "lbmhkgcfpmnjdgiidmckjnpbhoeaakfa";

struct Listener;

class Server {
 public:
  // The server with its routes; nothing listens yet.
  explicit Server(Options options);
  // Stops listening.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Replaces the main token; "" means none is set.
  void SetToken(std::string token);
  // The main token; "" before any SetToken.
  std::string Token() const;

  // The guard around the router: what the listener serves.
  void Handle(Request& req, Response& res);

  // Listens on 127.0.0.1:port and serves; nothing when already serving that
  // port. A taken port: "api: the port is in use: <port>" (ErrPortInUse).
  // A failure leaves the server stopped.
  core::Result<void> Start(int port);
  // Stops listening, letting open requests finish for up to 5 seconds.
  void Stop();
  // The port listened on; 0 when stopped.
  int Port() const;
  // "http://127.0.0.1:<port>/v1" while listening; "" when stopped.
  std::string URL() const;

  // The library a request works on: a browser extension's collect-into
  // library when that is open, else the current library; null for none.
  std::shared_ptr<library::Library> LibFor(const Request* req) const;

  // The add jobs and their waits.
  const JobReader& Jobs() const { return *jobs_; }
  // Adds to the current library as "POST /v1/items" does, without its scope
  // check, origin or uploads; waits up to wait_seconds (at most 30). No
  // library: the BadRequest "no_library".
  core::Result<AddResponse> Add(const core::Context& ctx, AddRequest req,
                                int wait_seconds);

  // Which jobs each paired browser may read; its adds record theirs here.
  JobOwners& Owners() { return *owners_; }

 private:
  using Method = void (Server::*)(Request&, Response&);
  struct RouteEntry;

  core::Time Now() const;
  void Log(std::string_view line) const;
  bool Guard(Request& req, Response& res);
  void Meter(Request& req, Response& res);
  void Route(Request& req, Response& res);
  // The scope of the request's token, and the paired browser's install id.
  std::pair<Scope, std::string> ScopeOf(const Request& req);
  void StopLocked();

  // Writes 503 "no_library" when there is no library for the request.
  std::shared_ptr<library::Library> Lib(Response& res, const Request& req) const;

  // Handlers.
  void Status(Request& req, Response& res);
  void Pair(Request& req, Response& res);
  void ListItems(Request& req, Response& res);
  void GetItem(Request& req, Response& res);
  void Thumbnail(Request& req, Response& res);
  void File(Request& req, Response& res);
  void ListFolders(Request& req, Response& res);
  void ListTags(Request& req, Response& res);
  void EditItem(Request& req, Response& res);
  void TrashItem(Request& req, Response& res);
  void RestoreItem(Request& req, Response& res);
  void SetTrashed(Request& req, Response& res, bool trashed);
  void CreateFolder(Request& req, Response& res);
  void GetJob(Request& req, Response& res);
  void AddItems(Request& req, Response& res);
  void ListSync(Request& req, Response& res);
  core::Result<AddResponse> RunAdd(const core::Context& ctx,
                                   library::Library& lib, AddRequest req,
                                   int wait_seconds);

  Options o_;
  std::atomic<std::shared_ptr<const std::string>> token_;
  Limiter fails_;
  Limiter pairs_;
  Gate gate_;
  PairCodes codes_;
  std::unique_ptr<JobReader> jobs_;
  std::unique_ptr<JobOwners> owners_;
  std::unique_ptr<InFlight> inflight_;

  mutable std::mutex mu_;
  std::unique_ptr<Listener> srv_;
  int port_ = 0;
};

// True when the request comes from a browser extension: a "collect" scope
// or any Origin header (the guard lets only extension pages through).
bool FromExtension(const Request& req);

}  // namespace lumbra::api

#endif  // LUMBRA_API_SERVER_H_
