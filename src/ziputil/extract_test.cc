#include "ziputil/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "atomicfile/errors.h"
#include "testutil/testutil.h"
#include "ziputil/errors.h"

namespace lumbra::ziputil {
namespace {

namespace fs = std::filesystem;

// One entry of a test archive. A name ending in "/" makes a folder entry.
struct Entry {
  std::string name;
  std::string data;
  uint32_t unix_mode = S_IFREG | 0644;
  int32_t method = ZIP_CM_DEFLATE;
};

// Writes an archive with libzip, entries in the given order.
void BuildZip(const std::string& path, const std::vector<Entry>& entries) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(za, nullptr) << "zip_open " << code;
  for (const auto& e : entries) {
    zip_int64_t index;
    if (e.name.ends_with('/')) {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* src =
          zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      ASSERT_NE(src, nullptr);
      index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
      if (index < 0) zip_source_free(src);
      ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(za);
      ASSERT_EQ(zip_set_file_compression(za, index, e.method, 0), 0);
    }
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(za);
    ASSERT_EQ(zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX,
                                               e.unix_mode << 16),
              0);
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

// Overwrites the 4-byte field at the given offsets of every local header and
// central directory record, to make archives that lie about their entries.
void PatchHeaders(const std::string& path, size_t local_offset,
                  size_t central_offset, uint32_t value) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)),
                    std::istreambuf_iterator<char>());
  auto patch = [&](std::string_view magic, size_t offset) {
    for (size_t at = bytes.find(magic); at != std::string::npos;
         at = bytes.find(magic, at + 4)) {
      std::memcpy(bytes.data() + at + offset, &value, 4);  // little-endian
    }
  };
  patch(std::string_view("PK\3\4", 4), local_offset);
  patch(std::string_view("PK\1\2", 4), central_offset);
  f.seekp(0);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
void PatchUncompressedSize(const std::string& path, uint32_t size) {
  PatchHeaders(path, 22, 24, size);
}
void PatchStoredSize(const std::string& path, uint32_t size) {
  PatchHeaders(path, 18, 20, size);  // compressed size
  PatchHeaders(path, 22, 24, size);
}
void PatchCRC(const std::string& path, uint32_t crc) {
  PatchHeaders(path, 14, 16, crc);
}

class ExtractTest : public ::testing::Test {
 protected:
  // Every path under out_ (relative), with the content of files, and what
  // else appeared in the test folder beside the archive and out_.
  std::map<std::string, std::string> Written() const {
    std::map<std::string, std::string> got;
    if (fs::exists(out_)) {
      for (const auto& e : fs::recursive_directory_iterator(out_)) {
        std::string rel = fs::relative(e.path(), out_).string();
        if (e.is_symlink()) {
          got[rel] = "<link>";
        } else if (e.is_directory()) {
          got[rel + "/"] = "";
        } else {
          got[rel] = testutil::ReadFile(e.path());
        }
      }
    }
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != "test.zip" && name != "out") got["../" + name] = "<outside>";
    }
    return got;
  }

  static mode_t Mode(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  testutil::TempDir tmp_;
  const std::string dir_ = tmp_.Path();
  const std::string zip_ = dir_ + "/test.zip";
  const std::string out_ = dir_ + "/out";
};

TEST_F(ExtractTest, UnpacksFilesAndFolders) {
  std::string big;
  for (int i = 0; i < 300000; ++i)
    big.push_back(static_cast<char>(i * 31 % 251));
  const std::vector<Entry> entries = {
      {"a.txt", "hello"},
      {"docs/", ""},
      {"docs/readme.md", "# read me"},
      {"bin/tool", "#!/bin/sh\necho hi\n", S_IFREG | 0755},
      {"deep/er/still/file.bin", big},
      {"stored.txt", "kept as is", S_IFREG | 0644, ZIP_CM_STORE},
      {"a/../b", "lands at b"},
      {"empty", ""},
      {"__MACOSX/", ""},
      {"__MACOSX/._a.txt", "finder junk"},
      {"no-type", "mode without a file type", 0644},
  };
  struct Case {
    bool keep_exec;
    mode_t tool_mode;
  };
  for (const auto& c : {Case{true, 0755}, Case{false, 0644}}) {
    SCOPED_TRACE(c.keep_exec);
    fs::remove_all(out_);
    BuildZip(zip_, entries);
    auto r = Extract(zip_, out_, 0, 0, c.keep_exec);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    const std::map<std::string, std::string> want = {
        {"a.txt", "hello"},
        {"docs/", ""},
        {"docs/readme.md", "# read me"},
        {"bin/", ""},
        {"bin/tool", "#!/bin/sh\necho hi\n"},
        {"deep/", ""},
        {"deep/er/", ""},
        {"deep/er/still/", ""},
        {"deep/er/still/file.bin", big},
        {"stored.txt", "kept as is"},
        {"b", "lands at b"},
        {"empty", ""},
        {"no-type", "mode without a file type"},
    };
    EXPECT_EQ(Written(), want);
    EXPECT_EQ(Mode(out_ + "/bin/tool"), c.tool_mode);
    EXPECT_EQ(Mode(out_ + "/a.txt"), 0644u);
  }
}

// The target folder as callers may name it: relative to the current folder,
// the current folder itself, or with a trailing slash; and byte limits up to
// the largest there is.
TEST_F(ExtractTest, UnpacksIntoAnyFolderNameAndUnderAnyLimit) {
  BuildZip(zip_, {{"top.txt", "top"}, {"sub/in.txt", "in"}});
  struct Case {
    const char* folder;  // relative to the test folder
    int64_t byte_limit;
  };
  const Case kCases[] = {
      {"out", 0}, {"out/", 0},        {".", 0},
      {"", 0},    {"out", INT64_MAX}, {"out", INT64_MAX - 1},
  };
  const std::string cwd = fs::current_path().string();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.byte_limit));
    const std::string work = dir_ + "/work";
    fs::remove_all(work);
    fs::create_directory(work);
    ASSERT_EQ(::chdir(work.c_str()), 0);
    auto r = Extract(zip_, c.folder, c.byte_limit, 0, false);
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    const std::string at = work + "/" + c.folder + "/";
    EXPECT_EQ(testutil::ReadFile(at + "top.txt"), "top");
    EXPECT_EQ(testutil::ReadFile(at + "sub/in.txt"), "in");
  }
}

TEST_F(ExtractTest, SkipPredicatePassesEntriesOver) {
  BuildZip(zip_, {{"keep.txt", "k"}, {"drop.log", "d"}, {"sub/drop.log", "d"}});
  auto r = Extract(zip_, out_, 0, 0, false, [](std::string_view name) {
    return name.ends_with(".log");
  });
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(Written(), (std::map<std::string, std::string>{{"keep.txt", "k"}}));
}

TEST_F(ExtractTest, RefusesUnsafeOrOversizedArchives) {
  std::vector<Entry> many(5, Entry{"", "x", S_IFREG | 0644, ZIP_CM_STORE});
  for (size_t i = 0; i < many.size(); ++i)
    many[i].name = "f" + std::to_string(i);
  std::vector<Entry> too_many(20001,
                              Entry{"", "", S_IFREG | 0644, ZIP_CM_STORE});
  for (size_t i = 0; i < too_many.size(); ++i) {
    too_many[i].name = "f" + std::to_string(i);
  }

  struct Case {
    const char* what;
    std::vector<Entry> entries;
    int64_t byte_limit;
    int64_t entry_limit;
    const core::Error* kind;
    std::string want_message;  // after "ziputil: the zip cannot be unpacked: "
    std::map<std::string, std::string> want_written;
  };
  const Case kCases[] = {
      {"parent escape",
       {{"../evil", "x"}},
       0,
       0,
       &ErrOutside,
       "an entry's path leaves the folder: \"../evil\"",
       {}},
      {"deeper escape",
       {{"a/../../evil", "x"}},
       0,
       0,
       &ErrOutside,
       "an entry's path leaves the folder: \"a/../../evil\"",
       {}},
      {"absolute path",
       {{"/etc/x", "x"}},
       0,
       0,
       &ErrOutside,
       "an entry's path leaves the folder: \"/etc/x\"",
       {}},
      {"backslash",
       {{"a\\b", "x"}},
       0,
       0,
       &ErrOutside,
       "an entry's path leaves the folder: \"a\\\\b\"",
       {}},
      {"escape after a good entry",
       {{"ok.txt", "fine"}, {"../evil", "x"}},
       0,
       0,
       &ErrOutside,
       "an entry's path leaves the folder: \"../evil\"",
       {{"ok.txt", "fine"}}},
      {"symbolic link",
       {{"link", "/etc/passwd", S_IFLNK | 0777}},
       0,
       0,
       &ErrNotFileOrFolder,
       "an entry is neither a file nor a folder: \"link\"",
       {}},
      {"named pipe",
       {{"pipe", "", S_IFIFO | 0644}},
       0,
       0,
       &ErrNotFileOrFolder,
       "an entry is neither a file nor a folder: \"pipe\"",
       {}},
      {"declared size over the limit",
       {{"big", std::string(11, 'b')}},
       10,
       0,
       &ErrUnpacksTooLarge,
       "the zip unpacks too large: \"big\" says 11 bytes",
       {}},
      {"second entry over what is left",
       {{"one", std::string(6, '1')}, {"two", std::string(6, '2')}},
       10,
       0,
       &ErrUnpacksTooLarge,
       "the zip unpacks too large: \"two\" says 6 bytes",
       {{"one", "111111"}}},
      {"more entries than the limit",
       many,
       0,
       4,
       &ErrTooManyEntries,
       "the zip has too many entries (5, at most 4)",
       {}},
      {"more entries than the default limit",
       too_many,
       0,
       0,
       &ErrTooManyEntries,
       "the zip has too many entries (20001, at most 20000)",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    BuildZip(zip_, c.entries);
    auto r = Extract(zip_, out_, c.byte_limit, c.entry_limit, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(core::Is(r.error(), ErrUnpack));
    EXPECT_TRUE(core::Is(r.error(), *c.kind));
    EXPECT_EQ(r.error().Message(),
              "ziputil: the zip cannot be unpacked: " + c.want_message);
    EXPECT_EQ(Written(), c.want_written);
  }
}

TEST_F(ExtractTest, ChecksActualSizesAndCRCs) {
  const std::string data(1000, 'x');
  struct Case {
    const char* what;
    int32_t method;
    std::function<void(const std::string&)> corrupt;
    int64_t byte_limit;
    const core::Error* kind;  // nullptr: only ErrUnpack
    std::string want_message;
    size_t want_on_disk;
  };
  const Case kCases[] = {
      {"longer than declared and than the allowance", ZIP_CM_DEFLATE,
       [](const std::string& p) { PatchUncompressedSize(p, 5); }, 10,
       &ErrUnpacksTooLarge, "the zip unpacks too large: more than 10 bytes",
       11},
      {"longer than declared", ZIP_CM_DEFLATE,
       [](const std::string& p) { PatchUncompressedSize(p, 5); }, 0, nullptr,
       "\"a.txt\": the entry holds 1000 bytes but declares 5", 1000},
      {"shorter than declared", ZIP_CM_DEFLATE,
       [](const std::string& p) { PatchUncompressedSize(p, 1500); }, 0, nullptr,
       "\"a.txt\": the entry holds 1000 bytes but declares 1500", 1000},
      {"wrong CRC", ZIP_CM_STORE,
       [](const std::string& p) { PatchCRC(p, 0x12345678); }, 0, nullptr,
       "\"a.txt\": CRC error", 1000},
      {"stored entry cut short by its header", ZIP_CM_STORE,
       [](const std::string& p) { PatchStoredSize(p, 500); }, 0, nullptr,
       "\"a.txt\": CRC error", 500},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    BuildZip(zip_, {{"a.txt", data, S_IFREG | 0644, c.method}});
    c.corrupt(zip_);
    auto r = Extract(zip_, out_, c.byte_limit, 0, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(core::Is(r.error(), ErrUnpack));
    if (c.kind != nullptr) {
      EXPECT_TRUE(core::Is(r.error(), *c.kind));
    }
    EXPECT_EQ(r.error().Message(),
              "ziputil: the zip cannot be unpacked: " + c.want_message);
    // Entries written before a failure stay; never more than allowance + 1.
    EXPECT_EQ(fs::file_size(out_ + "/a.txt"), c.want_on_disk);
  }
}

TEST_F(ExtractTest, FailuresOfTheFileSystemAndTheArchive) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string want_message;
    int want_errno;  // 0: no system failure expected
  };
  const Case kCases[] = {
      {"missing archive", [&] { fs::remove(zip_); },
       "open " + zip_ + ": No such file or directory", ENOENT},
      {"not a zip",
       [&] { std::ofstream(zip_) << "this is plain text, not an archive"; },
       zip_ + ": Not a zip archive", 0},
      {"one name twice",
       [&] {
         BuildZip(zip_, {{"a.txt", "1"}, {"b/../a.txt", "2"}});
       },
       "open " + out_ + "/a.txt: File exists", EEXIST},
      {"a file where a folder is wanted",
       [&] {
         BuildZip(zip_, {{"a", "file"}, {"a/b", "x"}});
       },
       "mkdir " + out_ + "/a: Not a directory", ENOTDIR},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    fs::remove(zip_);
    c.prepare();
    auto r = Extract(zip_, out_, 0, 0, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(core::Is(r.error(), ErrUnpack));
    EXPECT_EQ(r.error().Message(),
              "ziputil: the zip cannot be unpacked: " + c.want_message);
    const auto* failure = r.error().As<atomicfile::PathFailure>();
    EXPECT_EQ(failure ? failure->code : 0, c.want_errno);
  }
}

}  // namespace
}  // namespace lumbra::ziputil
