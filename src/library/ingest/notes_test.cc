#include "library/ingest/notes.h"
#include "library/ingest/notes_internal.h"

#include <gtest/gtest.h>

#include "core/id.h"
#include "core/utf8.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/library_internal.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;

TEST(NoteTextTest, TitleLines) {
  struct Case {
    std::string in, want;
  };
  const Case kCases[] = {
      {"  Hello\n\n  world ##", "Hello world"},
      {"**Bold** title__", "Bold** title"},
      {"` code ` ", "code"},
      {"# Heading #", "# Heading"},
      {"## Plan ##\n", "## Plan"},
      {"Trip #2 ###  \t ", "Trip #2"},
      {"__Draft__ # \n\n", "Draft"},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(NoteTitleLine(c.in), c.want) << c.in;
  std::string hundred(100, 'a');
  std::string line = NoteTitleLine(hundred);
  EXPECT_EQ(line, std::string(80, 'a') + "…");
  EXPECT_EQ(NoteFileName(line), std::string(60, 'a') + ".md");
}

TEST(NoteTextTest, FileNames) {
  struct Case {
    std::string in, want;
  };
  const Case kCases[] = {
      {"Plan: week 1 / notes", "Plan- week 1 notes.md"},
      {"", "Note.md"},
      {"...hidden", "hidden.md"},
      {". spaced", "spaced.md"},
      {"a<b>c|d*?\"e", "a b c d e.md"},
      {"tab\there\x01", "tab here.md"},
      {"中文标题", "中文标题.md"},
      {"///", "Note.md"},
  };
  for (const Case& c : kCases) EXPECT_EQ(NoteFileName(c.in), c.want) << c.in;
}

class NotesTest : public libtest::IngestTest {
 protected:
  NotesTest() { std::filesystem::create_directories(tmp_.Join("tmp")); }
  // Temporary files of the notes go here, so that their removal shows.
  testutil::ScopedEnv tmpdir_{"TMPDIR", tmp_.Join("tmp")};
};

TEST_F(NotesTest, NotesGetFreeNamesAndMarkdown) {
  struct Case {
    NoteOptions note;
    std::string name, file, markdown;
  };
  const Case kCases[] = {
      {{"", "", {}}, "Untitled", "Untitled.md", "# Untitled\n\n"},
      {{"  ", "   \n ", {}}, "Untitled 2", "Untitled 2.md", "# Untitled 2\n\n"},
      {{"", "  body text \n", {}},
       "Untitled 3",
       "Untitled 3.md",
       "# Untitled 3\n\nbody text\n"},
      {{"Plan: week 1 / notes", "x", {}},
       "Plan: week 1 / notes",
       "Plan- week 1 notes.md",
       "# Plan: week 1 / notes\n\nx\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto made = NewNote(L(), libtest::kIngestCtx, c.note);
    ASSERT_TRUE(made) << made.error().Message();
    EXPECT_EQ(made->Name, c.name);
    EXPECT_EQ(made->FileName, c.file);
    EXPECT_EQ(made->Kind, "text");
    EXPECT_EQ(made->SourceApp, "Lumbra");
    EXPECT_EQ(testutil::ReadFile(L().FilePath(*made)), c.markdown);
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.Join("tmp")))
      << "the temporary folders are gone";
}

TEST_F(NotesTest, NotesGoIntoTheirFoldersAndFailuresLeaveNothing) {
  auto folder = internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "INSERT INTO folders (id, name, auto_tags, created_at, updated_at) "
      "VALUES ('F1', 'Ideas', '[]', 1, 1)");
  ASSERT_TRUE(folder) << folder.error().Message();
  auto made = NewNote(L(), libtest::kIngestCtx,
                      {"Plan", "  - first\n  - second\n", {"F1"}});
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(Count("SELECT count(*) FROM item_folders WHERE folder_id = 'F1' "
                  "AND item_id = ?",
                  {sqlitedb::Value(made->ID)}),
            1);
  EXPECT_EQ(testutil::ReadFile(L().FilePath(*made)),
            "# Plan\n\n- first\n  - second\n");

  {
    // No temporary folder to write in: an error, not an exception.
    testutil::ScopedEnv gone{"TMPDIR", tmp_.Join("no-such-folder")};
    auto r = NewNote(L(), libtest::kIngestCtx, {"Lost", "text", {}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find("temporary folder"), std::string::npos)
        << r.error().Message();
  }

  // A failing ingest returns its error and leaves no temporary folder.
  ASSERT_TRUE(L().Close());
  auto failed = NewNote(L(), libtest::kIngestCtx, {"Late", "text", {}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.Join("tmp")));
}

TEST_F(NotesTest, FreeNamesCountOnlyTextItemsOutOfTheTrash) {
  L();
  auto add = [&](const std::string& name, const std::string& kind,
                 bool trashed) {
    auto r = internal::Writer(L()).Exec(
        libtest::kIngestCtx,
        "INSERT INTO items (id, kind, name, storage, added_at, updated_at, "
        "deleted_at) "
        "VALUES (?, ?, ?, 'managed', 1, 1, ?)",
        {sqlitedb::Value(core::NewID()), sqlitedb::Value(kind),
         sqlitedb::Value(name),
         trashed ? sqlitedb::Value(5) : sqlitedb::Value(nullptr)});
    ASSERT_TRUE(r) << r.error().Message();
  };
  add("50% off", "text", false);
  add("50% off 2", "text", false);
  add("50% off 3", "text", true);
  add("50% off 4", "image", false);
  add("50X off 9", "text", false);
  EXPECT_EQ(freeTextName(L(), libtest::kIngestCtx, "50% off"), "50% off 3");
  EXPECT_EQ(freeTextName(L(), libtest::kIngestCtx, "a_b"), "a_b");
}

TEST_F(NotesTest, AttachmentsTakeOnlyPlainNames) {
  auto made = NewNote(L(), libtest::kIngestCtx, {"Note", "", {}});
  ASSERT_TRUE(made);
  std::string dir = L().ItemDir(made->ID) + "/attachments";
  for (std::string bad : {"../x", "a/b", "", ".", ".."}) {
    auto r = WriteAttachment(L(), made->ID, bad, "data");
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest)) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_FALSE(std::filesystem::exists(L().ItemDir(made->ID) + "/x"));

  auto wrote = WriteAttachment(L(), made->ID, "page.html", "<p>hi</p>");
  ASSERT_TRUE(wrote) << wrote.error().Message();
  EXPECT_EQ(testutil::ReadFile(dir + "/page.html"), "<p>hi</p>");
  EXPECT_EQ(testutil::ModeOf(dir), 0755);
  ASSERT_TRUE(WriteAttachment(L(), made->ID, "page.html", "<p>again</p>"));
  EXPECT_EQ(testutil::ReadFile(dir + "/page.html"), "<p>again</p>");

  // An attachments folder that leads out of the library is not written through.
  auto other = NewNote(L(), libtest::kIngestCtx, {"Other", "", {}});
  ASSERT_TRUE(other);
  std::filesystem::create_symlink(src_,
                                  L().ItemDir(other->ID) + "/attachments");
  auto outside = WriteAttachment(L(), other->ID, "x.txt", "data");
  ASSERT_FALSE(outside);
  EXPECT_FALSE(std::filesystem::exists(src_ + "/x.txt"));

  auto missing =
      WriteAttachment(L(), "01HZZZZZZZZZZZZZZZZZZZZZZZ", "a.txt", "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
}

}  // namespace
}  // namespace lumbra::library
