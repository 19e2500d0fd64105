// The listener: cpp-httplib on 127.0.0.1 serving Server::Handle. This is
// the only file that sees the HTTP server's own types.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include <httplib.h>

#include "api/add.h"
#include "api/jobs.h"
#include "api/server.h"
#include "core/format.h"

namespace lumbra::api {

namespace {

constexpr int kConnections = 64;
constexpr auto kBodyDeadline = std::chrono::minutes(5);

// The connection cap: a pool of 64 threads whose queue takes a connection
// only while fewer than 64 are open, so that the accept loop waits for one
// to close instead of piling them up.
class CapQueue : public httplib::TaskQueue {
 public:
  explicit CapQueue(int n) : cap_(n) {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~CapQueue() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mu_);
    room_.wait(lock, [this] { return open_ < cap_ || stopping_; });
    ++open_;
    tasks_.push_back(std::move(fn));
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      if (stopping_ && threads_.empty()) return;
      stopping_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // stopping, and every connection served
        fn = std::move(tasks_.front());
        tasks_.pop_front();
      }
      fn();
      {
        std::lock_guard lock(mu_);
        --open_;
      }
      room_.notify_one();
    }
  }

  const int cap_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::function<void()>> tasks_;
  int open_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Why binding 127.0.0.1:port failed: the errno of a bind of our own.
int BindErrno(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int err = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    err = errno;
  }
  ::close(fd);
  return err;
}

Request Convert(const httplib::Request& in, const httplib::ContentReader* reader,
                bool* body_read) {
  Request req;
  req.method = in.method;
  req.path = in.path;
  for (const auto& [k, v] : in.headers) req.headers.emplace_back(k, v);
  for (const auto& [k, v] : in.params) req.query.emplace_back(k, v);
  if (in.has_header("Content-Length")) {
    req.content_length = static_cast<int64_t>(
        std::strtoull(in.get_header_value("Content-Length").c_str(), nullptr, 10));
  }
  if (reader != nullptr) {
    auto deadline = std::chrono::steady_clock::now() + kBodyDeadline;
    req.body = [reader, deadline, body_read](const auto& sink) {
      *body_read = true;
      return (*reader)([&](const char* data, size_t n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        return sink(data, n);
      });
    };
  } else if (!in.body.empty()) {
    req.body = [&in](const auto& sink) {
      return sink(in.body.data(), in.body.size());
    };
  }
  return req;
}

void Write(Response& res, httplib::Response& out) {
  out.status = res.status == 0 ? 500 : res.status;
  std::string type = res.Get("Content-Type");
  for (const auto& [k, v] : res.headers) {
    if (strcasecmp(k.c_str(), "Content-Type") == 0) continue;
    out.set_header(k, v);
  }
  if (res.file != nullptr) {
    auto file = res.file;
    if (type.empty()) type = "application/octet-stream";
    out.set_content_provider(
        static_cast<size_t>(file->length), type,
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
          char buf[64 * 1024];
          size_t n = std::min(length, sizeof buf);
          ssize_t got = ::pread(file->fd, buf, n, file->offset + offset);
          if (got <= 0) return false;
          return sink.write(buf, static_cast<size_t>(got));
        });
    return;
  }
  if (!res.body.empty() || !type.empty()) {
    out.set_content(res.body, type.empty() ? "text/plain" : type);
  }
}

}  // namespace

struct Listener {
  httplib::Server http;
  std::thread thread;
};

core::Result<void> Server::Start(int port) {
  std::lock_guard lock(mu_);
  if (srv_ != nullptr && port == port_) return {};
  StopLocked();
  auto l = std::make_unique<Listener>();
  auto& http = l->http;
  http.new_task_queue = [] { return new CapQueue(kConnections); };
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_tcp_nodelay(true);  // small answers go out at once
  http.set_read_timeout(15, 0);
  http.set_keep_alive_timeout(120);
  http.set_keep_alive_max_count(1 << 30);
  // Byte ranges are answered by the file route itself.
  http.set_pre_routing_handler([](const httplib::Request& in, httplib::Response&) {
    const_cast<httplib::Request&>(in).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto serve = [this](const httplib::Request& in, httplib::Response& out,
                      const httplib::ContentReader* reader) {
    bool body_read = false;
    Request req = Convert(in, reader, &body_read);
    Response res;
    Handle(req, res);
    if (reader != nullptr && !body_read && req.content_length != 0) {
      // The body was refused unread: the connection cannot carry another
      // request.
      res.Set("Connection", "close");
    }
    Write(res, out);
  };
  auto plain = [serve](const httplib::Request& in, httplib::Response& out) {
    serve(in, out, nullptr);
  };
  auto with_body = [serve](const httplib::Request& in, httplib::Response& out,
                           const httplib::ContentReader& reader) {
    serve(in, out, &reader);
  };
  http.Get(".*", plain);
  http.Options(".*", plain);
  http.Post(".*", with_body);
  http.Put(".*", with_body);
  http.Patch(".*", with_body);
  http.Delete(".*", with_body);
  http.set_exception_handler([this](const httplib::Request&, httplib::Response& out,
                                    std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    Log(core::Sprintf("api: %s", what));
    Response res;
    WriteError(res, 500, "internal", "internal error");
    Write(res, out);
  });

  int bound = port;
  if (port == 0) {
    bound = http.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return core::Fail(core::Error("api: listen on 127.0.0.1:0 failed"));
  } else if (!http.bind_to_port("127.0.0.1", port)) {
    int err = BindErrno(port);
    if (err == EADDRINUSE) {
      return core::Fail(core::Errorf("%w: %d", ErrPortInUse, port));
    }
    return core::Fail(core::Errorf("api: listen on 127.0.0.1:%d: %s", port,
                                   std::strerror(err)));
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  l->thread = std::thread([this, &http, ended] {
    if (!http.listen_after_bind()) Log("api: serving ended with an error");
    ended->store(true);
  });
  // stop() does nothing until the accept loop runs: wait for it, so that a
  // Stop right after Start is never lost.
  while (!http.is_running() && !ended->load()) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  srv_ = std::move(l);
  port_ = bound;
  return {};
}

void Server::StopLocked() {
  if (srv_ == nullptr) return;
  srv_->http.stop();
  if (srv_->thread.joinable()) srv_->thread.join();
  srv_.reset();
  port_ = 0;
}

void Server::Stop() {
  std::lock_guard lock(mu_);
  StopLocked();
}

// Here, where Listener is complete, for the unique_ptr of srv_.
Server::Server(Options options)
    : o_(std::move(options)),
      fails_(20, std::chrono::seconds(60), [this] { return Now(); }),
      pairs_(10, std::chrono::seconds(60), [this] { return Now(); }),
      gate_([this] { return Now(); }, o_.RequestsPerMinute),
      jobs_(std::make_unique<JobReader>(o_.Sched, o_.Libraries, o_.CaptureOf)),
      owners_(std::make_unique<JobOwners>()),
      inflight_(std::make_unique<InFlight>()) {
  token_.store(std::make_shared<const std::string>());
}

Server::~Server() { Stop(); }

int Server::Port() const {
  std::lock_guard lock(mu_);
  return port_;
}

std::string Server::URL() const {
  int port = Port();
  return port > 0 ? core::Sprintf("http://127.0.0.1:%d/v1", port) : "";
}

}  // namespace lumbra::api
