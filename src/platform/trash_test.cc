#include "platform/trash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/error.h"
#include "testutil/testutil.h"

namespace lumbra::platform {
namespace {

namespace fs = std::filesystem;

// GLib reads XDG_DATA_HOME once per process: every case of this program
// shares the one home Trash made here.
class TrashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testutil::TempDir();
    env_ = new testutil::ScopedEnv("XDG_DATA_HOME", home_->Join("share"));
    fs::create_directories(home_->Join("share"));
  }
  static void TearDownTestSuite() {
    delete env_;
    delete home_;
  }
  static std::string TrashFiles() { return home_->Join("share/Trash/files"); }

  static testutil::TempDir* home_;
  static testutil::ScopedEnv* env_;
};

testutil::TempDir* TrashTest::home_ = nullptr;
testutil::ScopedEnv* TrashTest::env_ = nullptr;

TEST_F(TrashTest, MovesFilesAndFoldersToTheHomeTrash) {
  const std::string file = home_->Join("note.txt");
  testutil::WriteFile(file, "hello");
  const std::string dir = home_->Join("folder");
  fs::create_directories(dir + "/inner");
  testutil::WriteFile(dir + "/inner/a.txt", "a");

  ASSERT_TRUE(MoveToTrash(file));
  ASSERT_TRUE(MoveToTrash(dir));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(testutil::ReadFile(TrashFiles() + "/note.txt"), "hello");
  EXPECT_EQ(testutil::ReadFile(TrashFiles() + "/folder/inner/a.txt"), "a");
  // The desktop's record that lets a file manager put it back.
  EXPECT_TRUE(
      fs::exists(home_->Join("share/Trash/info/note.txt.trashinfo")));
}

TEST_F(TrashTest, AFinalLinkGoesItselfAndItsTargetStays) {
  const std::string target = home_->Join("kept.txt");
  testutil::WriteFile(target, "kept");
  const std::string link = home_->Join("link.txt");
  fs::create_symlink(target, link);
  ASSERT_TRUE(MoveToTrash(link));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(testutil::ReadFile(target), "kept");
}

TEST_F(TrashTest, NothingThereIsNotFound) {
  auto r = MoveToTrash(home_->Join("absent.txt"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrNotFound)) << r.error().Message();
  EXPECT_NE(r.error().Message().find("absent.txt"), std::string::npos);
}

}  // namespace
}  // namespace lumbra::platform
