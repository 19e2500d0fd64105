#include "linktools/mirror_http.h"

#include <gtest/gtest.h>

#include "vivarorer/mirror/test_util.h"

namespace lumbra::linktools {
namespace {

using vivarorer::mirror::testing::Server;

// Release downloads through the program's own client: redirects followed
// for files, handed back for the latest-release question.
TEST(MirrorHTTPTest, RedirectsFollowedOnlyWhenAsked) {
  Server server([](httplib::Server& s) {
    s.Get("/latest", [](const auto&, auto& res) {
      res.status = 302;
      res.set_header("Location", "/file");
    });
    s.Get("/file",
          [](const auto&, auto& res) { res.set_content("body", "x"); });
  });
  auto http = MirrorHTTP(netclient::New("direct", {}));
  auto r =
      http->Get(core::Context::Background(), server.Base() + "/latest", false);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Code, 302);
  EXPECT_EQ(r->Location, "/file");

  r = http->Get(core::Context::Background(), server.Base() + "/latest", true);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Code, 200);
  EXPECT_EQ(r->Status.substr(0, 3), "200");
  EXPECT_EQ(r->Length, 4);
  char buf[16];
  auto n = r->Body->Read(buf, sizeof buf);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string(buf, *n), "body");
}

}  // namespace
}  // namespace lumbra::linktools
