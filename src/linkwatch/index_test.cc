#include "linkwatch/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "linkwatch/linked_item_test.h"

namespace lumbra::linkwatch {
namespace {

using testing::Linked;

class IndexTest : public ::testing::Test {
 protected:
  IndexTest() {
    idx_.Reset({Linked("A", "/p/a/1.jpg"), Linked("B", "/p/a/2.jpg", true),
                Linked("C", "/p/b/3.jpg"), Linked("D", "/p/a/sub/4.jpg"),
                Linked("E", "/media/u/D/5.jpg"), Linked("F", "/q/6.jpg", true)});
  }
  std::vector<std::string> Affected(std::set<std::string> paths,
                                    std::set<std::string> roots) {
    auto ids = idx_.Affected(paths, roots, "/media/u");
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  Index idx_;
};

TEST_F(IndexTest, AChangeConcernsItsFileItsFolderAndOneFolderBelow) {
  struct Case {
    std::string name;
    std::set<std::string> paths, roots;
    std::vector<std::string> ids;
  } cases[] = {
      {"a file itself", {"/p/a/1.jpg"}, {}, {"A"}},
      {"a folder: its files and those one below", {"/p/a"}, {}, {"A", "B", "D"}},
      {"two folders below is too far", {"/p"}, {}, {"A", "B", "C"}},
      {"a dirty root: everything inside", {}, {"/p"}, {"A", "B", "C", "D"}},
      {"a path that is also a dirty root counts once", {"/p/b"}, {"/p/b"}, {"C"}},
      {"the volumes folder: missing items and those on a disk",
       {"/media/u"}, {}, {"B", "E", "F"}},
      {"nothing", {}, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Affected(c.paths, c.roots), c.ids) << c.name;
}

TEST_F(IndexTest, FoldersCountPresentFilesAndGoWithTheirLast) {
  using Dirs = std::map<std::string, int>;
  EXPECT_EQ(idx_.Dirs(), (Dirs{{"/media/u/D", 1}, {"/p/a", 1}, {"/p/a/sub", 1}, {"/p/b", 1}}));
  idx_.Put(Linked("A", "/p/a/1.jpg", true));  // went missing
  idx_.Update({"C"}, {Linked("C", "/p/c/3.jpg")});  // moved
  idx_.Remove("E");
  idx_.Remove("nobody");
  EXPECT_EQ(idx_.Dirs(), (Dirs{{"/p/a/sub", 1}, {"/p/c", 1}}));
  // The missing ones are still found by their folder.
  EXPECT_EQ(Affected({"/p/a/2.jpg", "/p/b"}, {}), (std::vector<std::string>{"B"}));
  EXPECT_EQ(Affected({"/p/a"}, {}), (std::vector<std::string>{"A", "B", "D"}));
}

}  // namespace
}  // namespace lumbra::linkwatch
