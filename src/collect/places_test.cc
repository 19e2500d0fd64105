#include "collect/places.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testutil/testutil.h"

namespace lumbra::collect {
namespace {

class PlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp_.Join("home/Documents"));
    std::filesystem::create_directories(tmp_.Join("temp"));
    std::filesystem::create_directories(tmp_.Join("vol/USB/.Trashes"));
    std::filesystem::create_directories(tmp_.Join("opt/known"));
    places_.Home = tmp_.Join("home");
    places_.Temp = {tmp_.Join("temp")};
    places_.Volumes = {tmp_.Join("vol")};
    places_.Known = {tmp_.Join("opt/known")};
  }
  testutil::TempDir tmp_;
  HomePlaces places_;
};

TEST_F(PlacesTest, OutsideHome) {
  struct Case {
    std::string rel;
    bool outside;
  } cases[] = {
      {"home/Documents/a.pdf", false},
      {"home/Documents/not/yet/made.pdf", false},
      {"home", false},
      {"home/Library/Caches/x.db", true},
      {"home/library/x.db", false},  // names compare in their case
      {"home/.config/app/x.json", true},
      {"home/Library/Containers/app/Data/tmp/drop.png", false},
      {"home/Library/Containers/app/Data/tmp/.x/drop.png", true},
      {"home/Library/Containers/app/Data/Documents/a.png", true},
      {"temp/kov-drop-1/a.png", false},
      {"temp/.hidden/a.png", true},
      {"vol/.USB/a.png", false},  // the volume's own name may begin "."
      {"vol/USB/a.png", false},
      {"vol/USB/.Trashes/a.png", true},
      {"opt/known/.x/a.png", false},
      {"opt/other/a.png", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(places_.OutsideHome(tmp_.Join(c.rel)), c.outside) << c.rel;
  }
  EXPECT_TRUE(places_.OutsideHome("/usr/share/a.png"));
}

TEST_F(PlacesTest, LinksAreResolvedBeforeJudging) {
  // A link in the home folder to a hidden place is outside; a link elsewhere
  // leading into Documents is inside.
  std::filesystem::create_directories(tmp_.Join("home/.secret"));
  std::filesystem::create_directory_symlink(tmp_.Join("home/.secret"),
                                            tmp_.Join("home/Documents/open"));
  std::filesystem::create_directory_symlink(tmp_.Join("home/Documents"),
                                            tmp_.Join("opt/docs"));
  EXPECT_TRUE(places_.OutsideHome(tmp_.Join("home/Documents/open/a.pdf")));
  EXPECT_FALSE(places_.OutsideHome(tmp_.Join("opt/docs/a.pdf")));
  EXPECT_FALSE(places_.OutsideHome(tmp_.Join("home/Documents/../Documents/a")));
}

TEST(DefaultHomePlacesTest, FromTheEnvironment) {
  testutil::ScopedEnv home("HOME", "/home/someone");
  {
    testutil::ScopedEnv tmp("TMPDIR", "/var/tmp/me");
    HomePlaces p = DefaultHomePlaces({"/opt/mine"});
    EXPECT_EQ(p.Home, "/home/someone");
    EXPECT_EQ(p.Temp, (std::vector<std::string>{"/var/tmp/me", "/tmp"}));
    EXPECT_EQ(p.Known, (std::vector<std::string>{"/opt/mine"}));
    ASSERT_FALSE(p.Volumes.empty());
    EXPECT_EQ(p.Volumes.back(), "/mnt");
  }
  testutil::ScopedEnv tmp("TMPDIR", std::nullopt);
  EXPECT_EQ(DefaultHomePlaces({}).Temp, (std::vector<std::string>{"/tmp", "/tmp"}));
}

}  // namespace
}  // namespace lumbra::collect
