#include "domain/sweep.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testutil/testutil.h"

namespace lumbra::domain::sweep_test {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

const core::Time kNow = core::FromUnixMilli(1'800'000'000'000);

timespec Spec(core::Time t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// Sets the times of path itself (a link, not its target).
void Touch(const fs::path& path, core::Time t) {
  const timespec times[2] = {Spec(t), Spec(t)};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Sets the times of everything in the tree at path, path included.
void Age(const fs::path& path, core::Time t) {
  if (fs::is_directory(fs::symlink_status(path))) {
    for (const auto& e : fs::recursive_directory_iterator(path)) Touch(e.path(), t);
  }
  Touch(path, t);
}

class SweepTest : public ::testing::Test {
 protected:
  fs::path Cache() const { return tmp_.Dir() / "cache"; }
  fs::path Temp() const { return tmp_.Dir() / "tmp"; }
  // A folder holding one file of size bytes.
  fs::path Folder(const fs::path& path, size_t size = 10) {
    fs::create_directories(path);
    testutil::WriteFile(path / "f", std::string(size, 'x'));
    return path;
  }
  fs::path File(const fs::path& path, size_t size = 10) {
    fs::create_directories(path.parent_path());
    testutil::WriteFile(path, std::string(size, 'x'));
    return path;
  }
  Swept Sweep(const std::vector<std::string>& parents = {}) {
    return sweepLeftovers(Cache().string(), Temp().string(), parents, kNow);
  }

  testutil::TempDir tmp_;
};

TEST_F(SweepTest, LeftoversInTheTemporaryFolder) {
  struct Case {
    const char* name;
    enum { kFolder, kFile } kind;
    hours age;
    bool stays;
  };
  const Case kCases[] = {
      {"kov-drop-a", Case::kFolder, hours(48), true},
      {"kov-drop-b", Case::kFolder, hours(72), false},
      {"kov-meta-x", Case::kFile, hours(25), false},
      {"kov-meta-y", Case::kFile, hours(23), true},
      {"kov-cover-file", Case::kFile, hours(500), true},
      {"kov-cover-dir", Case::kFolder, hours(25), false},
      {"kov-web-a", Case::kFolder, hours(71), true},
      {"kov-web-file", Case::kFile, hours(500), true},
      {"kov-pack-a", Case::kFile, hours(24), false},
      {"someone-elses", Case::kFolder, hours(500), true},
  };
  int64_t want_count = 0;
  for (const Case& c : kCases) {
    fs::path p = c.kind == Case::kFolder ? Folder(Temp() / c.name, 100) : File(Temp() / c.name, 100);
    Age(p, kNow - c.age);
    if (!c.stays) ++want_count;
  }
  Swept swept = Sweep();
  for (const Case& c : kCases) {
    EXPECT_EQ(fs::exists(fs::symlink_status(Temp() / c.name)), c.stays) << c.name;
  }
  EXPECT_EQ(swept.count, want_count);
  EXPECT_EQ(swept.bytes, want_count * 100);
}

TEST_F(SweepTest, TheNewestChangeInsideAnEntryCounts) {
  fs::path drop = Folder(Temp() / "kov-drop-old");
  Age(drop, kNow - hours(500));
  Touch(File(drop / "deep" / "fresh"), kNow - hours(1));
  Touch(drop / "deep", kNow - hours(500));
  fs::path preview = Folder(Cache() / "agent-previews" / "old");
  Age(preview, kNow - hours(500));
  Touch(preview / "f", kNow - hours(1));

  EXPECT_EQ(Sweep().count, 0);
  EXPECT_TRUE(fs::exists(drop / "deep" / "fresh"));
  EXPECT_TRUE(fs::exists(preview / "f"));
}

TEST_F(SweepTest, LinksAreNeverFollowed) {
  // An old folder outside the swept folders that links point at.
  fs::path outside = Folder(tmp_.Dir() / "outside", 7);
  Age(outside, kNow - hours(500));
  fs::create_directories(Temp());
  fs::create_symlink(outside, Temp() / "kov-pack-z");
  Touch(Temp() / "kov-pack-z", kNow - hours(500));
  fs::path drop = Folder(Temp() / "kov-drop-q", 3);
  fs::create_symlink(outside / "f", drop / "link");
  Age(drop, kNow - hours(100));

  Swept swept = Sweep();
  EXPECT_TRUE(fs::exists(fs::symlink_status(Temp() / "kov-pack-z"))) << "a link named like a leftover stays";
  EXPECT_FALSE(fs::exists(drop)) << "the old drop folder goes";
  EXPECT_TRUE(fs::exists(outside / "f")) << "what a link points at stays";
  EXPECT_EQ(swept.count, 1);
  EXPECT_EQ(swept.bytes, 3) << "a link's target is not counted";
}

TEST_F(SweepTest, CacheRules) {
  struct Case {
    fs::path path;
    bool folder;
    bool stays;
  };
  const Case kCases[] = {
      {Cache() / "work" / "tools" / "any", true, false},
      {Cache() / "ai-work" / "run1", true, false},
      {Cache() / "transcript-work" / "a.wav", false, false},
      {Cache() / "search" / "x", false, false},
      {Cache() / "coreml" / ".tmp-compile", true, false},
      {Cache() / "coreml" / "model", true, true},
      {Cache() / "work" / "format-thumbs" / "t-1", true, false},
      {Cache() / "work" / "format-thumbs" / "t-file", false, true},
      {Cache() / "work" / "plugin-thumbs" / "other", true, true},
      {Cache() / "work" / "kov-plugin-add-9", false, false},
      {Cache() / "work" / "kept", false, true},
  };
  for (const Case& c : kCases) {
    fs::path p = c.folder ? Folder(c.path) : File(c.path);
    Age(p, kNow - hours(30));
  }
  Sweep();
  for (const Case& c : kCases) {
    EXPECT_EQ(fs::exists(c.path), c.stays) << c.path;
  }
}

TEST_F(SweepTest, RestoreFoldersBesideGivenParentsOnly) {
  fs::path parent = tmp_.Dir() / "Libraries";
  fs::path other = tmp_.Dir() / "Elsewhere";
  fs::path old_restore = Folder(parent / ".kov-restore-abc");
  fs::path young_restore = Folder(parent / ".kov-restore-def");
  fs::path unlisted = Folder(other / ".kov-restore-ghi");
  Age(old_restore, kNow - hours(25));
  Age(young_restore, kNow - hours(2));
  Age(unlisted, kNow - hours(25));

  Sweep({parent.string()});
  EXPECT_FALSE(fs::exists(old_restore));
  EXPECT_TRUE(fs::exists(young_restore));
  EXPECT_TRUE(fs::exists(unlisted));
}

TEST_F(SweepTest, MissingFoldersSweepNothing) {
  EXPECT_EQ(Sweep({"/no/such/parent"}).count, 0);
  EXPECT_EQ(sweepLeftovers("", "", {}, kNow).count, 0);
}

TEST_F(SweepTest, CompiledModels) {
  fs::path coreml = Cache() / "coreml";
  fs::path model = coreml / "org_model";
  struct Copy {
    const char* name;
    hours age;
    bool stays;
  };
  const Copy kCopies[] = {
      {"Model-0123456789abcdef.mlmodelc", hours(3), false},
      {"Model-fedcba9876543210.mlmodelc", hours(1), true},
      {"Model-00000000000000ff.mlmodelc", hours(2), false},
      {"Other-0123456789abcdef.mlmodelc", hours(9), true},      // alone under its name
      {"Model-0123456789ABCDEF.mlmodelc", hours(9), true},      // not the pattern
      {".work-1", hours(25), false},
      {".work-2", hours(23), true},
  };
  for (const Copy& c : kCopies) Age(Folder(model / c.name, 5), kNow - c.age);
  const core::Time model_time = kNow - hours(24 * 10);
  Touch(model, model_time);
  fs::path stale = Folder(coreml / "stale_model" / "Old-0123456789abcdef.mlmodelc", 4);
  Age(coreml / "stale_model", kNow - hours(24 * 31));
  fs::path young = Folder(coreml / "young_model" / "Y-0123456789abcdef.mlmodelc", 4);
  Age(coreml / "young_model", kNow - hours(24 * 29));

  Swept swept = sweepCompiled(coreml.string(), kNow);
  for (const Copy& c : kCopies) {
    EXPECT_EQ(fs::exists(model / c.name), c.stays) << c.name;
  }
  EXPECT_FALSE(fs::exists(coreml / "stale_model")) << "untouched for 31 days";
  EXPECT_TRUE(fs::exists(young));
  EXPECT_EQ(swept.count, 4);
  EXPECT_EQ(swept.bytes, 3 * 5 + 4);
  struct stat st {};
  ASSERT_EQ(lstat(model.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, Spec(model_time).tv_sec) << "the model folder keeps its time";
}

TEST(TreeStatTest, CountsRegularFilesAndMeasuresALinkByItself) {
  testutil::TempDir tmp;
  fs::path root = tmp.Dir() / "root";
  fs::create_directories(root / "sub");
  testutil::WriteFile(root / "a", "12345");
  testutil::WriteFile(root / "sub" / "b", "123");
  fs::path big = tmp.Dir() / "big";
  testutil::WriteFile(big, std::string(1000, 'x'));
  fs::create_symlink(big, root / "sub" / "link");
  Age(root, kNow - hours(5));
  Touch(root / "sub" / "b", kNow - hours(1));
  Touch(big, kNow);

  TreeStat st = treeStat(root.string());
  EXPECT_EQ(st.bytes, 8);
  EXPECT_EQ(st.newest, kNow - hours(1));

  fs::create_symlink(big, tmp.Dir() / "top-link");
  Touch(tmp.Dir() / "top-link", kNow - hours(7));
  TreeStat link = treeStat((tmp.Dir() / "top-link").string());
  EXPECT_EQ(link.bytes, 0);
  EXPECT_EQ(link.newest, kNow - hours(7));
}

TEST(CompiledFolderTest, Names) {
  struct Case {
    const char* id;
    const char* want;
  };
  const Case kCases[] = {
      {"org/model-v1.2_x", "org_model-v1.2_x"},
      {"a b:c", "a_b_c"},
      {"", "_"},
      {"..", "_"},
      {"模型", "______"},
  };
  for (const Case& c : kCases) EXPECT_EQ(compiledFolder(c.id), c.want) << c.id;
}

}  // namespace
}  // namespace lumbra::domain::sweep_test
