#include "vivarorer/mirror/client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "testutil/testutil.h"
#include "vivarorer/mirror/test_util.h"

namespace vivarorer::mirror {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::Server;
using testing::Sha256Hex;

// A gate that handlers wait behind until the test opens it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open; });
  }
};

class MirrorTest : public ::testing::Test {
 protected:
  Client Make(std::vector<std::string> sources) {
    Client c;
    c.Sources = std::move(sources);
    c.HTTP = [http = http_] { return http; };
    c.Logf = [this](const std::string& l) {
      std::lock_guard lock(mu_);
      logs_.push_back(l);
    };
    return c;
  }
  FileOptions Opts(const std::string& sha) {
    FileOptions o;
    o.Dir = dir_.Path();
    o.SHA256 = sha;
    return o;
  }
  // The names in the download folder.
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.Path())) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }

  lumbra::testutil::TempDir dir_;
  std::shared_ptr<testing::LoopbackClient> http_ =
      std::make_shared<testing::LoopbackClient>();
  std::mutex mu_;
  std::vector<std::string> logs_;
  const std::string body_ = std::string(5000, 'r') + "release";
};

TEST_F(MirrorTest, DigestIsCheckedBeforeAndAfter) {
  Server one([&](httplib::Server& s) {
    s.Get("/f", [&](const auto&, auto& res) { res.set_content(body_, "x"); });
  });
  Client c = Make({one.Base()});
  std::string upper = Sha256Hex(body_);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  auto got = c.File(lumbra::core::Context::Background(), "/f", Opts(upper));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Base, one.Base());
  EXPECT_EQ(lumbra::testutil::ReadFile(got->Path), body_);
  EXPECT_TRUE(
      fs::path(got->Path).filename().string().starts_with(".download-"));

  const int before = http_->requests;
  auto short_sha = c.File(lumbra::core::Context::Background(), "/f",
                          Opts(Sha256Hex(body_).substr(1)));
  ASSERT_FALSE(short_sha.has_value());
  EXPECT_EQ(short_sha.error().Message(),
            "mirror: /f: no SHA-256 to check against");
  EXPECT_EQ(http_->requests, before);

  auto bad = c.File(lumbra::core::Context::Background(), "/f",
                    Opts(std::string(64, '0')));
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Is(ErrChecksum));
  EXPECT_EQ(bad.error().Message(), one.Base() + ": " + one.Base() +
                                       "/f: checksum mismatch (got " +
                                       Sha256Hex(body_) + ")");
  EXPECT_EQ(Files().size(), 1u) << "only the first download is left";
}

TEST_F(MirrorTest, AFailingSourceGivesWayToTheOther) {
  Server missing([&](httplib::Server& s) {
    s.Get("/f", [&](const auto&, auto& res) { res.status = 404; });
  });
  Server good([&](httplib::Server& s) {
    s.Get("/f", [&](const auto&, auto& res) { res.set_content(body_, "x"); });
  });
  Client c = Make({missing.Base(), good.Base()});
  std::vector<std::pair<int64_t, int64_t>> seen;
  FileOptions o = Opts(Sha256Hex(body_));
  o.Progress = [&](int64_t done, int64_t total) {
    seen.emplace_back(done, total);
  };
  auto got = c.File(lumbra::core::Context::Background(), "/f", o);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Base, good.Base());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(),
            (std::pair<int64_t, int64_t>(body_.size(), body_.size())));
}

TEST_F(MirrorTest, ABadFileFromTheWinnerIsRemovedAndTheOtherTried) {
  // The good source answers only once the bad file was found out, so the
  // bad source wins the first race.
  Gate gate;
  Server bad([&](httplib::Server& s) {
    s.Get("/f", [&](const auto&, auto& res) {
      res.set_content(std::string(body_.size(), 'x'), "x");
    });
  });
  Server good([&](httplib::Server& s) {
    s.Get("/f", [&](const auto&, auto& res) {
      gate.Wait();
      res.set_content(body_, "x");
    });
  });
  Client c = Make({bad.Base(), good.Base()});
  c.Logf = [&](const std::string& line) {
    if (line.starts_with("mirror: " + bad.Base()) &&
        line.find("checksum mismatch") != std::string::npos) {
      gate.Open();
    }
  };
  auto got = c.File(lumbra::core::Context::Background(), "/f",
                    Opts(Sha256Hex(body_)));
  gate.Open();
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Base, good.Base());
  EXPECT_EQ(Files(), std::vector<std::string>{
                         fs::path(got->Path).filename().string()});
}

TEST_F(MirrorTest, AStalledSourceIsCutOffAndTriedOnceMore) {
  Gate gate;
  std::atomic<int> hits{0};
  Server slow([&](httplib::Server& s) {
    s.Get("/f", [&](const auto&, auto& res) {
      const bool first = hits++ == 0;
      if (!first) gate.Open();
      res.set_content_provider(
          body_.size(), "x",
          [&, first](size_t offset, size_t, httplib::DataSink& sink) {
            if (first && offset >= 1000) {
              gate.Wait();
              return false;
            }
            size_t n = first ? 1000 : body_.size() - offset;
            sink.write(body_.data() + offset, n);
            return true;
          });
    });
  });
  Client c = Make({slow.Base()});
  c.Lead = 100;
  c.Stall = milliseconds(100);
  c.MinRate = 1;
  c.RateWindow = milliseconds(60000);
  auto got =
      c.File(lumbra::core::Context::Background(), "/f", Opts(Sha256Hex(body_)));
  gate.Open();
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(lumbra::testutil::ReadFile(got->Path), body_);
  EXPECT_EQ(hits, 2);
  EXPECT_EQ(http_->closed_idle, 1);
  std::lock_guard lock(mu_);
  ASSERT_FALSE(logs_.empty());
  EXPECT_EQ(logs_[0], "mirror: " + slow.Base() + "/f: the download stalled");
}

TEST_F(MirrorTest, SizeLimits) {
  const std::string big(1001, 'b');
  Server one([&](httplib::Server& s) {
    s.Get("/big.bin",
          [&](const auto&, auto& res) { res.set_content(big, "x"); });
  });
  Client c = Make({one.Base()});
  FileOptions o = Opts(Sha256Hex(big));
  o.Limit = 1000;
  auto got = c.File(lumbra::core::Context::Background(), "/big.bin", o);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), one.Base() + ": " + one.Base() +
                                       "/big.bin is larger than 1000 bytes");
  EXPECT_TRUE(Files().empty());

  auto small = c.Small(lumbra::core::Context::Background(), one.Base(),
                       "/dl/big.bin", 1000);
  ASSERT_FALSE(small.has_value());
  EXPECT_NE(small.error().Message().find("404"), std::string::npos);
  small = c.Small(lumbra::core::Context::Background(), one.Base(), "/big.bin",
                  1000);
  ASSERT_FALSE(small.has_value());
  EXPECT_EQ(small.error().Message(), "big.bin is larger than 1000 bytes");
  small = c.Small(lumbra::core::Context::Background(), one.Base(), "/big.bin",
                  1001);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(*small, big);
}

TEST_F(MirrorTest, LatestFromARedirectOrATagObject) {
  struct Case {
    const char* name;
    int status;
    std::string location;
    std::string body;
    std::string want;  // the tag, or the error's text after "<base>: "
  };
  const Case kCases[] = {
      {"redirect", 302,
       "https://github.com/yt-dlp/yt-dlp/releases/tag/2025.10.22/", "",
       "2025.10.22"},
      {"tag object", 200, "", R"({"tag":"2025.10.22"})", "2025.10.22"},
      {"redirect elsewhere", 302, "https://github.com/yt-dlp/yt-dlp/releases",
       "",
       "latest release of yt-dlp/yt-dlp: unexpected "
       "\"https://github.com/yt-dlp/yt-dlp/releases\""},
      {"rejected tag", 200, "", R"({"tag":"v2025.10.22"})",
       "latest release of yt-dlp/yt-dlp: unexpected tag \"v2025.10.22\""},
      {"path in the tag", 200, "", R"({"tag":"../x"})",
       "latest release of yt-dlp/yt-dlp: unexpected tag \"../x\""},
      {"no tag", 200, "", R"({"name":"x"})",
       "latest release of yt-dlp/yt-dlp: not a redirect or {\"tag\"}"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Server one([&](httplib::Server& s) {
      s.Get("/yt-dlp/yt-dlp/releases/latest", [&](const auto&, auto& res) {
        res.status = c.status;
        if (!c.location.empty()) res.set_header("Location", c.location);
        if (!c.body.empty()) res.set_content(c.body, "application/json");
      });
    });
    Client client = Make({one.Base()});
    auto got =
        client.Latest(lumbra::core::Context::Background(), "/yt-dlp/yt-dlp/",
                      [](std::string_view t) { return !t.starts_with("v"); });
    if (c.want.starts_with("latest")) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), one.Base() + ": " + c.want);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(got->Value, c.want);
      EXPECT_EQ(got->Base, one.Base());
    }
  }
}

TEST_F(MirrorTest, TryTakesTheFirstSuccess) {
  Client c = Make({"http://a.test", "http://b.test"});
  auto got =
      Try(lumbra::core::Context::Background(), c,
          [](const lumbra::core::Context&,
             const std::string& base) -> lumbra::core::Result<std::string> {
            if (base == "http://a.test") return lumbra::core::Fail("down");
            return std::string("yes");
          });
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Value, "yes");
  EXPECT_EQ(got->Base, "http://b.test");
  auto none =
      Try(lumbra::core::Context::Background(), c,
          [](const lumbra::core::Context&,
             const std::string& base) -> lumbra::core::Result<std::string> {
            return lumbra::core::Fail("no " + base);
          });
  ASSERT_FALSE(none.has_value());
  const std::string msg = none.error().Message();
  EXPECT_NE(msg.find("http://a.test: no http://a.test"), std::string::npos);
  EXPECT_NE(msg.find("\nhttp://"), std::string::npos) << "one a line";
}

}  // namespace
}  // namespace vivarorer::mirror
