// For tests: a plain HTTP/1.1 client over a socket for addresses on
// 127.0.0.1, which ends its requests when their context ends, and a release
// server on 127.0.0.1 whose answers the test sets.
#ifndef VIVARORER_MIRROR_TEST_UTIL_H_
#define VIVARORER_MIRROR_TEST_UTIL_H_

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "vivarorer/mirror/http.h"

namespace vivarorer::mirror::testing {

namespace core = lumbra::core;

// The lower-case hexadecimal SHA-256 of data.
inline std::string Sha256Hex(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// A body read straight from the socket, up to the announced length.
class SocketBody : public BodyReader {
 public:
  SocketBody(int fd, std::string start, int64_t length,
             std::function<void()> unregister)
      : fd_(fd),
        buf_(std::move(start)),
        left_(length),
        unregister_(std::move(unregister)) {}
  ~SocketBody() override {
    unregister_();
    ::close(fd_);
  }
  core::Result<size_t> Read(char* out, size_t n) override {
    if (left_ == 0) return size_t{0};
    if (left_ > 0 && static_cast<int64_t>(n) > left_) n = left_;
    size_t got = 0;
    if (!buf_.empty()) {
      got = std::min(n, buf_.size());
      std::memcpy(out, buf_.data(), got);
      buf_.erase(0, got);
    } else {
      ssize_t r = ::recv(fd_, out, n, 0);
      if (r < 0)
        return core::Fail(std::string("read: ") + std::strerror(errno));
      if (r == 0) {
        if (left_ > 0) return core::Fail("read: unexpected EOF");
        return size_t{0};
      }
      got = static_cast<size_t>(r);
    }
    if (left_ > 0) left_ -= static_cast<int64_t>(got);
    return got;
  }

 private:
  int fd_;
  std::string buf_;
  int64_t left_;
  std::function<void()> unregister_;
};

class LoopbackClient : public HTTPClient {
 public:
  core::Result<Response> Get(const core::Context& ctx, const std::string& url,
                             bool follow) override {
    requests++;
    std::string target = url;
    for (int hop = 0; hop <= 10; hop++) {
      auto r = Once(ctx, target);
      if (!r) return r;
      if (follow && r->Code >= 300 && r->Code < 400 && !r->Location.empty()) {
        target = r->Location.starts_with("/")
                     ? target.substr(0, target.find('/', 7)) + r->Location
                     : r->Location;
        continue;
      }
      return r;
    }
    return core::Fail("stopped after 10 redirects");
  }
  void CloseIdleConnections() override { closed_idle++; }

  std::atomic<int> requests{0};
  std::atomic<int> closed_idle{0};

 private:
  core::Result<Response> Once(const core::Context& ctx,
                              const std::string& url) {
    // http://127.0.0.1:<port><path>
    const std::string prefix = "http://127.0.0.1:";
    if (!url.starts_with(prefix))
      return core::Fail("not a loopback address: " + url);
    size_t slash = url.find('/', prefix.size());
    const int port = std::atoi(url.substr(prefix.size(), slash).c_str());
    const std::string path =
        slash == std::string::npos ? "/" : url.substr(slash);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return core::Fail(std::string("dial: ") + std::strerror(errno));
    }
    auto unregister = ctx.AfterDone([fd] { ::shutdown(fd, SHUT_RDWR); });
    auto fail = [&](std::string why) -> core::Result<Response> {
      unregister();
      ::close(fd);
      if (ctx.Done()) return core::Fail(*ctx.Err());
      return core::Fail(std::move(why));
    };
    std::string req = "GET " + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Connection: close\r\n\r\n";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) < 0)
      return fail("write");
    std::string head;
    size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return fail("read: connection closed before the answer");
      head.append(buf, n);
    }
    std::string rest = head.substr(end + 4);
    head.resize(end);
    Response resp;
    // "HTTP/1.1 200 OK"
    size_t sp = head.find(' ');
    size_t eol = head.find("\r\n");
    resp.Status = head.substr(sp + 1, eol - sp - 1);
    resp.Code = std::atoi(resp.Status.c_str());
    size_t at = eol + 2;
    while (at < head.size()) {
      size_t e = head.find("\r\n", at);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(at, e - at);
      at = e + 2;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(c));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value[0] == ' ') value.erase(0, 1);
      if (name == "location") resp.Location = value;
      if (name == "content-length") resp.Length = std::atoll(value.c_str());
    }
    resp.Body = std::make_unique<SocketBody>(fd, std::move(rest), resp.Length,
                                             std::move(unregister));
    return resp;
  }
};

// An httplib server on 127.0.0.1 with a thread of its own.
class Server {
 public:
  explicit Server(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Server() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& http() { return server_; }
  std::string Base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace vivarorer::mirror::testing

#endif  // VIVARORER_MIRROR_TEST_UTIL_H_
