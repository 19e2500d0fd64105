// A loopback HTTP server for the tests of the transports. It listens on
// 127.0.0.1 (or [::1]), records every request it reads and answers with the
// handler's bytes. It also stands in for a proxy: a CONNECT that the handler
// answers with status 200 turns the connection into a tunnel whose requests
// the server reads and answers itself; it never dials anywhere.
#ifndef LUMBRA_NETCLIENT_TEST_UTIL_H_
#define LUMBRA_NETCLIENT_TEST_UTIL_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumbra::netclient::testing {

struct Seen {
  std::string method;
  std::string target;  // as on the request line
  std::string host;    // the Host field
  std::string head;    // the whole head
  std::string body;
  bool tunnelled = false;  // read inside a CONNECT tunnel
  int conn = 0;            // which accepted connection carried it, from 1
};

// A whole response with a Content-Length and "Connection: close".
inline std::string Reply(int status, const std::string& reason,
                         const std::string& body = "",
                         const std::string& extra_headers = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

// A whole response that leaves the connection open for the next request.
inline std::string KeepAliveReply(int status, const std::string& reason,
                                  const std::string& body = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class LoopServer {
 public:
  using Handler = std::function<std::string(const Seen&)>;

  explicit LoopServer(Handler handler, bool v6 = false)
      : handler_(std::move(handler)), v6_(v6) {
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) std::abort();
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin6_port);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    if (::listen(fd_, 64) != 0) std::abort();
    acceptor_ = std::thread([this] { Accept(); });
  }

  ~LoopServer() {
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mu_);
      for (int c : conns_) ::shutdown(c, SHUT_RDWR);
    }
    for (std::thread& t : workers_) t.join();
    for (int c : conns_) ::close(c);
    ::close(fd_);
  }

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" or "http://[::1]:<port>".
  std::string URL() const {
    return std::string(v6_ ? "http://[::1]:" : "http://127.0.0.1:") +
           std::to_string(port_);
  }
  // "127.0.0.1:<port>".
  std::string Address() const {
    return std::string(v6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
  }

  std::vector<Seen> Requests() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  // Waits until at least n requests were read.
  void WaitRequests(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return seen_.size() >= n; });
  }

 private:
  void Accept() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::lock_guard lock(mu_);
      conns_.push_back(c);
      int id = static_cast<int>(conns_.size());
      workers_.emplace_back([this, c, id] { Serve(c, id); });
    }
  }

  static bool ReadHead(int c, std::string& pending, std::string& head) {
    for (;;) {
      size_t end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        return true;
      }
      char buf[4096];
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
    }
  }

  static std::string Field(const std::string& head, const std::string& name) {
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
      pos += 2;
      if (head.size() - pos > name.size() + 1 &&
          ::strncasecmp(head.c_str() + pos, name.c_str(), name.size()) == 0 &&
          head[pos + name.size()] == ':') {
        size_t start = pos + name.size() + 1;
        while (start < head.size() && head[start] == ' ') ++start;
        return head.substr(start, head.find("\r\n", start) - start);
      }
    }
    return "";
  }

  void Serve(int c, int id) {
    std::string pending;
    bool tunnelled = false;
    for (;;) {
      Seen s;
      if (!ReadHead(c, pending, s.head)) break;
      size_t sp1 = s.head.find(' ');
      size_t sp2 = s.head.find(' ', sp1 + 1);
      s.method = s.head.substr(0, sp1);
      s.target = s.head.substr(sp1 + 1, sp2 - sp1 - 1);
      s.host = Field(s.head, "Host");
      s.tunnelled = tunnelled;
      s.conn = id;
      size_t length = std::strtoul(Field(s.head, "Content-Length").c_str(), nullptr, 10);
      while (pending.size() < length) {
        char buf[4096];
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
      }
      s.body = pending.substr(0, std::min(length, pending.size()));
      pending.erase(0, s.body.size());
      {
        std::lock_guard lock(mu_);
        seen_.push_back(s);
      }
      cv_.notify_all();
      std::string out = handler_(s);
      if (!SendAll(c, out)) break;
      if (s.method == "CONNECT" && out.starts_with("HTTP/1.1 200")) {
        tunnelled = true;
        continue;
      }
      if (out.find("\r\nConnection: close\r\n") != std::string::npos) break;
    }
    ::shutdown(c, SHUT_RDWR);
  }

  static bool SendAll(int c, const std::string& out) {
    size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  Handler handler_;
  bool v6_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> conns_;
  std::vector<std::thread> workers_;
  std::vector<Seen> seen_;
};

}  // namespace lumbra::netclient::testing

#endif  // LUMBRA_NETCLIENT_TEST_UTIL_H_
