#include "library/catalogue/folder_locks.h"

#include <gtest/gtest.h>

#include <latch>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/format.h"
#include "core/json.h"
#include "folderlock/password.h"
#include "library/catalogue/folder_locks_internal.h"
#include "library/catalogue/lock_fixture_test.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using std::chrono::seconds;
using Ids = std::vector<std::string>;

class FolderLocksTest : public fixture::LockTest {
 protected:
  std::optional<FolderLock> record(const std::string& id) {
    auto r = folderLock(internal::Writer(*lib_), kCtx, id);
    EXPECT_TRUE(r);
    return r ? *r : std::nullopt;
  }
  // The What and ids of the events since the last call.
  std::vector<std::string> whats() {
    std::vector<std::string> out;
    for (const auto& ev : takeEvents()) {
      std::string line = ev.What;
      for (const auto& id : ev.IDs) line += " " + id;
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(FolderLocksTest, RefusedPasswordsWriteNothing) {
  std::string f = folder("Private");
  takeEvents();
  struct Case {
    const char* name;
    std::string id;
    std::string password;
    std::string hint;
    std::string text;  // the whole error text
    const core::Error* is;
  };
  const Case kCases[] = {
      {"too short", f, "abc", "",
       "folder " + f + ": folderlock: password too short: invalid request",
       &core::ErrInvalidRequest},
      {"long hint", f, "abcd", std::string(201, 'x'),
       "folder " + f + ": folderlock: hint too long: invalid request",
       &core::ErrInvalidRequest},
      {"telling hint", f, "Tulip", " my tulips ",
       "folder " + f +
           ": folderlock: the hint contains the password: invalid request",
       &core::ErrInvalidRequest},
      {"unknown folder", "01HNOFOLDER", "abcd", "",
       "folder 01HNOFOLDER: not found", &core::ErrNotFound},
  };
  std::string before = libtest::ReadAll(dir_ + "/folders.json");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = SetFolderPassword(*lib_, kCtx, c.id, c.password, c.hint);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.text);
    EXPECT_TRUE(core::Is(r.error(), *c.is));
    EXPECT_EQ(queryInt("SELECT count(*) FROM folder_locks"), 0);
    EXPECT_EQ(libtest::ReadAll(dir_ + "/folders.json"), before);
    EXPECT_TRUE(whats().empty());
  }
}

// Only the hash is kept: the password's bytes are nowhere in the database,
// its log or folders.json, and nothing logged names it.
TEST_F(FolderLocksTest, OnlyTheHashIsKept) {
  libtest::LogCapture log;
  std::string f = folder("Private");
  const std::string chinese = "\u84dd\u8272\u6d77\u8c5a";
  const std::string latin = "Zebra-Quartz-71";
  takeEvents();

  ASSERT_TRUE(SetFolderPassword(*lib_, kCtx, f, chinese, "  the sea  "));
  EXPECT_EQ(whats(), (std::vector<std::string>{"folders", "locks " + f}));
  auto rec = record(f);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->Hash.size(), 80u);
  EXPECT_TRUE(rec->Hash.starts_with("scrypt$15$8$1$"));
  EXPECT_EQ(rec->Hint, "the sea");
  EXPECT_FALSE(rec->Agent);
  EXPECT_EQ(rec->CreatedAt, now_);
  std::string first_hash = rec->Hash;

  auto json = core::ParseJSON(libtest::ReadAll(dir_ + "/folders.json"));
  ASSERT_TRUE(json);
  ASSERT_EQ((*json)["locks"].size(), 1u);
  EXPECT_EQ((*json)["locks"][0]["hash"], first_hash);
  EXPECT_EQ((*json)["locks"][0]["hint"], "the sea");

  // A change keeps the flag and the creation time; the hash is new.
  ASSERT_TRUE(SetFolderLockAgent(*lib_, kCtx, f, true));
  now_ += seconds(5);
  ASSERT_TRUE(SetFolderPassword(*lib_, kCtx, f, latin, ""));
  rec = record(f);
  ASSERT_TRUE(rec);
  EXPECT_NE(rec->Hash, first_hash);
  EXPECT_TRUE(rec->Agent);
  EXPECT_EQ(rec->CreatedAt, now_ - seconds(5));
  EXPECT_EQ(rec->UpdatedAt, now_);
  EXPECT_TRUE(CheckFolderPassword(*lib_, kCtx, f, latin));
  EXPECT_FALSE(CheckFolderPassword(*lib_, kCtx, f, chinese));

  for (const char* file : {"kov.db", "kov.db-wal", "folders.json"}) {
    std::string bytes = libtest::ReadAll(dir_ + "/" + file);
    SCOPED_TRACE(file);
    EXPECT_EQ(bytes.find(chinese), std::string::npos);
    EXPECT_EQ(bytes.find(latin), std::string::npos);
  }
  EXPECT_FALSE(libtest::ReadAll(dir_ + "/kov.db-wal").empty());
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.find(latin), std::string::npos) << line;
    EXPECT_EQ(line.find(chinese), std::string::npos) << line;
  }
}

TEST_F(FolderLocksTest, WrongTriesWaitLongerAndLonger) {
  std::string f = folder("Private");
  ASSERT_TRUE(SetFolderPassword(*lib_, kCtx, f, "right one", ""));
  const int64_t kWaits[] = {0, 0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
  for (size_t i = 0; i < std::size(kWaits); ++i) {
    SCOPED_TRACE(i + 1);
    auto r = CheckFolderPassword(*lib_, kCtx, f, "wrong one");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "library: wrong folder password");
    EXPECT_TRUE(core::Is(r.error(), ErrWrongFolderPassword));
    const UnlockError* u = core::As<UnlockError>(r.error());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Wait, seconds(kWaits[i]));
    EXPECT_EQ(u->Fails, int(i + 1));
    if (kWaits[i] == 0) continue;
    // A try during the wait, even the right password, is refused uncounted.
    now_ += seconds(kWaits[i]) - std::chrono::milliseconds(1);
    auto held = UnlockFolder(*lib_, kCtx, f, "right one");
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().Message(),
              "library: too many wrong passwords, wait");
    EXPECT_TRUE(core::Is(held.error(), ErrTooManyTries));
    u = core::As<UnlockError>(held.error());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Wait, std::chrono::milliseconds(1));
    EXPECT_EQ(u->Fails, int(i + 1));
    EXPECT_EQ(UnlockWait(*lib_, f), std::pair(u->Wait, int(i + 1)));
    EXPECT_TRUE(UnlockedFolders(*lib_).empty());
    now_ += std::chrono::milliseconds(1);
  }
  // The right password after the wait unlocks and clears the count.
  ASSERT_TRUE(UnlockFolder(*lib_, kCtx, f, "right one"));
  EXPECT_EQ(UnlockWait(*lib_, f), std::pair(folderlock::Duration::zero(), 0));
  EXPECT_EQ(UnlockedFolders(*lib_), Ids{f});
}

// Guesses sent together are checked one at a time: with the clock held,
// the third wrong one sets a wait that the other seventeen meet.
TEST_F(FolderLocksTest, ParallelGuessesAreThrottledLikeSerialOnes) {
  std::string f = folder("Private");
  std::string other = folder("Other");
  ASSERT_TRUE(SetFolderPassword(*lib_, kCtx, f, "right one", ""));
  constexpr int kGuesses = 20;
  std::vector<core::Result<void>> results(kGuesses);
  std::latch start(kGuesses + 1);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kGuesses; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] =
            CheckFolderPassword(*lib_, kCtx, f, "guess " + std::to_string(i));
      });
    }
    // Another folder's check is not held up by these.
    start.arrive_and_wait();
    auto r = CheckFolderPassword(*lib_, kCtx, other, "anything");
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::Is(r.error(), ErrNoFolderPassword));
  }
  int wrong = 0, held = 0;
  for (const auto& r : results) {
    ASSERT_FALSE(r);
    wrong += core::Is(r.error(), ErrWrongFolderPassword);
    held += core::Is(r.error(), ErrTooManyTries);
  }
  EXPECT_EQ(wrong, 3);
  EXPECT_EQ(held, 17);
  EXPECT_EQ(UnlockWait(*lib_, f),
            std::pair(folderlock::Duration(seconds(1)), 3));
}

TEST_F(FolderLocksTest, AMalformedStoredHashIsAWrongPassword) {
  std::string f = folder("Imported");
  const std::string kStored[] = {
      "scrypt$15$8$1$$",
      "scrypt$15$8$1$c2FsdHNhbHQ",
      "scrypt$15$8$1$c2FsdHNhbHQ$a2V5a2V5a2V5a2V5a2V5a2V5$x",
      "scrypt$21$8$1$c2FsdHNhbHQ$a2V5a2V5a2V5a2V5a2V5a2V5",
  };
  for (const auto& stored : kStored) {
    SCOPED_TRACE(stored);
    auto v = folderlock::Verify(stored, "password");
    ASSERT_FALSE(v);
    EXPECT_TRUE(core::Is(v.error(), folderlock::ErrMalformedHash));
    lock(f, false, stored);
    auto r = CheckFolderPassword(*lib_, kCtx, f, "password");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "library: wrong folder password");
    now_ += seconds(300);
  }
  EXPECT_EQ(UnlockWait(*lib_, f).second, 4);
}

TEST_F(FolderLocksTest, LockingAndUnlockingAnnounceOnlyChanges) {
  std::string a = folder("A");
  std::string b = folder("B");
  lock(a);
  lock(b);
  takeEvents();

  EXPECT_TRUE(LockFolders(*lib_).empty());
  LockFolder(*lib_, a);
  EXPECT_TRUE(whats().empty());

  OpenFolderLock(*lib_, b);
  OpenFolderLock(*lib_, a);
  OpenFolderLock(*lib_, a);
  EXPECT_EQ(whats(), (std::vector<std::string>{"locks " + b, "locks " + a}));
  EXPECT_EQ(UnlockedFolders(*lib_), (Ids{std::min(a, b), std::max(a, b)}));
  auto info = FolderLockInfo(*lib_, kCtx, a);
  ASSERT_TRUE(info && *info);
  EXPECT_EQ(**info, (LockInfo{a, "", false, true}));

  LockFolder(*lib_, a);
  LockFolder(*lib_, a);
  EXPECT_EQ(whats(), std::vector<std::string>{"locks " + a});
  EXPECT_EQ(LockFolders(*lib_), Ids{b});
  EXPECT_EQ(whats(), std::vector<std::string>{"locks " + b});

  // Setting a password on an unlocked folder leaves it locked.
  OpenFolderLock(*lib_, a);
  ASSERT_TRUE(SetFolderPassword(*lib_, kCtx, a, "new one", "hint"));
  EXPECT_TRUE(UnlockedFolders(*lib_).empty());
  info = FolderLockInfo(*lib_, kCtx, a);
  ASSERT_TRUE(info && *info);
  EXPECT_EQ(**info, (LockInfo{a, "hint", false, false}));
}

TEST_F(FolderLocksTest, RemovingAndFlagsNeedAPassword) {
  std::string f = folder("A");
  lock(f);
  OpenFolderLock(*lib_, f);
  takeEvents();

  ASSERT_TRUE(RemoveFolderPassword(*lib_, kCtx, f));
  EXPECT_EQ(whats(), (std::vector<std::string>{"folders", "locks " + f}));
  EXPECT_TRUE(UnlockedFolders(*lib_).empty());
  auto info = FolderLockInfo(*lib_, kCtx, f);
  ASSERT_TRUE(info);
  EXPECT_FALSE(*info);

  struct Case {
    const char* name;
    std::function<core::Result<void>()> op;
  };
  const Case kCases[] = {
      {"remove again", [&] { return RemoveFolderPassword(*lib_, kCtx, f); }},
      {"agents flag", [&] { return SetFolderLockAgent(*lib_, kCtx, f, true); }},
      {"check", [&] { return CheckFolderPassword(*lib_, kCtx, f, "abcd"); }},
      {"unlock", [&] { return UnlockFolder(*lib_, kCtx, f, "abcd"); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = c.op();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(),
              "folder " + f + ": library: the folder has no password");
    EXPECT_TRUE(core::Is(r.error(), ErrNoFolderPassword));
    EXPECT_TRUE(whats().empty());
  }
}

TEST_F(FolderLocksTest, ImportsKeepTheCreationTimeAndDropTheFlag) {
  std::string f = folder("A");
  takeEvents();
  ASSERT_TRUE(ImportFolderPassword(*lib_, kCtx, f, "", "hint"));
  EXPECT_FALSE(record(f));
  EXPECT_TRUE(whats().empty());

  ASSERT_TRUE(
      ImportFolderPassword(*lib_, kCtx, f, "ab", std::string(250, 'h')));
  EXPECT_EQ(whats(), (std::vector<std::string>{"folders", "locks " + f}));
  ASSERT_TRUE(record(f));
  EXPECT_EQ(record(f)->Hint, std::string(200, 'h'));
  ASSERT_TRUE(SetFolderLockAgent(*lib_, kCtx, f, true));
  core::Time created = now_;
  now_ += seconds(3);
  ASSERT_TRUE(ImportFolderPassword(*lib_, kCtx, f, "cd", " short "));
  auto rec = record(f);
  ASSERT_TRUE(rec);
  EXPECT_FALSE(rec->Agent);
  EXPECT_EQ(rec->Hint, "short");
  EXPECT_EQ(rec->CreatedAt, created);
  EXPECT_EQ(rec->UpdatedAt, now_);
  EXPECT_TRUE(CheckFolderPassword(*lib_, kCtx, f, "cd"));

  auto r = ImportFolderPassword(*lib_, kCtx, "01HNOFOLDER", "abcd", "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest))
      << r.error().Message();
}

}  // namespace
}  // namespace lumbra::library
