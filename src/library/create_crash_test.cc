// Libraries made one after another by a child process that is killed at
// points spread over the making: every folder it leaves is either a library
// that opens or a folder that Create takes, and once opened the library's
// database is whole and no temporary file is left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/paths.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/meta.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/child.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const core::Context kCtx = core::Context::Background();

// How many times a child is killed.
constexpr int kKills = 30;
// A child makes at most this many libraries; the kills come long before.
constexpr int kMaxLibraries = 4;
// The bound of the wait for the child's first sign.
constexpr auto kStartBound = std::chrono::seconds(30);

std::string LibraryDir(const std::string& root, int i) {
  return root + "/" + std::to_string(i) + ".lumbralib";
}

// The child: signals the parent, then makes libraries in fresh folders of
// root, one after another.
void CreateUntilKilled(const std::string& root, int fd) {
  if (!testutil::WriteAll(fd, "s")) ::_exit(2);
  for (int i = 0; i < kMaxLibraries; ++i) {
    auto lib = Create(kCtx, LibraryDir(root, i), "L" + std::to_string(i), {});
    if (!lib) ::_exit(3);
    (void)(*lib)->Close();
  }
}

// The names in dir that look like temporary files: hidden and ending in
// ".tmp".
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(".") && name.ends_with(".tmp")) out.push_back(name);
  }
  return out;
}

std::string IntegrityOf(Library& lib) {
  auto rows = internal::Writer(lib).Query(kCtx, "PRAGMA integrity_check");
  if (!rows) return rows.error().Message();
  if (rows->rows.empty()) return "<no answer>";
  return store::sqlitedb::AsString(rows->rows[0][0]);
}

// Opens the library the child left in dir, or makes it when the child got
// no further than temporaries, and checks what it finds.
void ExpectUsable(const std::string& dir) {
  SCOPED_TRACE(dir);
  bool has_meta = core::Exists(dir + "/" + std::string(kMetaFile));
  auto lib = has_meta ? Open(kCtx, dir, {}) : Create(kCtx, dir, "Again", {});
  ASSERT_TRUE(lib) << (has_meta ? "open: " : "create: ")
                   << lib.error().Message();
  EXPECT_EQ(IntegrityOf(**lib), "ok");
  EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
  EXPECT_EQ(Temporaries(dir + "/backup"), std::vector<std::string>{});
  EXPECT_TRUE((*lib)->Close());
}

TEST(CreateCrashTest, WhatAKilledCreateLeavesOpensOrIsMadeAgain) {
  testutil::TempDir tmp;

  // How long one library takes to make here, to spread the kills over.
  Clock::time_point t0 = Clock::now();
  {
    auto lib = Create(kCtx, tmp.Join("timed.lumbralib"), "Timed", {});
    ASSERT_TRUE(lib) << lib.error().Message();
    ASSERT_TRUE((*lib)->Close());
  }
  const Clock::duration one = Clock::now() - t0;

  int killed = 0;
  for (int k = 0; k < kKills; ++k) {
    // Every other kill falls in the first millisecond, where the folder
    // and the metadata are made; the others are spread over the making of
    // one library.
    Clock::duration delay =
        k % 2 == 0 ? Clock::duration(std::chrono::microseconds(k * 1000 / kKills))
                   : one * k / kKills;
    SCOPED_TRACE("kill " + std::to_string(k));
    const std::string root = tmp.Join("run" + std::to_string(k));
    fs::create_directory(root);
    testutil::Child child(
        [&root](int fd) { CreateUntilKilled(root, fd); });
    ASSERT_TRUE(child.Running());
    ASSERT_TRUE(child.WaitSignal(kStartBound));
    if (child.KillAfter(delay)) ++killed;

    for (int i = 0; i < kMaxLibraries; ++i) {
      std::string dir = LibraryDir(root, i);
      if (core::Exists(dir)) ExpectUsable(dir);
    }
    if (HasFatalFailure()) return;
  }
  // Nearly every child was killed while it worked, not after its end.
  EXPECT_GE(killed, kKills * 3 / 4);
}

}  // namespace
}  // namespace lumbra::library
