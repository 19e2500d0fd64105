#include "library/ingest/attachments.h"
#include "library/ingest/attachments_internal.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "library/ingest/ingest_testing_test.h"
#include "library/ingest/notes.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;

TEST(AttachmentLockTest, TheMutexFollowsTheFolderPath) {
  // FNV-1a's published test values.
  EXPECT_EQ(fnv1a32(""), 2166136261u);
  EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);
  EXPECT_EQ(attachmentLockIndex("foobar"), 0xbf9cf968u & 63);
  EXPECT_EQ(attachmentLockIndex("a"), 0x2cu);
}

class AttachmentsTest : public libtest::IngestTest {};

TEST_F(AttachmentsTest, TheFolderIsTheItemsUnlessALinkIsOnTheWay) {
  const std::string placeholder = L().Dir() + "/items/.invalid/attachments";
  Item it = MustIn(Source("a.txt", "a")).Item;
  // Not made yet: the path all the same.
  EXPECT_EQ(AttachmentsDir(L(), it.ID), L().ItemDir(it.ID) + "/attachments");
  EXPECT_EQ(AttachmentsDir(L(), "../x"), placeholder);

  // An item folder that is a symbolic link.
  Item other = MustIn(Source("b.txt", "b")).Item;
  std::string dir = L().ItemDir(other.ID);
  fs::rename(dir, root_ + "/elsewhere");
  fs::create_directory_symlink(root_ + "/elsewhere", dir);
  EXPECT_EQ(AttachmentsDir(L(), other.ID), placeholder);

  // An attachments folder that is one: nothing is written through it, and
  // the placeholder is never made.
  Item third = MustIn(Source("c.txt", "c")).Item;
  fs::create_directory_symlink(src_, L().ItemDir(third.ID) + "/attachments");
  EXPECT_EQ(AttachmentsDir(L(), third.ID), placeholder);
  EXPECT_FALSE(WriteAttachment(L(), third.ID, "x.txt", "data"));
  EXPECT_FALSE(fs::exists(src_ + "/x.txt"));
  EXPECT_FALSE(fs::exists(placeholder));

  // The lock can be taken again once given back.
  for (int i = 0; i < 2; ++i) LockAttachments(L(), it.ID)();
}

TEST_F(AttachmentsTest, AttachmentOfTakesOnlyARegularFile) {
  std::string dir = root_ + "/item";
  fs::create_directories(dir + "/attachments");
  testutil::WriteFile(dir + "/attachments/cover.jpg", "jpeg");
  testutil::WriteFile(dir + "/attachments/article.txt", "text");
  fs::create_directory(dir + "/attachments/folder");
  fs::create_symlink(dir + "/attachments/article.txt",
                     dir + "/attachments/link.txt");
  std::string file = dir + "/page.html";
  struct Case {
    std::string path, name, want;
  };
  const Case kCases[] = {
      {file, "cover.jpg", dir + "/attachments/cover.jpg"},
      {file, "article.txt", dir + "/attachments/article.txt"},
      {"", "cover.jpg", ""},
      {file, "folder", ""},
      {file, "link.txt", ""},  // a final link is not followed
      {file, "missing.jpg", ""},
      {file, "../page.html", ""},
      {file, "", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(AttachmentOf(c.path, c.name), c.want) << c.path << " " << c.name;
  }
}

}  // namespace
}  // namespace lumbra::library
