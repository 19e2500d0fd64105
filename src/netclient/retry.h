// A transport in front of one or two others that retries what may pass
// (network errors, server errors, rate limits) and, for an automatic proxy
// setting, falls back between the proxy found and a direct connection,
// remembering per host for half an hour which of the two answered.
#ifndef LUMBRA_NETCLIENT_RETRY_H_
#define LUMBRA_NETCLIENT_RETRY_H_

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "netclient/http.h"
#include "vivarorer/hfhub/proxy.h"

namespace lumbra::netclient {

// A log sink: receives one finished line.
using LogFunc = std::function<void(std::string_view line)>;

// The error after the last of several failed tries: "%v (tried %d times)";
// it wraps Err. Reach it with core::As<RetriedError>.
struct RetriedError {
  int Tries = 0;
  core::Error Err{""};
};

class Retry : public Transport {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // The transport of the user's setting (automatic, direct or a fixed proxy).
  std::shared_ptr<Transport> Auto;
  // The transport that never uses a proxy; only for an automatic setting.
  std::shared_ptr<Transport> Direct;
  // Which proxy Auto takes for a request; present with Direct.
  vivarorer::hfhub::ProxyChooser ProxyOf;
  // Waits before the second, third, ... try; absent: 500 ms, 1 s, 2 s.
  std::optional<std::vector<std::chrono::milliseconds>> Delays;
  // Prefix of log lines; empty: "net".
  std::string Name;
  // Log sink; absent: the general log.
  LogFunc Logf;
  // The clock; absent: the system clock.
  std::function<TimePoint()> Now;

  // GET and HEAD without a body are tried up to len(Delays)+1 times, the
  // first two on the first route and the rest on the second when there are
  // two. Other requests are sent once, and once more on the second route
  // when the first failed before the request was written. Refusals of the
  // address guard and cancellations are never retried.
  core::Result<Response> RoundTrip(const Request& req) override;
  // True while the direct route goes first for host (the URL's host field,
  // with its port when it has one).
  bool OtherFirst(const std::string& host);
  void CloseIdleConnections() override;

 private:
  struct Route {
    Transport* rt;
    std::string name;
  };
  std::vector<Route> RoutesOf(const Request& req, const std::string& host);
  void Answered(const std::string& host, const std::vector<Route>& routes, int i);
  void Log(std::string_view line) const;
  TimePoint Clock() const;
  core::Result<Response> SendOnce(const Request& req, const std::string& host,
                                  const std::vector<Route>& routes);

  std::mutex mu_;
  std::map<std::string, TimePoint> other_;
};

}  // namespace lumbra::netclient

#endif  // LUMBRA_NETCLIENT_RETRY_H_
