#include "hub/explain.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "atomicfile/errors.h"
#include "core/format.h"
#include "fetch/net_error.h"
#include "hub/download_error.h"
#include "hub/errors.h"
#include "i18n/i18n.h"

namespace lumbra::hub {
namespace {

const char kGated[] =
    "The model is gated: accept its terms on https://huggingface.co, then add "
    "an access token.";
const char kNetwork[] =
    "Model download failed: the network connection dropped (tried 3 times). "
    "Check the network or the proxy settings, then try again.";
const char kLog[] = "Model download failed. The details are in the log.";

core::Error Net(bool timeout) {
  return core::Error("dial tcp 1.2.3.4:443: connect: timed out")
      .WithDetails(fetch::NetError{.Op = "dial", .Timeout = timeout});
}

TEST(ExplainTest, OneSentencePerCauseInTableOrder) {
  struct Case {
    std::string name;
    core::Error err;
    bool network;
    std::string want;
  };
  const Case kCases[] = {
      {"gated", core::Errorf("org/m: %w (HTTP %d)", ErrGated, 401), false,
       kGated},
      {"disk", core::Wrap(ErrDiskSpace, "org/m"), false,
       "Not enough free disk space for the model. Free some space, then try "
       "again."},
      {"checksum",
       core::Wrap(core::Wrap(ErrChecksum, "model.safetensors"), "org/m"), false,
       "A file arrived damaged. Download again to retry."},
      {"not found", core::Errorf("org/m@main: %w", ErrRepoNotFound), false,
       "The model's files are not on the server. Update Lumbra, then try "
       "again."},
      {"no endpoint", core::Errorf("org/m: %w: %s", ErrNoEndpoint, "x"), true,
       kNetwork},
      {"net error", core::Wrap(Net(false), "org/m"), true, kNetwork},
      {"reset", atomicfile::PathError("read", "socket", ECONNRESET), true,
       kNetwork},
      {"refused", atomicfile::PathError("connect", "socket", ECONNREFUSED),
       true, kNetwork},
      {"broken pipe",
       core::Wrap(atomicfile::PathError("write", "pipe", EPIPE), "x"), true,
       kNetwork},
      {"server error first", core::Error("HTTP 503 from mirror"), true,
       kNetwork},
      {"server error inside", core::Error("org/m: HTTP 502 from mirror"), true,
       kNetwork},
      {"client error", core::Error("org/m: HTTP 404 from mirror"), false, kLog},
      {"other errno", atomicfile::PathError("open", "/x", EACCES), false, kLog},
      {"plain", core::Error("something else"), false, kLog},
      // The first matching cause wins: gated before the network.
      {"gated over network",
       core::Wrap(core::Errorf("x: %w", ErrGated), "HTTP 500"), true, kGated},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Explain(c.err), c.want) << c.name;
    EXPECT_EQ(IsNetwork(c.err), c.network) << c.name;
  }
}

TEST(DownloadErrorTest, ExplainsAndWrapsItsCause) {
  DownloadError rec{.Model = "Tiny Model", .Err = Net(true)};
  core::Error err = core::Wrap(rec.ToError(), "models");
  EXPECT_EQ(err.Message(), std::string("models: ") + kNetwork);
  const DownloadError* got = core::As<DownloadError>(err);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Model, "Tiny Model");
  EXPECT_TRUE(core::As<fetch::NetError>(err)->Timeout);
}

TEST(ExplainTest, SentencesAreTranslated) {
  i18n::SetLocale("zh-Hans");
  EXPECT_EQ(Explain(ErrGated),
            "该模型需要授权：请先在 https://huggingface.co "
            "上接受其条款，然后添加访问令牌。");
  EXPECT_EQ(Explain(ErrNoEndpoint),
            "模型下载失败：网络连接中断（已尝试 3 "
            "次）。请检查网络或代理设置后重试。");
  i18n::SetLocale("en");
}

}  // namespace
}  // namespace lumbra::hub
