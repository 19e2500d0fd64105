#include "netclient/retry.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "core/format.h"
#include "netguard/guard.h"

namespace lumbra::netclient {
namespace {

using namespace std::chrono_literals;

// One scripted outcome of a stand-in transport.
struct Outcome {
  int status = 0;  // 0: fail with err
  std::string err = "connection refused";
  bool written = false;  // report the request written before failing
  bool private_refusal = false;
};

// A transport that answers from a script (the last outcome repeats) and
// records the calls of every transport sharing its log.
class Scripted : public Transport {
 public:
  Scripted(std::string name, std::vector<Outcome> script,
           std::shared_ptr<std::vector<std::string>> calls)
      : name_(std::move(name)), script_(script.begin(), script.end()),
        calls_(std::move(calls)) {}

  core::Result<Response> RoundTrip(const Request& req) override {
    Outcome o;
    {
      std::lock_guard lock(mu_);
      calls_->push_back(name_ + " " + req.method);
      o = script_.front();
      if (script_.size() > 1) script_.pop_front();
    }
    if (o.written && req.on_written) req.on_written();
    if (o.private_refusal) return core::Fail(netguard::ErrPrivate);
    if (o.status == 0) return core::Fail(core::Error(o.err));
    Response r;
    r.status = o.status;
    r.status_line = std::to_string(o.status);
    r.body = StringBody("body " + std::to_string(o.status));
    return r;
  }

 private:
  std::mutex mu_;
  std::string name_;
  std::deque<Outcome> script_;
  std::shared_ptr<std::vector<std::string>> calls_;
};

struct Rig {
  std::shared_ptr<std::vector<std::string>> calls =
      std::make_shared<std::vector<std::string>>();
  std::vector<std::string> lines;
  Retry::TimePoint now = Retry::TimePoint() + std::chrono::hours(1000);
  std::shared_ptr<Retry> retry = std::make_shared<Retry>();

  // Auto reaches the proxy "http://u:pw@proxy.example:3128" for every
  // request; with direct, the setting is automatic.
  Rig(std::vector<Outcome> auto_script, std::optional<std::vector<Outcome>> direct) {
    retry->Auto = std::make_shared<Scripted>("proxy", auto_script, calls);
    if (direct) {
      retry->Direct = std::make_shared<Scripted>("direct", *direct, calls);
      retry->ProxyOf = [](std::string_view) -> core::Result<std::optional<std::string>> {
        return std::optional<std::string>("http://u:pw@proxy.example:3128");
      };
    }
    retry->Delays = std::vector<std::chrono::milliseconds>{0ms, 0ms, 0ms};
    retry->Name = "test";
    retry->Logf = [this](std::string_view line) { lines.emplace_back(line); };
    retry->Now = [this] { return now; };
  }

  core::Result<Response> Get(const std::string& url = "http://host.example:8080/x") {
    Request req;
    req.url = url;
    return retry->RoundTrip(req);
  }
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> out = *calls;
    calls->clear();
    return out;
  }
};

TEST(RetryTest, ServerErrorsReturnTheLastResponse) {
  Rig rig({{503}}, std::nullopt);
  core::Result<Response> r = rig.Get();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(ReadAll(*r->body, 100).value_or(""), "body 503");
  EXPECT_EQ(rig.TakeCalls().size(), 4u);
  ASSERT_FALSE(rig.lines.empty());
  EXPECT_EQ(rig.lines.back(), "test: host.example:8080 failed 4 times (HTTP 503)");
}

TEST(RetryTest, FinalAnswersAreNotRetried) {
  struct Case {
    const char* what;
    Outcome outcome;
    bool error;
  };
  const Case kCases[] = {
      {"404", {404}, false},
      {"200", {200}, false},
      {"guard refusal", {0, "", false, true}, true},
  };
  for (const Case& c : kCases) {
    Rig rig({c.outcome}, std::vector<Outcome>{{200}});
    core::Result<Response> r = rig.Get();
    EXPECT_EQ(r.has_value(), !c.error) << c.what;
    if (c.error) {
      EXPECT_TRUE(core::Is(r.error(), netguard::ErrPrivate)) << c.what;
    }
    EXPECT_EQ(rig.TakeCalls(), std::vector<std::string>{"proxy GET"}) << c.what;
  }
}

TEST(RetryTest, NetworkErrorsEndInRetriedError) {
  Rig rig({{0, "connection refused"}}, std::nullopt);
  core::Result<Response> r = rig.Get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "connection refused (tried 4 times)");
  const RetriedError* re = core::As<RetriedError>(r.error());
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(re->Tries, 4);
  EXPECT_EQ(re->Err.Message(), "connection refused");
  EXPECT_EQ(rig.TakeCalls(),
            (std::vector<std::string>{"proxy GET", "proxy GET", "proxy GET", "proxy GET"}));
}

TEST(RetryTest, ProxyFailingFallsBackAndIsRemembered) {
  Rig rig({{0}, {0}, {200}}, std::vector<Outcome>{{200}});
  ASSERT_TRUE(rig.Get().has_value());
  EXPECT_EQ(rig.TakeCalls(),
            (std::vector<std::string>{"proxy GET", "proxy GET", "direct GET"}));
  EXPECT_EQ(rig.lines.front(),
            "test: host.example:8080 failed through proxy "
            "http://u:xxxxx@proxy.example:3128 (connection refused); trying direct");
  EXPECT_EQ(rig.lines.back(), "test: host.example:8080 answered through direct on try 3");
  EXPECT_TRUE(rig.retry->OtherFirst("host.example:8080"));
  EXPECT_FALSE(rig.retry->OtherFirst("other.example"));

  rig.now += 29min;
  ASSERT_TRUE(rig.Get().has_value());
  EXPECT_EQ(rig.TakeCalls(), std::vector<std::string>{"direct GET"});

  rig.now += 2min;
  ASSERT_TRUE(rig.Get().has_value());
  EXPECT_EQ(rig.TakeCalls(), std::vector<std::string>{"proxy GET"});
}

TEST(RetryTest, DirectFirstFailingGoesBackToTheProxy) {
  Rig rig({{0}, {0}, {200}}, std::vector<Outcome>{{200}, {0}, {0}, {200}});
  ASSERT_TRUE(rig.Get().has_value());  // remembers direct
  rig.TakeCalls();
  ASSERT_TRUE(rig.Get().has_value());
  EXPECT_EQ(rig.TakeCalls(),
            (std::vector<std::string>{"direct GET", "direct GET", "proxy GET"}));
  EXPECT_FALSE(rig.retry->OtherFirst("host.example:8080"));
}

TEST(RetryTest, FixedProxyOnlyRetries) {
  Rig rig({{0}}, std::nullopt);
  EXPECT_FALSE(rig.Get().has_value());
  EXPECT_EQ(rig.TakeCalls(),
            (std::vector<std::string>{"proxy GET", "proxy GET", "proxy GET", "proxy GET"}));
}

TEST(RetryTest, BodiesAreSentOnceMoreOnlyWhenNotWritten) {
  struct Case {
    const char* what;
    Outcome first;
    std::vector<std::string> calls;
    bool ok;
  };
  const Case kCases[] = {
      {"failed before writing", {0, "refused", false}, {"proxy POST", "direct POST"}, true},
      {"written, then failed", {0, "reset", true}, {"proxy POST"}, false},
      {"guard refusal", {0, "", false, true}, {"proxy POST"}, false},
      {"server error", {503}, {"proxy POST"}, true},
  };
  for (const Case& c : kCases) {
    Rig rig({c.first}, std::vector<Outcome>{{200}});
    Request req;
    req.method = "POST";
    req.url = "http://host.example/form";
    req.body = "a=1";
    core::Result<Response> r = rig.retry->RoundTrip(req);
    EXPECT_EQ(r.has_value(), c.ok) << c.what;
    EXPECT_EQ(rig.TakeCalls(), c.calls) << c.what;
  }
}

TEST(RetryTest, CancelDuringAWaitEndsAtOnce) {
  Rig rig({{503}}, std::nullopt);
  rig.retry->Delays = std::vector<std::chrono::milliseconds>{std::chrono::hours(1)};
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  std::jthread canceller;
  auto inner = rig.retry->Auto;
  struct Cancelling : Transport {
    std::shared_ptr<Transport> inner;
    std::function<void()> start;
    core::Result<Response> RoundTrip(const Request& req) override {
      start();
      return inner->RoundTrip(req);
    }
  };
  auto cancelling = std::make_shared<Cancelling>();
  cancelling->inner = inner;
  cancelling->start = [&, cancel = cancel] { canceller = std::jthread(cancel); };
  rig.retry->Auto = cancelling;
  Request req;
  req.ctx = ctx;
  req.url = "http://host.example/";
  core::Result<Response> r = rig.retry->RoundTrip(req);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), core::ErrCancelled));
  EXPECT_EQ(rig.TakeCalls().size(), 1u);
}

}  // namespace
}  // namespace lumbra::netclient
