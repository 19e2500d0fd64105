#include "datadir/target.h"

#include <gtest/gtest.h>

#include "datadir/test_util.h"

namespace lumbra::datadir {
namespace {

namespace fs = std::filesystem;

using dirtest::Put;

class CheckMoveTargetTest : public dirtest::World {};

TEST_F(CheckMoveTargetTest, RefusesTheFolderInUseItsInsideAndFullFolders) {
  const fs::path current = root_ / "data";
  Put(current / "settings.json", "{}");
  fs::create_directories(root_ / "empty");
  Put(root_ / "leftovers/.DS_Store", "x");
  Put(root_ / "leftovers/location.json", "{}");
  Put(root_ / "leftovers/api.json", "{}");
  Put(root_ / "leftovers/api-tmp/a", "x");
  Put(root_ / "with-db/kov.db", "db");
  Put(root_ / "with-file/notes.txt", "x");
  // Links that lead into the folder in use.
  fs::create_symlink(current, root_ / "data-link");
  fs::create_symlink(root_, root_ / "root-link");

  struct Case {
    std::string target;
    std::string want;  // "" = accepted
  };
  const std::string c = current.string();
  const Case kCases[] = {
      {c, "that is the folder in use"},
      {c + "/", "that is the folder in use"},
      {c + "/../data/.", "that is the folder in use"},
      {c + "/sub", "the new folder cannot be inside the current one"},
      {c + "/sub/deeper", "the new folder cannot be inside the current one"},
      {(root_ / "data-2").string(), ""},  // a sibling with a shared prefix
      {(root_ / "not-made-yet").string(), ""},
      {(root_ / "empty").string(), ""},
      {(root_ / "leftovers").string(), ""},
      {(root_ / "with-db").string(),
       (root_ / "with-db").string() + " is not empty"},
      {(root_ / "with-file/").string(),
       (root_ / "with-file").string() + " is not empty"},
      {root_.string(), root_.string() + " is not empty"},  // holds the current
      {(root_ / "data-link").string(), "that is the folder in use"},
      {(root_ / "root-link/data/").string(), "that is the folder in use"},
      {(root_ / "data-link/new").string(),
       "the new folder cannot be inside the current one"},
      {(root_ / "root-link/data/new/deeper").string(),
       "the new folder cannot be inside the current one"},
      {(root_ / "root-link/data-2").string(), ""},
  };
  for (const auto& k : kCases) {
    auto r = CheckMoveTarget(c, k.target);
    if (k.want.empty()) {
      EXPECT_TRUE(r.has_value()) << k.target << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r.has_value()) << k.target;
      EXPECT_EQ(r.error().Message(), k.want) << k.target;
    }
  }
  // The folder in use named through a link.
  auto through = CheckMoveTarget((root_ / "data-link").string(), c + "/new");
  ASSERT_FALSE(through.has_value());
  EXPECT_EQ(through.error().Message(),
            "the new folder cannot be inside the current one");
}

}  // namespace
}  // namespace lumbra::datadir
