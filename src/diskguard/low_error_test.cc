#include "diskguard/low_error.h"

#include <gtest/gtest.h>

#include <string>

#include "i18n/i18n.h"

namespace lumbra::diskguard {
namespace {

constexpr int64_t kGB = 1000000000;

class LowErrorTextTest : public ::testing::Test {
 protected:
  void TearDown() override { i18n::SetLocale("en"); }
};

TEST_F(LowErrorTextTest, SentenceByNeedInBothLanguages) {
  struct Case {
    int64_t need;
    std::string en;
    std::string zh;
  };
  const Case kCases[] = {
      {-1,
       "Not enough free space for it: Lumbra keeps 10.0 GB free, and 1.5 GB "
       "is free. Free some space and try again.",
       "空间不足：Lumbra 会保留 10.0 GB 的可用空间，目前可用 1.5 GB。"
       "请释放一些空间后重试。"},
      {0,
       "The disk is almost full (1.5 GB free): Lumbra's background work is "
       "paused. Free some space and it goes on.",
       "磁盘快满了（可用 1.5 GB）：Lumbra 的后台工作已暂停。"
       "释放一些空间后会继续。"},
      {-7,
       "The disk is almost full (1.5 GB free): Lumbra's background work is "
       "paused. Free some space and it goes on.",
       "磁盘快满了（可用 1.5 GB）：Lumbra 的后台工作已暂停。"
       "释放一些空间后会继续。"},
      {250000000,
       "Not enough free space: 250.0 MB is needed, and Lumbra keeps 10.0 GB "
       "free; 1.5 GB is free. Free some space and try again.",
       "可用空间不足：需要 250.0 MB，Lumbra 会保留 10.0 GB 的可用空间；"
       "目前可用 1.5 GB。请释放一些空间后重试。"},
  };
  for (const auto& c : kCases) {
    LowError err;
    err.Path = "/vol";
    err.Free = 1500000000;
    err.Total = 500 * kGB;
    err.Need = c.need;
    i18n::SetLocale("en");
    EXPECT_EQ(err.Text(), c.en) << c.need;
    core::Error value = err.ToError();
    EXPECT_EQ(value.Message(), c.en);
    EXPECT_TRUE(core::Is(value, ErrInsufficientStorage));
    i18n::SetLocale("zh-Hans");
    EXPECT_EQ(err.Text(), c.zh) << c.need;
  }
}

}  // namespace
}  // namespace lumbra::diskguard
