#include "netclient/curl_transport.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/strings.h"
#include "fetch/net_error.h"
#include "netclient/url.h"

namespace lumbra::netclient {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes a response may have waiting unread before libcurl is paused.
constexpr size_t kMaxBuffered = 4 << 20;
// The longest a wait for the network lasts before the loop looks again.
constexpr int kPollMs = 1000;

void GlobalInit() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

std::string TrimEOL(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// libcurl handles kept between requests: each multi handle holds the
// connections its transfers left open, so a later request to the same
// place reuses one. pinned lists the "host:port" names the handle's DNS
// cache holds pinned addresses for.
struct Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::vector<std::string> pinned;
};

void Release(Handles& h) {
  if (h.easy != nullptr) curl_easy_cleanup(h.easy);
  if (h.multi != nullptr) curl_multi_cleanup(h.multi);
  h = Handles();
}

// Idle handles of one transport, at most kMaxIdle.
class Pool {
 public:
  static constexpr size_t kMaxIdle = 16;

  ~Pool() { Clear(); }

  Handles Take() {
    std::lock_guard lock(mu_);
    if (idle_.empty()) return Handles();
    Handles h = std::move(idle_.back());
    idle_.pop_back();
    return h;
  }

  void Give(Handles h) {
    {
      std::lock_guard lock(mu_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(std::move(h));
        return;
      }
    }
    Release(h);
  }

  void Clear() {
    std::vector<Handles> idle;
    {
      std::lock_guard lock(mu_);
      idle.swap(idle_);
    }
    for (Handles& h : idle) Release(h);
  }

 private:
  std::mutex mu_;
  std::vector<Handles> idle_;
};

// The state of one exchange, shared by libcurl's callbacks, the round trip
// and the response body.
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;
  curl_slist* connect_to = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::shared_ptr<Pool> pool;
  std::vector<std::string> pinned;
  core::Context ctx = core::Context::Background();
  std::string host;       // the URL's host, for messages
  std::string tunnel_to;  // the destination of a CONNECT, when one is sent
  bool proxied = false;   // the connection goes to a proxy

  // The request body.
  std::string upload;
  size_t upload_pos = 0;
  bool upload_done = false;
  bool has_body = false;

  // The response.
  int status = 0;
  std::string status_line;
  Header header;
  bool headers_done = false;
  std::string buf;
  size_t buf_pos = 0;
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;

  // The guard.
  bool check_sockets = false;
  bool refused = false;
  std::string proxy_status;  // the last status line received, proxies' too

  // Cancellation wakes the loop through libcurl's wakeup; the flag keeps a
  // late wakeup off a closed handle.
  std::mutex wake_mu;
  bool alive = true;
  std::function<void()> unregister;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    {
      std::lock_guard lock(wake_mu);
      alive = false;
    }
    if (unregister) unregister();
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    Handles h{multi, easy, std::move(pinned)};
    // Only a transfer that ended well leaves its connection fit for reuse.
    if (pool && done && result == CURLE_OK && easy != nullptr && multi != nullptr) {
      curl_easy_reset(easy);
      pool->Give(std::move(h));
    } else {
      Release(h);
    }
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
    curl_slist_free_all(connect_to);
  }

  size_t Buffered() const { return buf.size() - buf_pos; }

  // One round of libcurl's work, then the finished transfer noted.
  core::Result<void> Pump() {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      return core::Fail(core::Errorf("netclient: %s", curl_multi_strerror(mc)));
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg == CURLMSG_DONE) {
        done = true;
        result = m->data.result;
      }
    }
    return {};
  }

  void Wait(int ms) { curl_multi_poll(multi, nullptr, 0, ms, nullptr); }

  std::optional<core::Error> Cancelled() const { return ctx.Err(); }

  bool Written() const {
    if (has_body) return upload_done;
    long size = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &size);
    return size > 0;
  }

  // The error of a failed transfer.
  core::Error Failure() const {
    if (refused) return netguard::ErrPrivate;
    long connect_code = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (!tunnel_to.empty() && connect_code != 0 &&
        (connect_code < 200 || connect_code > 299)) {
      std::string line = proxy_status;
      if (size_t sp = line.find(' '); line.starts_with("HTTP/") && sp != std::string::npos) {
        line = std::string(core::TrimSpace(line.substr(sp + 1)));
      }
      if (line.empty()) line = std::to_string(connect_code);
      return core::Errorf("netclient: the proxy refused a tunnel to %s: %s",
                          tunnel_to, line);
    }
    fetch::NetError ne;
    switch (result) {
      case CURLE_COULDNT_RESOLVE_HOST:
        ne.Op = "lookup";
        break;
      case CURLE_COULDNT_RESOLVE_PROXY:
        ne.Op = "proxy";
        break;
      case CURLE_COULDNT_CONNECT:
        // Through a proxy the only connection made is the one to the proxy.
        ne.Op = proxied ? "proxy" : "dial";
        break;
      case CURLE_OPERATION_TIMEDOUT:
        ne.Op = headers_done ? "read" : "dial";
        ne.Timeout = true;
        break;
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_INVALIDCERTSTATUS:
        ne.Op = "tls";
        break;
      case CURLE_SEND_ERROR:
        ne.Op = "write";
        break;
      case CURLE_PROXY:
        ne.Op = "proxy";
        break;
      default:
        ne.Op = "read";
        break;
    }
    std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(result);
    if (ne.Op == "proxy" && result == CURLE_COULDNT_CONNECT) {
      // libcurl names only the address, which readers take for the site's.
      detail = "failed to connect to proxy: " + detail;
    }
    return core::Error(core::Sprintf("netclient: %s %s: %s", ne.Op, host, detail))
        .WithDetails(ne);
  }
};

// The reason phrase of a status, for HTTP/2 responses, which carry none.
std::string_view StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

size_t OnWrite(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  size_t len = size * n;
  if (t->Buffered() >= kMaxBuffered) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t->buf_pos == t->buf.size()) {
    t->buf.clear();
    t->buf_pos = 0;
  }
  t->buf.append(data, len);
  return len;
}

size_t OnRead(char* dst, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  size_t take = std::min(size * n, t->upload.size() - t->upload_pos);
  std::memcpy(dst, t->upload.data() + t->upload_pos, take);
  t->upload_pos += take;
  if (t->upload_pos == t->upload.size()) t->upload_done = true;
  return take;
}

size_t OnHeader(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  size_t len = size * n;
  if (t->headers_done) return len;  // trailers
  std::string line = TrimEOL(std::string_view(data, len));
  if (line.starts_with("HTTP/")) {
    t->header = Header();
    t->status = 0;
    t->status_line.clear();
    size_t sp = line.find(' ');
    if (sp != std::string::npos) {
      std::string rest(core::TrimSpace(std::string_view(line).substr(sp + 1)));
      t->status_line = rest;
      t->status = std::atoi(rest.c_str());
      if (rest.find(' ') == std::string::npos && !StatusText(t->status).empty()) {
        t->status_line += " " + std::string(StatusText(t->status));
      }
    }
    return len;
  }
  if (line.empty()) {
    if (t->status >= 200) t->headers_done = true;
    return len;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return len;
  t->header.Add(core::TrimSpace(std::string_view(line).substr(0, colon)),
                core::TrimSpace(std::string_view(line).substr(colon + 1)));
  return len;
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* p) {
  if (type != CURLINFO_HEADER_IN) return 0;
  std::string line = TrimEOL(std::string_view(data, size));
  if (line.starts_with("HTTP/")) static_cast<Transfer*>(p)->proxy_status = line;
  return 0;
}

curl_socket_t OnOpenSocket(void* p, curlsocktype purpose, curl_sockaddr* a) {
  auto* t = static_cast<Transfer*>(p);
  if (purpose == CURLSOCKTYPE_IPCXN && t->check_sockets) {
    uint16_t port = 0;
    std::optional<netguard::IP> ip = netguard::FromSockaddr(&a->addr, &port);
    bool ok = ip.has_value() &&
              netguard::Control("tcp", netguard::JoinHostPort(ip->String(),
                                                              std::to_string(port)))
                  .has_value();
    if (!ok) {
      t->refused = true;
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

class CurlBody : public Body {
 public:
  explicit CurlBody(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}

  core::Result<size_t> Read(char* out, size_t n) override {
    Transfer& t = *t_;
    for (;;) {
      if (t.Buffered() > 0) {
        size_t take = std::min(n, t.Buffered());
        std::memcpy(out, t.buf.data() + t.buf_pos, take);
        t.buf_pos += take;
        return take;
      }
      if (t.done) {
        if (t.result != CURLE_OK) return core::Fail(t.Failure());
        return size_t{0};
      }
      if (std::optional<core::Error> err = t.Cancelled()) return core::Fail(*err);
      if (t.paused) {
        t.paused = false;
        curl_easy_pause(t.easy, CURLPAUSE_CONT);
        continue;
      }
      if (core::Result<void> r = t.Pump(); !r) return core::Fail(r.error());
      if (t.Buffered() == 0 && !t.done && !t.paused) t.Wait(kPollMs);
    }
  }

 private:
  std::unique_ptr<Transfer> t_;
};

std::string ResolveEntry(const std::string& host, int port,
                         const std::vector<netguard::IP>& ips) {
  std::string entry = host + ":" + std::to_string(port) + ":";
  for (size_t i = 0; i < ips.size(); ++i) {
    if (i > 0) entry += ",";
    std::string ip = ips[i].String();
    entry += ips[i].is4 ? ip : "[" + ip + "]";
  }
  return entry;
}

class CurlTransport : public Transport {
 public:
  explicit CurlTransport(CurlConfig config)
      : config_(std::move(config)), pool_(std::make_shared<Pool>()) {
    GlobalInit();
  }

  void CloseIdleConnections() override { pool_->Clear(); }

  core::Result<Response> RoundTrip(const Request& req) override;

 private:
  // What the guard decided for a request: names pinned to addresses, or a
  // tunnel to an approved address.
  struct Plan {
    std::string proxy;  // "" for none
    std::string resolve;
    std::string pin_key;  // the "host:port" resolve pins
    std::string connect_to;
    bool tunnel = false;
    bool check_sockets = false;
    std::string tunnel_to;
  };
  core::Result<Plan> Decide(const Request& req, const URLParts& u);

  CurlConfig config_;
  std::shared_ptr<Pool> pool_;
};

core::Result<CurlTransport::Plan> CurlTransport::Decide(const Request& req,
                                                         const URLParts& u) {
  Plan plan;
  if (config_.proxy) {
    core::Result<std::optional<std::string>> chosen = config_.proxy(req.url);
    if (!chosen) return core::Fail(chosen.error());
    if (chosen->has_value()) plan.proxy = **chosen;
  }
  std::string proxy_scheme;
  if (!plan.proxy.empty()) {
    core::Result<URLParts> pu = ParseURL(plan.proxy);
    if (!pu) {
      if (plan.proxy.find("://") != std::string::npos) return core::Fail(pu.error());
      plan.proxy = "http://" + plan.proxy;
      pu = ParseURL(plan.proxy);
      if (!pu) return core::Fail(pu.error());
    }
    proxy_scheme = pu->scheme;
    if (proxy_scheme == "socks5") {
      // The name goes to the proxy: a locally resolved address would reach
      // the proxy unchecked.
      plan.proxy = "socks5h" + plan.proxy.substr(6);
      proxy_scheme = "socks5h";
    } else if (proxy_scheme != "http" && proxy_scheme != "https" &&
               proxy_scheme != "socks5h") {
      return core::Fail(core::Errorf("netclient: proxy scheme %q", proxy_scheme));
    }
  }
  bool http_proxy = proxy_scheme == "http" || proxy_scheme == "https";
  if (http_proxy && u.scheme == "https") plan.tunnel_to = u.Canonical();
  int port = u.PortOrDefault();
  std::optional<netguard::IP> literal = netguard::ParseIP(u.host);

  if (!config_.guard) return plan;
  if (config_.allow_private) {
    if (plan.proxy.empty() && !literal && config_.lookup) {
      core::Result<std::vector<netguard::IP>> ips = config_.lookup(req.ctx, u.host);
      if (ips && !ips->empty()) {
        plan.resolve = ResolveEntry(u.host, port, *ips);
        plan.pin_key = u.host + ":" + std::to_string(port);
      }
    }
    return plan;
  }

  netguard::Lookup no_lookup = [](const core::Context&, std::string_view)
      -> core::Result<std::vector<netguard::IP>> {
    return core::Fail("no lookup");
  };
  if (core::Result<std::vector<netguard::IP>> r =
          netguard::CheckHost(req.ctx, u.host, no_lookup);
      !r) {
    return core::Fail(r.error());
  }
  if (plan.proxy.empty()) {
    plan.check_sockets = true;
    if (literal) return plan;
    core::Result<std::vector<netguard::IP>> ips =
        netguard::CheckHost(req.ctx, u.host, config_.lookup);
    if (!ips) return core::Fail(ips.error());
    if (!ips->empty()) {
      plan.resolve = ResolveEntry(u.host, port, *ips);
      plan.pin_key = u.host + ":" + std::to_string(port);
    }
    return plan;
  }
  if (u.scheme == "http") {
    core::Result<std::vector<netguard::IP>> ips = netguard::CheckRoute(
        req.ctx, u.host, config_.lookup, netguard::RouteRelay);
    if (!ips) return core::Fail(ips.error());
    for (const netguard::IP& ip : *ips) {
      if (netguard::FakeIP(ip)) continue;
      std::string addr = ip.is4 ? ip.String() : "[" + ip.String() + "]";
      plan.connect_to = (u.host.find(':') != std::string::npos ? "[" + u.host + "]"
                                                               : u.host) +
                        ":" + std::to_string(port) + ":" + addr + ":" +
                        std::to_string(port);
      plan.tunnel = http_proxy;
      if (http_proxy) plan.tunnel_to = addr + ":" + std::to_string(port);
      break;
    }
    return plan;
  }
  core::Result<std::vector<netguard::IP>> ips =
      netguard::CheckRoute(req.ctx, u.host, config_.lookup, netguard::RouteTunnel);
  if (!ips) return core::Fail(ips.error());
  return plan;
}

core::Result<Response> CurlTransport::RoundTrip(const Request& req) {
  if (std::optional<core::Error> err = req.ctx.Err()) return core::Fail(*err);
  core::Result<URLParts> u = ParseURL(req.url);
  if (!u) return core::Fail(u.error());
  if (u->scheme != "http" && u->scheme != "https") {
    return core::Fail(
        core::Errorf("netclient: unsupported protocol scheme %q", u->scheme));
  }
  core::Result<Plan> plan = Decide(req, *u);
  if (!plan) return core::Fail(plan.error());

  auto t = std::make_unique<Transfer>();
  t->ctx = req.ctx;
  t->host = u->HostField();
  t->tunnel_to = plan->tunnel_to;
  t->proxied = !plan->proxy.empty();
  t->check_sockets = plan->check_sockets;
  t->pool = pool_;
  Handles h = pool_->Take();
  t->easy = h.easy != nullptr ? h.easy : curl_easy_init();
  t->multi = h.multi != nullptr ? h.multi : curl_multi_init();
  if (t->easy == nullptr || t->multi == nullptr) {
    return core::Fail("netclient: libcurl could not start");
  }
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  // The chooser has decided: libcurl reads neither the proxy variables (an
  // empty proxy) nor NO_PROXY (an empty exception list) of the environment.
  curl_easy_setopt(e, CURLOPT_PROXY, plan->proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  if (!plan->proxy.empty()) {
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, t.get());
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  }
  if (plan->tunnel) curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
  // Pins of earlier requests on these handles are dropped, so that a name
  // is never connected by an address another request checked.
  for (const std::string& key : h.pinned) {
    if (key == plan->pin_key) continue;
    t->resolve = curl_slist_append(t->resolve, ("-" + key).c_str());
  }
  if (!plan->resolve.empty()) {
    t->resolve = curl_slist_append(t->resolve, plan->resolve.c_str());
    t->pinned.push_back(plan->pin_key);
  }
  if (t->resolve != nullptr) curl_easy_setopt(e, CURLOPT_RESOLVE, t->resolve);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 60L);
  if (!plan->connect_to.empty()) {
    t->connect_to = curl_slist_append(nullptr, plan->connect_to.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECT_TO, t->connect_to);
  }
  if (t->check_sockets) {
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, t.get());
  }

  if (req.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (req.body.has_value() || req.method == "POST" || req.method == "PUT") {
    t->has_body = true;
    t->upload = req.body.value_or("");
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(t->upload.size()));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(e, CURLOPT_READDATA, t.get());
    if (t->upload.empty()) t->upload_done = true;
    if (req.method != "POST") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
  } else if (req.method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  bool has_expect = false;
  for (const auto& [name, value] : req.header.Fields()) {
    if (core::EqualFoldASCII(name, "Expect")) has_expect = true;
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->headers = curl_slist_append(t->headers, line.c_str());
  }
  if (!has_expect) t->headers = curl_slist_append(t->headers, "Expect:");
  // Only the fields the caller set: libcurl's own "Accept: */*" is left out.
  if (!req.header.Has("Accept")) t->headers = curl_slist_append(t->headers, "Accept:");
  // Some servers refuse requests that name no client.
  if (!req.header.Has("User-Agent")) {
    t->headers = curl_slist_append(t->headers, "User-Agent: Lumbra");
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  curl_multi_add_handle(t->multi, e);
  Transfer* raw = t.get();
  t->unregister = req.ctx.AfterDone([raw] {
    std::lock_guard lock(raw->wake_mu);
    if (raw->alive) curl_multi_wakeup(raw->multi);
  });

  std::optional<Clock::time_point> header_deadline;
  if (config_.header.count() > 0) header_deadline = Clock::now() + config_.header;
  for (;;) {
    if (core::Result<void> r = t->Pump(); !r) return core::Fail(r.error());
    if (t->headers_done || t->done) break;
    if (std::optional<core::Error> err = t->Cancelled()) return core::Fail(*err);
    int wait = kPollMs;
    if (header_deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *header_deadline - Clock::now());
      if (left.count() <= 0) {
        return core::Fail(
            core::Error(core::Sprintf("netclient: %s: timeout awaiting response headers",
                                      t->host))
                .WithDetails(fetch::NetError{"read", true}));
      }
      wait = static_cast<int>(std::min<int64_t>(wait, left.count()));
    }
    t->Wait(wait);
  }
  if (t->Written() && req.on_written) req.on_written();
  if (!t->headers_done) {
    if (std::optional<core::Error> err = t->Cancelled()) return core::Fail(*err);
    if (t->result == CURLE_OK) {
      return core::Fail(core::Errorf("netclient: %s: no response", t->host));
    }
    return core::Fail(t->Failure());
  }
  Response resp;
  resp.status = t->status;
  resp.status_line = t->status_line;
  resp.header = t->header;
  resp.url = req.url;
  curl_off_t length = -1;
  if (curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
    resp.content_length = length;
  }
  if (resp.content_length < 0) {
    std::string cl = resp.header.Get("Content-Length");
    if (!cl.empty()) resp.content_length = std::atoll(cl.c_str());
  }
  resp.body = std::make_unique<CurlBody>(std::move(t));
  return resp;
}

}  // namespace

std::shared_ptr<Transport> NewCurlTransport(CurlConfig config) {
  return std::make_shared<CurlTransport>(std::move(config));
}

}  // namespace lumbra::netclient
