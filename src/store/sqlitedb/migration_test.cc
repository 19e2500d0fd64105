#include "store/sqlitedb/migration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/sqlitedb/test_util.h"

namespace lumbra::store::sqlitedb {
namespace {

TEST(SplitSQLTest, Statements) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"two statements, comments and blank lines dropped",
       "-- header\n\nCREATE TABLE a (x);\n  -- between\nCREATE TABLE b (y);\n",
       {"CREATE TABLE a (x);", "CREATE TABLE b (y);"}},
      {"comment line inside a statement dropped, indentation kept",
       "CREATE TABLE t (\n  a INTEGER,\n  -- the name\n  b TEXT\n);",
       {"CREATE TABLE t (\n  a INTEGER,\n  b TEXT\n);"}},
      {"trigger body runs to a line reading end;",
       "CREATE TRIGGER tr AFTER INSERT ON t\nBEGIN\n  UPDATE a SET n = n + 1;\n"
       "  DELETE FROM b;\nend;\nSELECT 1;",
       {"CREATE TRIGGER tr AFTER INSERT ON t\nBEGIN\n  UPDATE a SET n = n + "
        "1;\n"
        "  DELETE FROM b;\nend;",
        "SELECT 1;"}},
      {"lower-case create trigger is a trigger",
       "  create trigger tr after delete on t begin\n  delete from u;\n  END;  "
       "\n",
       {"  create trigger tr after delete on t begin\n  delete from u;\n  END; "
        " "}},
      {"CREATE TEMP TRIGGER ends at the first line ending in ;",
       "CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN\n  DELETE FROM u;\nEND;",
       {"CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN\n  DELETE FROM u;",
        "END;"}},
      {"a ; followed by a comment does not end the statement",
       "INSERT INTO a VALUES (1); -- first\nINSERT INTO a VALUES (2);\nSELECT "
       "3;",
       {"INSERT INTO a VALUES (1); -- first\nINSERT INTO a VALUES (2);",
        "SELECT 3;"}},
      {"lines left at the end form a statement",
       "CREATE TABLE a (x);\nCREATE INDEX i ON a (x)",
       {"CREATE TABLE a (x);", "CREATE INDEX i ON a (x)"}},
      {"comments only", "-- nothing\n   \n-- here\n", {}},
      {"empty", "", {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SplitSQL(c.text), c.want) << c.name;
  }
}

TEST(LoadMigrationsTest, NamesAndNumbers) {
  struct Case {
    const char* name;
    std::vector<EmbeddedFile> files;
    std::vector<int64_t> want_versions;  // when it loads
    std::string want_error;              // otherwise
  };
  const Case kCases[] = {
      {"ordered by number, leading zeros allowed",
       {{"m/002_b.sql", "SELECT 2;"},
        {"m/1_a.sql", "SELECT 1;"},
        {"m/0003_c.sql", ""}},
       {1, 2, 3},
       ""},
      {"a gap",
       {{"m/1_a.sql", ""}, {"m/3_c.sql", ""}},
       {},
       "sqlitedb: migration 2 is missing"},
      {"a repeat",
       {{"m/1_a.sql", ""}, {"m/01_b.sql", ""}},
       {},
       "sqlitedb: migration 2 is missing"},
      {"not starting at 1",
       {{"m/2_b.sql", ""}},
       {},
       "sqlitedb: migration 1 is missing"},
      {"no number",
       {{"m/1_a.sql", ""}, {"m/init.sql", ""}},
       {},
       "sqlitedb: bad migration file name init.sql"},
      {"no underscore",
       {{"m/1.sql", ""}},
       {},
       "sqlitedb: bad migration file name 1.sql"},
      {"not .sql",
       {{"m/1_a.txt", ""}},
       {},
       "sqlitedb: bad migration file name 1_a.txt"},
      {"letters in the number",
       {{"m/1a_x.sql", ""}},
       {},
       "sqlitedb: bad migration file name 1a_x.sql"},
      {"a sub-folder",
       {{"m/1_a.sql", ""}, {"m/old/1_a.sql", ""}},
       {},
       "sqlitedb: bad migration file name old"},
  };
  for (const auto& c : kCases) {
    FileTree tree(c.files);
    auto got = LoadMigrations(tree, "m");
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
      std::vector<int64_t> versions;
      for (const auto& m : *got) versions.push_back(m.Version);
      EXPECT_EQ(versions, c.want_versions) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().Message(), c.want_error) << c.name;
    }
  }
}

TEST(LoadMigrationsTest, MissingFolderIsNotFound) {
  const EmbeddedFile files[] = {{"other/1_a.sql", ""}};
  auto got = LoadMigrations(FileTree(files), "migrations");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(core::Is(got.error(), core::ErrNotFound))
      << got.error().Message();
}

TEST(LoadMigrationsTest, FilesCompiledIntoTheProgram) {
  FileTree tree(TestMigrationFiles());
  auto names = tree.ReadDir("migrations");
  ASSERT_TRUE(names.has_value()) << names.error().Message();
  EXPECT_EQ(*names, (std::vector<std::string>{"001_people.sql", "002_pets.sql",
                                              "003_empty.sql"}));
  EXPECT_EQ(*tree.ReadDir(""), std::vector<std::string>{"migrations"});

  auto got = LoadMigrations(tree, "migrations");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].Statements.size(), 3u);
  EXPECT_TRUE(
      (*got)[0].Statements[2].starts_with("CREATE TRIGGER people_renamed"));
  EXPECT_TRUE((*got)[0].Statements[2].ends_with("\nEND;"));
  EXPECT_EQ((*got)[1].Statements.size(), 2u);
  EXPECT_TRUE((*got)[2].Statements.empty());

  // The compiled bytes are the file's bytes.
  EXPECT_EQ(*tree.ReadFile("migrations/002_pets.sql"),
            dbtest::ReadFile(std::string(LUMBRA_TESTDATA) +
                             "/migrations/002_pets.sql"));
  EXPECT_TRUE(
      core::Is(tree.ReadFile("migrations/9_x.sql").error(), core::ErrNotFound));
}

}  // namespace
}  // namespace lumbra::store::sqlitedb
