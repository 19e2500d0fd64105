#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "core/error.h"
#include "library/library.h"
#include "library/testing_test.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
using libtest::ReadAll;
using libtest::TempDir;
using libtest::WriteAll;

const core::Context kCtx = core::Context::Background();

// Every entry below dir with the content of its regular files.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    out[rel] = e.is_regular_file() ? ReadAll(e.path().string()) : "<other>";
  }
  return out;
}

// A library made and closed again, ready to be spoilt.
void made(const std::string& dir) {
  auto lib = Create(kCtx, dir, "Made", Options{});
  ASSERT_TRUE(lib) << lib.error().Message();
  ASSERT_TRUE((*lib)->Close());
}

TEST(OpenRefusedTest, LeavesTheFolderAsItWas) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> prepare;
    core::Error want;  // the cause the error wraps
  };
  const Case kCases[] = {
      {"no metadata", [](const std::string&) {}, core::ErrNotFound},
      {"empty metadata",
       [](const std::string& dir) { WriteAll(dir + "/kov-library.json", ""); },
       core::ErrInvalidRequest},
      {"newer layout",
       [](const std::string& dir) {
         WriteAll(dir + "/kov-library.json",
                  R"({"schema":2,"id":"L","name":"x"})");
       },
       core::ErrNotSupported},
      {"newer database",
       [](const std::string& dir) {
         made(dir);
         auto conn = store::sqlitedb::Conn::Open(dir + "/kov.db", false);
         ASSERT_TRUE(conn) << conn.error().Message();
         ASSERT_TRUE((*conn)->Exec(kCtx, "PRAGMA user_version = 999"));
         ASSERT_TRUE((*conn)->Close());
       },
       core::ErrNewerVersion},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::string dir = tmp.Path("Odd.lumbralib");
    fs::create_directory(dir);
    c.prepare(dir);
    auto before = snapshot(dir);

    Options options;
    options.app_version = "9.9";  // would be stored by a successful open
    auto lib = Open(kCtx, dir, options);
    ASSERT_FALSE(lib);
    EXPECT_TRUE(lib.error().Message().starts_with("library: "))
        << lib.error().Message();
    EXPECT_TRUE(core::Is(lib.error(), c.want)) << lib.error().Message();
    EXPECT_EQ(snapshot(dir), before);
  }
}

}  // namespace
}  // namespace lumbra::library
