#include "atomicfile/write.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "atomicfile/errors.h"
#include "core/utf8.h"
#include "testutil/testutil.h"

namespace lumbra::atomicfile {
namespace {

namespace fs = std::filesystem;

class WriteTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static void Put(const std::string& path, const std::string& data,
                  mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << data;
    ::chmod(path.c_str(), mode);
  }
  static mode_t Mode(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
  // Every entry under the folder, recursively, with its content, so that a
  // failed write can be shown to have changed nothing at all.
  std::set<std::string> Snapshot() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      std::string line = e.path().string();
      if (e.is_regular_file()) line += "=" + testutil::ReadFile(e.path());
      out.insert(line);
    }
    return out;
  }

  testutil::TempDir tmp_;
  const std::string dir_ = tmp_.Path();
};

TEST_F(WriteTest, WritesContentWithTheGivenMode) {
  using WriteFn =
      core::Result<void> (*)(std::string_view, std::string_view, mode_t);
  struct Case {
    const char* what;
    WriteFn write;
    std::string name;
    mode_t perm;
  };
  const Case kCases[] = {
      {"durable ordinary", Write, "a.txt", 0644},
      {"durable secret", Write, "secret", 0600},
      {"runtime", WriteRuntime, "port", 0644},
      {"durable into missing folders", Write, "x/y/z.txt", 0644},
      {"runtime into missing folders", WriteRuntime, "m/n.txt", 0600},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path(c.name);
    ASSERT_TRUE(c.write(path, "first", c.perm).has_value());
    ASSERT_TRUE(c.write(path, "second content", c.perm).has_value());
    EXPECT_EQ(testutil::ReadFile(path), "second content");
    EXPECT_EQ(Mode(path), c.perm);
  }
  const mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_TRUE(fs::is_directory(Path("x/y")));
  EXPECT_EQ(Mode(Path("x/y")), 0755u & ~umask);
  // Nothing but the targets and their folders is left behind.
  for (const auto& e : fs::recursive_directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos)
        << e.path();
  }
}

TEST_F(WriteTest, JSONIsIndentedByTwoSpacesWithOneFinalLineBreak) {
  core::Json value = core::Json::object();
  value["name"] = "Trip <2024>";
  value["ids"] = {1, 2};
  const std::string want =
      "{\n  \"name\": \"Trip \\u003c2024\\u003e\",\n  \"ids\": [\n    1,\n"
      "    2\n  ]\n}\n";
  ASSERT_TRUE(WriteJSON(Path("a.json"), value, 0644).has_value());
  EXPECT_EQ(testutil::ReadFile(Path("a.json")), want);
  ASSERT_TRUE(WriteRuntimeJSON(Path("b.json"), value, 0600).has_value());
  EXPECT_EQ(testutil::ReadFile(Path("b.json")), want);
  EXPECT_EQ(Mode(Path("b.json")), 0600u);
}

TEST_F(WriteTest, KeepModeUsesTheExistingFilesBits) {
  struct Case {
    const char* what;
    bool existing;
    bool keep_mode;
    mode_t want;
  };
  const Case kCases[] = {
      {"existing 0600 kept", true, true, 0600},
      {"no existing file: given bits", false, true, 0644},
      {"existing 0600 not kept", true, false, 0644},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("f" + std::to_string(n++));
    if (c.existing) Put(path, "old", 0600);
    auto r = WriteFrom(
        path, 0644, [](File& f) { return f.Write("new"); },
        WriteOptions{.keep_mode = c.keep_mode});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(Mode(path), c.want);
    EXPECT_EQ(testutil::ReadFile(path), "new");
  }
}

TEST_F(WriteTest, WritesIntoAHiddenTemporaryFileBesideTheTarget) {
  const std::string target = Path("notes.md");
  Put(target, "old");
  std::vector<std::string> seen;
  std::string during;
  auto r = WriteFrom(
      target, 0644,
      [&](File& f) -> core::Result<void> {
        for (const auto& e : fs::directory_iterator(dir_)) {
          seen.push_back(e.path().filename().string());
        }
        EXPECT_EQ(fs::path(f.Path()).parent_path(), fs::path(dir_));
        during = testutil::ReadFile(target);
        return f.Write("new");
      },
      WriteOptions{});
  ASSERT_TRUE(r.has_value());
  std::sort(seen.begin(), seen.end());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(
      std::regex_match(seen[0], std::regex(R"(\.notes\.md\.[0-9]+\.tmp)")))
      << seen[0];
  EXPECT_TRUE(IsTempName(seen[0])) << seen[0];
  EXPECT_EQ(seen[1], "notes.md");
  EXPECT_EQ(during, "old");  // readers see the old file until the rename
  EXPECT_EQ(testutil::ReadFile(target), "new");
}

// Names up to the file system's 255 bytes are written; the temporary name
// then holds a shortened base, cut between characters.
TEST_F(WriteTest, LongNamesGetAShortenedTemporaryName) {
  struct Case {
    std::string name;
  };
  const std::string e_acute = "\xC3\xA9";  // two bytes
  const Case cases[] = {
      {std::string(255, 'a')},
      {"." + std::string(254, 'b')},
      {std::string(240, 'c')},
      {std::string(238, 'd') + e_acute + e_acute + std::string(13, 'e')},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.name.size() <= 255, true);
    std::string temp_name;
    auto r = WriteFrom(
        Path(c.name), 0644,
        [&](File& f) -> core::Result<void> {
          temp_name = fs::path(f.Path()).filename().string();
          return f.Write("x");
        },
        WriteOptions{});
    ASSERT_TRUE(r.has_value()) << c.name.size() << ": " << r.error().Message();
    EXPECT_EQ(testutil::ReadFile(Path(c.name)), "x");
    EXPECT_LE(temp_name.size(), 255u);
    EXPECT_TRUE(core::ValidUTF8(temp_name)) << temp_name;
    EXPECT_TRUE(temp_name.ends_with(".tmp"));
    EXPECT_TRUE(IsTempName(temp_name)) << temp_name;
  }
}

TEST(IsTempNameTest, KnowsExactlyTheTemporaryNames) {
  struct Case {
    std::string name;
    bool want;
  };
  const std::string longest = std::string(239, 'a');  // 255 with the rest
  const Case kCases[] = {
      {".kov-library.json.123.tmp", true},
      {".kov-library.json.0.tmp", true},
      {".kov-library.json.4294967295.tmp", true},
      {".kov-2024-03-01.db.17.tmp", true},
      {"..lock.5.tmp", true},       // the base is ".lock"
      {".a.b.c.99.tmp", true},      // dots inside the base
      {". .1.tmp", true},           // any base the file system takes
      {"." + longest + ".4294967295.tmp", true},
      // Not temporaries of a write.
      {"kov-library.json.123.tmp", false},   // not hidden
      {"..123.tmp", false},                  // no base
      {".kov.db.tmp", false},                // no number
      {".kov.db..tmp", false},               // empty number
      {".kov.db.12a.tmp", false},            // not a number
      {".kov.db.-1.tmp", false},
      {".kov.db.+1.tmp", false},
      {".kov.db.01.tmp", false},             // never a leading zero
      {".kov.db.4294967296.tmp", false},     // past 32 bits
      {".kov.db.12345678901.tmp", false},    // eleven digits
      {".kov.db.123.TMP", false},
      {".kov.db.123.tmp.bak", false},
      {".kov.db.123.tmpx", false},
      {".kov.db.01HZX3J7Q2V5M8N9P0R1S2T3U4.tmp", false},  // an id
      {"." + longest + "a.1.tmp", false},    // a base no write keeps
      {".x/y.1.tmp", false},
      {std::string(".x\0y.1.tmp", 10), false},
      {".tmp", false},
      {"", false},
      {"kov.db", false},
      {".kov.db.123.partial", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsTempName(c.name), c.want) << c.name;
  }
}

TEST_F(WriteTest, TempPathIsATemporaryNameBesideTheTarget) {
  const std::string e_acute = "\xC3\xA9";
  for (const std::string& name :
       {std::string("kov.db"), std::string(255, 'z'),
        std::string(238, 'd') + e_acute + std::string(13, 'e')}) {
    std::string temp = TempPath(Path(name));
    fs::path p(temp);
    EXPECT_EQ(p.parent_path(), fs::path(dir_)) << temp;
    std::string base = p.filename().string();
    EXPECT_TRUE(IsTempName(base)) << base;
    EXPECT_TRUE(core::ValidUTF8(base)) << base;
    EXPECT_FALSE(fs::exists(p));  // named, not made
  }
  EXPECT_NE(TempPath(Path("kov.db")), TempPath(Path("kov.db")));
}

TEST_F(WriteTest, FailedWriteLeavesTheTargetAndFolderAsTheyWere) {
  Put(Path("target"), "old content");
  fs::create_directory(Path("busy"));
  Put(Path("busy/inside"), "kept");
  Put(Path("plain"), "a file where a folder is wanted");
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0644), 0);  // no writer ever

  auto failing_write = [](File& f) -> core::Result<void> {
    if (auto r = f.Write("half of the new"); !r) return r;
    return core::Fail("disk went away");
  };
  auto good_write = [](File& f) { return f.Write("new content"); };
  auto failing_flush = [](File&) -> core::Result<void> {
    return core::Fail("flush refused");
  };

  struct Case {
    const char* what;
    std::function<core::Result<void>()> run;
    std::string want_error;
  };
  const Case kCases[] = {
      {"callback fails halfway",
       [&] { return WriteFrom(Path("target"), 0644, failing_write, {}); },
       "disk went away"},
      {"flush fails",
       [&] {
         return WriteFrom(
             Path("target"), 0644, good_write,
             WriteOptions{.flush = failing_flush, .flush_folder = true});
       },
       "flush refused"},
      {"rename over a folder fails",
       [&] { return Write(Path("busy"), "new content", 0644); },
       "rename " + dir_ + "/.busy."},
      {"parent folder missing and not created",
       [&] { return WriteFrom(Path("missing/target"), 0644, good_write, {}); },
       "open " + dir_ + "/missing/.target."},
      {"a file stands where the folder should be",
       [&] { return Write(Path("plain/target"), "new content", 0644); },
       "mkdir " + dir_ + "/plain: Not a directory"},
      {"copy from a missing source",
       [&] { return Copy(Path("nope"), Path("target"), 0644, {}); },
       "open " + dir_ + "/nope: No such file or directory"},
      {"copy from a pipe is refused without waiting for a writer",
       [&] { return Copy(Path("pipe"), Path("target"), 0644, {}); },
       dir_ + "/pipe"},
      {"copy from a folder is refused",
       [&] { return Copy(Path("busy"), Path("target"), 0644, {}); },
       dir_ + "/busy"},
  };
  const auto before = Snapshot();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto r = c.run();
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().Message().find(c.want_error), std::string::npos)
        << r.error().Message();
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(WriteTest, FlushesTheFileAndThenTheFolder) {
  struct Case {
    bool flush_folder;
    bool folder_flush_fails;
    std::vector<bool> want_dirs;  // per flush call: was it the folder?
  };
  const Case kCases[] = {
      {false, false, {false}},
      {true, false, {false, true}},
      {true, true, {false, true}},  // a failed folder flush is no failure
  };
  for (const auto& c : kCases) {
    std::vector<bool> dirs;
    std::vector<std::string> paths;
    FlushFunc flush = [&](File& f) -> core::Result<void> {
      struct stat st;
      EXPECT_EQ(::fstat(f.Fd(), &st), 0);
      dirs.push_back(S_ISDIR(st.st_mode));
      paths.push_back(f.Path());
      if (S_ISDIR(st.st_mode) && c.folder_flush_fails) {
        return core::Fail("folder flush failed");
      }
      return FullSync(f);
    };
    auto r = WriteFrom(
        Path("t"), 0644, [](File& f) { return f.Write("x"); },
        WriteOptions{.flush = flush, .flush_folder = c.flush_folder});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(dirs, c.want_dirs);
    if (c.flush_folder) {
      EXPECT_EQ(paths.back(), dir_);
    }
  }
}

TEST_F(WriteTest, CopyWritesTheSourceBytes) {
  std::string data;
  for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>(i * 7));
  Put(Path("src.bin"), data);
  Put(Path("dst.bin"), "old", 0600);
  auto r = Copy(
      Path("src.bin"), Path("dst.bin"), 0644,
      WriteOptions{.flush = FullSync, .flush_folder = true, .keep_mode = true});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(testutil::ReadFile(Path("dst.bin")), data);
  EXPECT_EQ(Mode(Path("dst.bin")), 0600u);
}

TEST_F(WriteTest, ConcurrentWritersNeverLeaveAHalfFile) {
  constexpr int kWriters = 8;
  constexpr int kRounds = 25;
  const std::string target = Path("shared");
  std::set<std::string> candidates;
  for (int w = 0; w < kWriters; ++w) {
    candidates.insert(std::string(10000 + w, static_cast<char>('a' + w)));
  }
  std::atomic<int> failures{0};
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        const std::string mine(10000 + w, static_cast<char>('a' + w));
        for (int i = 0; i < kRounds; ++i) {
          if (!WriteRuntime(target, mine, 0644)) ++failures;
        }
      });
    }
    // A reader alongside sees only whole files.
    writers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::string now = testutil::ReadFile(target);
        if (!now.empty() && !candidates.contains(now)) ++failures;
      }
    });
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(candidates.contains(testutil::ReadFile(target)));
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace lumbra::atomicfile
