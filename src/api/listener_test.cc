#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "api/server.h"

namespace lumbra::api {
namespace {

constexpr char kMain[] = "lumbra_main";

std::unique_ptr<Server> NewServer() {
  Options o;
  o.Logf = [](std::string_view) {};
  auto s = std::make_unique<Server>(std::move(o));
  s->SetToken(kMain);
  return s;
}

// A socket listening on a port of 127.0.0.1 the system chose.
class TakenPort {
 public:
  TakenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~TakenPort() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(ListenerTest, ServesTheGuardedRoutesOnTheLoopback) {
  auto s = NewServer();
  EXPECT_EQ(s->URL(), "");
  ASSERT_TRUE(s->Start(0));
  int port = s->Port();
  ASSERT_GT(port, 0);
  EXPECT_EQ(s->URL(), "http://127.0.0.1:" + std::to_string(port) + "/v1");

  httplib::Client cli("127.0.0.1", port);
  auto res = cli.Get("/v1/status", {{"Authorization", std::string("Bearer ") + kMain}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  auto j = nlohmann::json::parse(res->body);
  EXPECT_EQ(j["scope"], "all");

  // Another Host is refused even on the loopback address.
  auto evil = cli.Get("/v1/status", {{"Host", "evil.example"}});
  ASSERT_TRUE(evil);
  EXPECT_EQ(evil->status, 403);

  // The body of a refused change is not read; the connection is not reused.
  auto refused = cli.Post("/v1/items", std::string(1000, 'x'), "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  auto after = cli.Get("/v1/status");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);

  // The same port again does not restart the server.
  ASSERT_TRUE(s->Start(port));
  EXPECT_EQ(s->Port(), port);
  auto again = cli.Get("/v1/status");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);

  s->Stop();
  EXPECT_EQ(s->Port(), 0);
  EXPECT_EQ(s->URL(), "");
  EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/v1/status"));
}

TEST(ListenerTest, TakenPortIsReportedAndLeavesTheServerStopped) {
  TakenPort taken;
  auto s = NewServer();
  auto r = s->Start(taken.Port());
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), ErrPortInUse));
  EXPECT_EQ(r.error().Message(),
            "api: the port is in use: " + std::to_string(taken.Port()));
  EXPECT_EQ(s->Port(), 0);
  EXPECT_EQ(s->URL(), "");
  // A free port still works afterwards.
  ASSERT_TRUE(s->Start(0));
  EXPECT_GT(s->Port(), 0);
}

}  // namespace
}  // namespace lumbra::api
