#include "plugins/builtin/livephoto/livephoto.h"

#include <gtest/gtest.h>

namespace lumbra::plugins::builtin::livephoto {
namespace {

TEST(LivePhotoSwitchTest, RunsNothing) {
  Plugin p;
  auto r = p.Run(core::Context::Background(), api::Run{});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(core::ErrNotSupported));
  api::Manifest m = p.Manifest();
  EXPECT_EQ(m.ID, "lumbra.live-photo");
  EXPECT_EQ(m.Kind, "format");
  EXPECT_EQ(m.Output, "none");
  EXPECT_EQ(m.Accepts.Exts.size(), 5u);
}

}  // namespace
}  // namespace lumbra::plugins::builtin::livephoto
