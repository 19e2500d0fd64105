#include "library/library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "library/library_internal.h"
#include "library/read.h"
#include "library/model/schema.h"
#include "library/testing_test.h"
#include "library/lock_internal.h"
#include "library/model/setlist_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;
using libtest::Exists;
using libtest::ReadAll;
using libtest::TempDir;
using libtest::WriteAll;

const core::Context kCtx = core::Context::Background();

int64_t pragma(sqlitedb::Conn& conn, const std::string& sql) {
  auto rows = conn.Query(kCtx, sql);
  EXPECT_TRUE(rows) << rows.error().Message();
  if (!rows || rows->rows.empty()) return -1;
  return sqlitedb::AsInt(rows->rows[0][0]);
}

std::string pragmaText(sqlitedb::Conn& conn, const std::string& sql) {
  auto rows = conn.Query(kCtx, sql);
  if (!rows || rows->rows.empty()) return "";
  return sqlitedb::AsString(rows->rows[0][0]);
}

std::shared_ptr<Library> mustCreate(const std::string& dir,
                                    const std::string& name,
                                    const Options& options = {}) {
  auto lib = Create(kCtx, dir, name, options);
  EXPECT_TRUE(lib) << lib.error().Message();
  return lib ? *lib : nullptr;
}

TEST(CreateTest, MakesTheFolder) {
  TempDir tmp;
  std::string dir = tmp.Path("Trip.lumbralib");
  Options options;
  options.app_version = "1.2.3";
  options.now = [] {
    return core::Time(std::chrono::microseconds(1714557600123456));
  };
  auto lib = mustCreate(dir, "Trip", options);
  ASSERT_TRUE(lib);

  // The metadata file: the keys in their order, creation time in UTC cut to
  // whole milliseconds, indented by two spaces with a final line feed.
  std::string text = ReadAll(dir + "/kov-library.json");
  auto json = core::ParseJSON(text);
  ASSERT_TRUE(json);
  std::vector<std::string> keys;
  for (auto it = json->begin(); it != json->end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "id", "name", "createdAt",
                                            "appVersion", "storage"}));
  EXPECT_EQ((*json)["schema"], 1);
  EXPECT_EQ((*json)["name"], "Trip");
  EXPECT_EQ((*json)["createdAt"], "2024-05-01T10:00:00.123Z");
  EXPECT_EQ((*json)["appVersion"], "1.2.3");
  EXPECT_EQ((*json)["storage"], "managed");
  EXPECT_EQ((*json)["id"].get<std::string>().size(), 26u);
  EXPECT_EQ(text, core::EncodeJSONFile(*json));
  EXPECT_EQ(lib->ID(), (*json)["id"].get<std::string>());
  EXPECT_EQ(lib->Dir(), dir);

  // The folders, the database at the last migration in WAL mode, the lock.
  for (const char* sub : {"items", "thumbs", "backup"}) {
    EXPECT_TRUE(fs::is_directory(dir + "/" + sub)) << sub;
  }
  EXPECT_EQ(pragma(internal::Writer(*lib), "PRAGMA user_version"),
            kSchemaVersion);
  EXPECT_EQ(pragmaText(internal::Writer(*lib), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(ReadAll(dir + "/.lock"), std::to_string(::getpid()));

  // Two read-only connections: the interface's and background work's.
  sqlitedb::Conn& reader = internal::Reader(*lib, kCtx);
  sqlitedb::Conn& back = internal::Reader(*lib, Background(kCtx));
  EXPECT_NE(&reader, &back);
  EXPECT_NE(&reader, &internal::Writer(*lib));
  EXPECT_TRUE(reader.ReadOnly());
  EXPECT_TRUE(back.ReadOnly());
  EXPECT_EQ(pragma(reader, "PRAGMA cache_size"), -32768);
  EXPECT_EQ(pragma(back, "PRAGMA cache_size"), -8192);
  EXPECT_FALSE(reader.Exec(kCtx, "CREATE TABLE x (a)"));

  ASSERT_TRUE(lib->Close());
  EXPECT_TRUE(lib->Close());  // harmless
  // Released: the file is there and empty, and the lock can be taken again.
  EXPECT_TRUE(Exists(dir + "/.lock"));
  EXPECT_EQ(ReadAll(dir + "/.lock"), "");
  auto again = acquireLock(dir, "Trip");
  EXPECT_TRUE(again) << again.error().Message();
}

TEST(CreateTest, Refusals) {
  TempDir tmp;
  fs::create_directory(tmp.Path("Full.lumbralib"));
  WriteAll(tmp.Path("Full.lumbralib/note.txt"), "x");
  fs::create_directory(tmp.Path("Empty.lumbralib"));
  struct Case {
    std::string dir;
    std::string name;
    const core::Error* want;  // nullptr: success
    std::string text;
  };
  const Case kCases[] = {
      {tmp.Path("Plain"), "Plain", &core::ErrInvalidRequest,
       "library: " + tmp.Path("Plain") +
           ": a library's folder ends in .lumbralib: invalid request"},
      {tmp.Path("Blank.lumbralib"), " \n\x01 ", &core::ErrInvalidRequest,
       "library: empty name: invalid request"},
      {tmp.Path("Full.lumbralib"), "Full", &core::ErrAlreadyExists,
       "library: " + tmp.Path("Full.lumbralib") + ": already exists"},
      {tmp.Path("Empty.lumbralib"), "Empty", nullptr, ""},
      {tmp.Path("a/b/New.lumbralib"), "New", nullptr, ""},
  };
  for (const auto& c : kCases) {
    auto lib = Create(kCtx, c.dir, c.name, {});
    if (c.want == nullptr) {
      EXPECT_TRUE(lib) << c.dir << ": " << lib.error().Message();
      continue;
    }
    ASSERT_FALSE(lib) << c.dir;
    EXPECT_TRUE(core::Is(lib.error(), *c.want)) << lib.error().Message();
    EXPECT_EQ(lib.error().Message(), c.text);
  }
  EXPECT_FALSE(Exists(tmp.Path("Blank.lumbralib")));
  EXPECT_FALSE(Exists(tmp.Path("Full.lumbralib/kov-library.json")));
}

TEST(ReadMetaTest, Cases) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nullopt: no metadata file
    const core::Error* want;          // nullptr: success
    std::string name;
    std::string storage;
  };
  const Case kCases[] = {
      {"no file", std::nullopt, &core::ErrNotFound, "", ""},
      {"empty file", "", &core::ErrInvalidRequest, "", ""},
      {"not an object", "[1]", &core::ErrInvalidRequest, "", ""},
      {"no id", R"({"schema":1,"name":"x"})", &core::ErrInvalidRequest, "", ""},
      {"name of the wrong type", R"({"id":"L","name":3})",
       &core::ErrInvalidRequest, "", ""},
      {"newer layout", R"({"schema":2,"id":"L","name":"x"})",
       &core::ErrNotSupported, "", ""},
      {"unknown storage", R"({"schema":1,"id":"L","name":"x","storage":"odd"})",
       nullptr, "x", "managed"},
      {"linked", R"({"schema":1,"id":"L","name":"x","storage":"linked"})",
       nullptr, "x", "linked"},
      {"name with a line break", R"({"id":"L","name":"Two\nLines "})", nullptr,
       "Two Lines", "managed"},
      {"keys in another case", R"({"ID":"L","Name":"x","extra":true})", nullptr,
       "x", "managed"},
  };
  for (const auto& c : kCases) {
    TempDir tmp;
    std::string dir = tmp.Path("L.lumbralib");
    fs::create_directory(dir);
    if (c.file) WriteAll(dir + "/kov-library.json", *c.file);
    auto meta = ReadMeta(dir);
    if (c.want == nullptr) {
      ASSERT_TRUE(meta) << c.what << ": " << meta.error().Message();
      EXPECT_EQ(meta->Name, c.name) << c.what;
      EXPECT_EQ(meta->Storage, c.storage) << c.what;
      continue;
    }
    ASSERT_FALSE(meta) << c.what;
    EXPECT_TRUE(core::Is(meta.error(), *c.want))
        << c.what << ": " << meta.error().Message();
    // Open refuses the same way, without taking the lock.
    auto lib = Open(kCtx, dir, {});
    ASSERT_FALSE(lib) << c.what;
    EXPECT_TRUE(core::Is(lib.error(), *c.want)) << c.what;
    EXPECT_FALSE(Exists(dir + "/.lock")) << c.what;
  }
  TempDir tmp;
  WriteAll(tmp.Path("kov-library.json"), "{}");
  EXPECT_EQ(
      ReadMeta(tmp.Path("none")).error().Message(),
      "library: " + tmp.Path("none") + " is not a Lumbra library: not found");
  EXPECT_EQ(
      ReadMeta(tmp.Path()).error().Message(),
      "library: " + tmp.Path() + ": bad kov-library.json: invalid request");
}

TEST(OpenTest, SecondProcessIsRefused) {
  TempDir tmp;
  std::string dir = tmp.Path("Trip.lumbralib");
  auto lib = mustCreate(dir, "Trip");
  ASSERT_TRUE(lib);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    auto other = Open(core::Context::Background(), dir, {});
    std::string report;
    if (other) {
      report = "opened";
    } else {
      report = std::string(core::Is(other.error(), core::ErrBusy) ? "busy "
                                                                  : "other ") +
               other.error().Message();
    }
    (void)::write(fds[1], report.data(), report.size());
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    report.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  std::string want =
      "busy library \"Trip\" is open in another Lumbra process (pid " +
      std::to_string(::getpid()) + "): close it there first (" + dir + ")";
  EXPECT_EQ(report, want);
  // Refused without touching the holder's lock file.
  EXPECT_EQ(ReadAll(dir + "/.lock"), std::to_string(::getpid()));
}

TEST(OpenTest, VersionIsStoredOnce) {
  TempDir tmp;
  std::string dir = tmp.Path("V.lumbralib");
  auto lib = mustCreate(dir, "V");
  ASSERT_TRUE(lib);
  ASSERT_TRUE(lib->Close());
  std::string meta_file = dir + "/kov-library.json";

  // An empty version never rewrites the file.
  ino_t before = libtest::Inode(meta_file);
  auto opened = Open(kCtx, dir, {});
  ASSERT_TRUE(opened);
  ASSERT_TRUE((*opened)->Close());
  EXPECT_EQ(libtest::Inode(meta_file), before);

  Options v2;
  v2.app_version = "2.0";
  opened = Open(kCtx, dir, v2);
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)->Meta().AppVersion, "2.0");
  ASSERT_TRUE((*opened)->Close());
  ino_t rewritten = libtest::Inode(meta_file);
  EXPECT_NE(rewritten, before);
  EXPECT_EQ((*ReadMeta(dir)).AppVersion, "2.0");

  opened = Open(kCtx, dir, v2);
  ASSERT_TRUE(opened);
  ASSERT_TRUE((*opened)->Close());
  EXPECT_EQ(libtest::Inode(meta_file), rewritten);
}

TEST(OpenTest, RepairsAnIdThatIsNoPathElement) {
  TempDir tmp;
  std::string dir = tmp.Path("Bad.lumbralib");
  fs::create_directory(dir);
  WriteAll(dir + "/kov-library.json",
           R"({"schema":1,"id":"a/b","name":"Bad"})");
  libtest::LogCapture log;
  auto lib = Open(kCtx, dir, {});
  ASSERT_TRUE(lib) << lib.error().Message();
  std::string id = (*lib)->ID();
  EXPECT_EQ(id.size(), 26u);
  EXPECT_EQ((*ReadMeta(dir)).ID, id);
  EXPECT_EQ(log.Count("library: " + dir +
                      ": id \"a/b\" is not one a library "
                      "may have: now " +
                      id),
            1);
}

TEST(OpenTest, SymbolicLinksInTheFolder) {
  TempDir tmp;
  std::string dir = tmp.Path("Links.lumbralib");
  auto lib = mustCreate(dir, "Links");
  ASSERT_TRUE(lib);
  ASSERT_TRUE(lib->Close());

  // thumbs as a link is moved aside, its target untouched, a new folder made.
  fs::create_directory(tmp.Path("elsewhere"));
  WriteAll(tmp.Path("elsewhere/keep"), "x");
  fs::remove(dir + "/thumbs");
  fs::create_directory_symlink(tmp.Path("elsewhere"), dir + "/thumbs");
  Options options;
  options.now = [] { return std::chrono::system_clock::now(); };
  auto opened = Open(kCtx, dir, options);
  ASSERT_TRUE(opened) << opened.error().Message();
  ASSERT_EQ((*opened)->MovedLinks().size(), 1u);
  const MovedLink& moved = (*opened)->MovedLinks()[0];
  EXPECT_EQ(moved.From, "thumbs");
  EXPECT_TRUE(moved.To.starts_with("thumbs.link-")) << moved.To;
  EXPECT_EQ(moved.To.size(), std::string("thumbs.link-20240501-120000").size());
  EXPECT_TRUE(fs::is_symlink(dir + "/" + moved.To));
  EXPECT_TRUE(fs::is_directory(dir + "/thumbs"));
  EXPECT_FALSE(fs::is_symlink(dir + "/thumbs"));
  EXPECT_EQ(ReadAll(tmp.Path("elsewhere/keep")), "x");
  ASSERT_TRUE((*opened)->Close());

  // items as a link fails the open and leaves the lock free.
  fs::rename(dir + "/items", tmp.Path("real-items"));
  fs::create_directory_symlink(tmp.Path("real-items"), dir + "/items");
  opened = Open(kCtx, dir, {});
  ASSERT_FALSE(opened);
  EXPECT_TRUE(core::Is(opened.error(), core::ErrInvalidRequest));
  EXPECT_EQ(opened.error().Message(),
            "library: " + dir +
                ": items is a symbolic link, which a library may not hold: "
                "invalid request");
  EXPECT_EQ(ReadAll(dir + "/.lock"), "");
  EXPECT_TRUE(acquireLock(dir, "Links"));
}

TEST(OpenTest, FailedDatabaseOpenReleasesTheLock) {
  TempDir tmp;
  std::string dir = tmp.Path("Broken.lumbralib");
  auto lib = mustCreate(dir, "Broken");
  ASSERT_TRUE(lib);
  ASSERT_TRUE(lib->Close());
  fs::remove(dir + "/kov.db-wal");
  fs::remove(dir + "/kov.db-shm");
  WriteAll(dir + "/kov.db", std::string(4096, 'x'));
  auto opened = Open(kCtx, dir, {});
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().Message().starts_with("library: "))
      << opened.error().Message();
  EXPECT_EQ(ReadAll(dir + "/.lock"), "");
  EXPECT_TRUE(acquireLock(dir, "Broken"));
}

TEST(MetaTest, ChangesWriteTheFileFirst) {
  TempDir tmp;
  std::string dir = tmp.Path("M.lumbralib");
  auto lib = mustCreate(dir, "M");
  ASSERT_TRUE(lib);

  ASSERT_TRUE(lib->SetName("  New\nName "));
  EXPECT_EQ(lib->Name(), "New Name");
  EXPECT_EQ((*ReadMeta(dir)).Name, "New Name");
  ASSERT_TRUE(lib->SetDefaultStorage("linked"));
  EXPECT_EQ((*ReadMeta(dir)).Storage, "linked");
  EXPECT_EQ(lib->Meta().Storage, "linked");

  auto empty = lib->SetName("\t");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "library: empty name: invalid request");
  auto odd = lib->SetDefaultStorage("cloud");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().Message(),
            "library: storage \"cloud\": invalid request");

  // A write that fails leaves memory as the file is.
  fs::remove(dir + "/kov-library.json");
  fs::create_directory(dir + "/kov-library.json");
  WriteAll(dir + "/kov-library.json/x", "");
  EXPECT_FALSE(lib->SetName("Other"));
  EXPECT_EQ(lib->Name(), "New Name");
  EXPECT_FALSE(lib->SetDefaultStorage("managed"));
  EXPECT_EQ(lib->Meta().Storage, "linked");

  // Once closed, the metadata is no longer this process's to write: another
  // may hold the lock by now.
  fs::remove_all(dir + "/kov-library.json");
  WriteAll(dir + "/kov-library.json", R"({"schema":1,"id":"L","name":"Kept"})");
  ASSERT_TRUE(lib->Close());
  for (auto r : {lib->SetName("Late"), lib->SetDefaultStorage("managed")}) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::Is(r.error(), core::ErrLibraryClosed))
        << r.error().Message();
  }
  EXPECT_EQ((*ReadMeta(dir)).Name, "Kept");
}

TEST(PathsTest, Rules) {
  TempDir tmp;
  std::string dir = tmp.Path("P.lumbralib");
  auto lib = mustCreate(dir, "P");
  ASSERT_TRUE(lib);
  const std::string placeholder = dir + "/items/.invalid/missing";

  EXPECT_EQ(lib->ItemDir("01HX"), dir + "/items/01HX");
  EXPECT_EQ(lib->ItemDir(".."), dir + "/items/.invalid");
  EXPECT_EQ(lib->ThumbBase("A"), dir + "/thumbs/00/A");
  EXPECT_EQ(lib->ThumbBase("01HXYZAB"), dir + "/thumbs/ab/01HXYZAB");
  EXPECT_EQ(lib->ThumbBase("a/b"), dir + "/thumbs/.invalid/missing");

  struct Case {
    const char* what;
    Item item;
    Trust trust;
    std::string want;
  };
  const Case kCases[] = {
      {"managed",
       {.ID = "01HX", .Storage = "managed", .RelPath = "a.jpg"},
       TrustGranted,
       dir + "/items/01HX/a.jpg"},
      {"managed in a sub-folder",
       {.ID = "01HX", .Storage = "managed", .RelPath = "s/../b.jpg"},
       TrustGranted,
       dir + "/items/01HX/b.jpg"},
      {"managed leaving its folder",
       {.ID = "01HX", .Storage = "managed", .RelPath = "../x"},
       TrustGranted,
       placeholder},
      {"managed absolute",
       {.ID = "01HX", .Storage = "managed", .RelPath = "/etc/passwd"},
       TrustGranted,
       placeholder},
      {"managed with an invalid id",
       {.ID = "..", .Storage = "managed", .RelPath = "a.jpg"},
       TrustGranted,
       placeholder},
      {"managed without a path",
       {.ID = "01HX", .Storage = "managed"},
       TrustGranted,
       placeholder},
      {"linked, trusted",
       {.ID = "01HX", .Storage = "linked", .AbsPath = "/photos/a.jpg"},
       TrustGranted,
       "/photos/a.jpg"},
      {"linked, not decided",
       {.ID = "01HX", .Storage = "linked", .AbsPath = "/photos/a.jpg"},
       TrustAsk,
       placeholder},
      {"linked, refused",
       {.ID = "01HX", .Storage = "linked", .AbsPath = "/photos/a.jpg"},
       TrustRefused,
       placeholder},
      {"linked, relative",
       {.ID = "01HX", .Storage = "linked", .AbsPath = "photos/a.jpg"},
       TrustGranted,
       placeholder},
  };
  for (const auto& c : kCases) {
    lib->SetTrust(c.trust);
    EXPECT_EQ(lib->FilePath(c.item), c.want) << c.what;
  }

  Item ready{.ID = "01HXYZAB", .ThumbState = "ready", .ThumbExt = "jpg"};
  EXPECT_EQ(lib->ThumbFile(ready), dir + "/thumbs/ab/01HXYZAB.jpg");
  Item pending = ready;
  pending.ThumbState = "pending";
  EXPECT_EQ(lib->ThumbFile(pending), "");
  Item no_ext = ready;
  no_ext.ThumbExt = "";
  EXPECT_EQ(lib->ThumbFile(no_ext), "");
  // An extension read from a database made elsewhere never leads out of
  // thumbs/.
  for (const char* ext : {"/../../x", "..", "jpg/..", "p g"}) {
    Item odd = ready;
    odd.ThumbExt = ext;
    EXPECT_EQ(lib->ThumbFile(odd), "") << ext;
  }
}

}  // namespace
}  // namespace lumbra::library
