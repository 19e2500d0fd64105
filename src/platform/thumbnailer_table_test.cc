#include "platform/thumbnailer_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace lumbra::platform::internal {
namespace {

TEST(ThumbnailerFoldersTest, FollowTheXdgVariables) {
  struct Case {
    const char* name;
    std::optional<std::string> data_home, data_dirs;
    std::vector<std::string> want;
  } cases[] = {
      {"both set", "/h", "/a:/b",
       {"/h/thumbnailers", "/a/thumbnailers", "/b/thumbnailers"}},
      {"empty parts of the list are skipped", "/h", ":/a::",
       {"/h/thumbnailers", "/a/thumbnailers"}},
      {"relative paths are not valid", "rel/h", "rel/a:/b",
       {"/home/u/.local/share/thumbnailers", "/b/thumbnailers"}},
      {"defaults", std::nullopt, std::nullopt,
       {"/home/u/.local/share/thumbnailers", "/usr/local/share/thumbnailers",
        "/usr/share/thumbnailers"}},
      {"empty means unset", "", "",
       {"/home/u/.local/share/thumbnailers", "/usr/local/share/thumbnailers",
        "/usr/share/thumbnailers"}},
  };
  testutil::ScopedEnv home("HOME", "/home/u");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::ScopedEnv a("XDG_DATA_HOME", c.data_home);
    testutil::ScopedEnv b("XDG_DATA_DIRS", c.data_dirs);
    EXPECT_EQ(ThumbnailerFolders(), c.want);
  }
}

TEST(ReadThumbnailersTest, KeepsSearchOrderAndHidesLaterNamesakes) {
  testutil::TempDir dir;
  auto entry = [&](const std::string& file, const std::string& body) {
    testutil::WriteFile(dir.Join(file), "[Thumbnailer Entry]\n" + body);
  };
  entry("one/b.thumbnailer", "Exec=b %o\nMimeType=image/x-b;\n");
  entry("one/a.thumbnailer", "Exec=a %o\nMimeType=image/x-a;image/x-b\n");
  entry("one/notes.txt", "Exec=no %o\nMimeType=image/x-a\n");
  entry("one/noexec.thumbnailer", "MimeType=image/x-a\n");
  entry("one/notypes.thumbnailer", "Exec=n %o\n");
  entry("one/gone.thumbnailer",
        "TryExec=/no/such/program\nExec=g %o\nMimeType=image/x-c\n");
  entry("one/sh.thumbnailer", "TryExec=sh\nExec=sh %o\nMimeType=image/x-d\n");
  entry("two/a.thumbnailer", "Exec=hidden %o\nMimeType=image/x-c\n");
  entry("two/c.thumbnailer", "Exec=c %o\nMimeType=image/x-c\n");
  testutil::WriteFile(dir.Join("two/broken.thumbnailer"), "not a key file [");

  const auto entries =
      ReadThumbnailers({dir.Join("one"), dir.Join("missing"), dir.Join("two")});
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.thumbnailer", "b.thumbnailer",
                                             "sh.thumbnailer", "c.thumbnailer"}));
  struct Case {
    const char* mime;
    const char* want;  // the covering entry's Exec, or nullptr
  } cases[] = {
      {"image/x-b", "a %o"},  // the first entry listing it
      {"IMAGE/X-A", "a %o"},
      {"image/x-c", "c %o"},  // the hidden namesake does not count
      {"image/x-d", "sh %o"},
      {"image/x-e", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mime);
    const ThumbnailerEntry* e = FindThumbnailer(entries, c.mime);
    if (c.want == nullptr) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->exec, c.want);
    }
  }
}

TEST(ExpandExecTest, CodesBecomeSingleArguments) {
  const ExecValues values{.input_path = "/in/a b.txt",
                          .input_uri = "file:///in/a%20b.txt",
                          .output = "/out/t.png",
                          .size = 256};
  struct Case {
    const char* exec;
    std::vector<std::string> want;
  } cases[] = {
      {"thumb -s %s %i %o", {"thumb", "-s", "256", "/in/a b.txt", "/out/t.png"}},
      {"thumb --uri=%u", {"thumb", "--uri=file:///in/a%20b.txt"}},
      {"'my thumb' \"%i\" 100%% %f%k", {"my thumb", "/in/a b.txt", "100%", ""}},
      {"thumb %", {"thumb", "%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    auto got = ExpandExec(c.exec, values);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
  auto bad = ExpandExec("thumb 'unclosed", values);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Message().starts_with("bad Exec line: "));
}

}  // namespace
}  // namespace lumbra::platform::internal
