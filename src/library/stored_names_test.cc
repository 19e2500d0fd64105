// The names files take inside an item folder: within the file system's 255
// bytes and the very names item.json holds for them.
#include <gtest/gtest.h>

#include <string>

#include "contenthash/contenthash.h"
#include "core/id.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/ingest/notes.h"
#include "library/item_files_internal.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/sidecar_internal.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

const core::Context kCtx = core::Context::Background();

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(piece);
  return out;
}

// The name item.json holds for an item stored under rel: the sidecar of
// such an item written as the sidecar code writes it, and read back.
std::string relPathThroughSidecar(const std::string& file_name,
                                  const std::string& rel) {
  Sidecar s;
  s.Item.ID = core::NewID();
  s.Item.FileName = file_name;
  s.Item.Storage = std::string(kManaged);
  s.Item.RelPath = rel;
  auto text = encodeSidecar(s);
  EXPECT_TRUE(text) << text.error().Message();
  if (!text) return "";
  auto back = decodeSidecar(*text);
  EXPECT_TRUE(back) << back.error().Message();
  return back ? back->Item.RelPath : "";
}

TEST(StoredNameTest, NamesFitAndMatchItemJSON) {
  const std::string e_acute = "\xc3\xa9";  // two bytes
  struct Case {
    const char* what;
    std::string base, want;
  };
  const Case kCases[] = {
      {"a plain name", "photo.jpg", "photo.jpg"},
      {"the sidecar's name", "Item.JSON", "_Item.JSON"},
      {"a reserved folder's name", "versions", "_versions"},
      {"a hidden file", ".bashrc", "_.bashrc"},
      {"255 bytes beginning with a dot", "." + std::string(254, 'a'),
       "_." + std::string(253, 'a')},
      {"a long stem of two-byte characters", repeat(e_acute, 130) + ".jpg",
       repeat(e_acute, 125) + ".jpg"},
      {"an extension too long to keep", "a." + std::string(300, 'x'),
       "a." + std::string(253, 'x')},
      {"an invalid byte", "bad\xffname.txt", "bad\xef\xbf\xbdname.txt"},
      {"invalid bytes past 255 bytes once replaced",
       std::string(100, '\xff') + ".txt", repeat("\xef\xbf\xbd", 83) + ".txt"},
  };
  testutil::TempDir tmp;
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string name = storedName(c.base);
    EXPECT_EQ(name, c.want);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(core::ValidUTF8(name));

    // Stored from a source of that raw name (where one can exist), the file
    // is found again under the name item.json holds.
    if (c.base.size() > 255) continue;
    const std::string src_dir = tmp.Join("src" + std::to_string(++n));
    const std::string item_dir = tmp.Join("item" + std::to_string(n));
    ASSERT_TRUE(std::filesystem::create_directories(src_dir));
    ASSERT_TRUE(std::filesystem::create_directories(item_dir));
    const std::string source = src_dir + "/" + c.base;
    testutil::WriteFile(source, c.what);
    ASSERT_TRUE(core::Exists(source));
    auto copied = cloneInto(kCtx, source, item_dir + "/" + name);
    ASSERT_TRUE(copied) << copied.error().Message();
    std::string held = relPathThroughSidecar(c.base, name);
    EXPECT_EQ(held, name);
    EXPECT_EQ(testutil::ReadFile(item_dir + "/" + held), c.what);
  }
}

TEST(StoredNameTest, CopyIntoPlacesAndHashes) {
  testutil::TempDir tmp;
  const std::string source = tmp.Join("bad\xffname.txt");
  testutil::WriteFile(source, "content");
  const std::string dest = tmp.Join(storedName(core::Base(source)));
  auto stored = copyInto(kCtx, source, dest, true);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->Hash, contenthash::HashBytes("content"));
  EXPECT_EQ(stored->Size, 7);
  EXPECT_EQ(testutil::ReadFile(dest), "content");
  EXPECT_FALSE(core::Exists(partialPath(dest)));

  // A failed copy leaves neither the file nor its temporary one.
  const std::string missing = tmp.Join("missing.txt");
  const std::string none = tmp.Join(storedName("missing.txt") + "-copy");
  auto failed = copyInto(kCtx, missing, none, false);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(core::Exists(none));
  EXPECT_FALSE(core::Exists(partialPath(none)));
}

class AttachmentNameTest : public libtest::IngestTest {};

TEST_F(AttachmentNameTest, LongNamesAreStored) {
  const std::string id = core::NewID();
  ASSERT_TRUE(std::filesystem::create_directories(L().ItemDir(id)));
  const std::string kNames[] = {
      std::string(246, 'a') + ".txt",            // 250 bytes
      std::string(251, 'b') + ".txt",            // 255 bytes
      repeat("\xe4\xb8\xad", 82) + ".md",         // 249 bytes, 3-byte characters
  };
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name.size());
    auto wrote = WriteAttachment(L(), id, name, "data");
    ASSERT_TRUE(wrote) << wrote.error().Message();
    EXPECT_EQ(testutil::ReadFile(L().ItemDir(id) + "/attachments/" + name),
              "data");
  }
}

}  // namespace
}  // namespace lumbra::library
