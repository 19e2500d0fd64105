#include "platform/fonts.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil/testutil.h"

namespace lumbra::platform {
namespace {

namespace fs = std::filesystem;

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Compresses a copy of the font with woff2_compress; the WOFF2 file's path,
// or "" when that failed.
std::string Woff2Of(const testutil::TempDir& dir, const std::string& ttf) {
  const std::string copy = dir.Join("font.ttf");
  fs::copy_file(ttf, copy);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execlp("woff2_compress", "woff2_compress", copy.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "";
  }
  return dir.Join("font.woff2");
}

TEST(FontTablesTest, TrueTypeAndWoff2GiveTheSameTables) {
  testutil::TempDir dir;
  const std::string woff2 = Woff2Of(dir, kDejaVu);
  ASSERT_FALSE(woff2.empty()) << "woff2_compress failed";
  auto ttf_tables = FontTables(kDejaVu);
  ASSERT_TRUE(ttf_tables.has_value()) << ttf_tables.error().Message();
  auto woff2_tables = FontTables(woff2);
  ASSERT_TRUE(woff2_tables.has_value()) << woff2_tables.error().Message();
  for (const auto* tables : {&*ttf_tables, &*woff2_tables}) {
    for (const char* tag : {"head", "cmap", "name"}) {
      SCOPED_TRACE(tag);
      ASSERT_TRUE(tables->contains(tag));
      EXPECT_FALSE(tables->at(tag).empty());
    }
    // The head table's magic number stands at byte 12.
    EXPECT_EQ(tables->at("head").substr(12, 4), "\x5f\x0f\x3c\xf5");
  }
  // WOFF2 stores cmap and name untransformed: the same bytes come back.
  EXPECT_EQ(woff2_tables->at("cmap"), ttf_tables->at("cmap"));
  EXPECT_EQ(woff2_tables->at("name"), ttf_tables->at("name"));
  EXPECT_EQ(woff2_tables->size(), ttf_tables->size());
}

TEST(FontTablesTest, RefusesWhatIsNoFont) {
  testutil::TempDir dir;
  const std::string text = dir.Join("notes.txt");
  testutil::WriteFile(text, "not a font at all\n");
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {text, "font: the system does not read it"},
      {dir.Join("missing.ttf"), "font: the system does not read it"},
      {dir.Path(), "font: the system does not read it"},
      {"", "font: bad path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto tables = FontTables(c.path);
    ASSERT_FALSE(tables.has_value());
    EXPECT_EQ(tables.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace lumbra::platform
