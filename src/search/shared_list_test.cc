#include "search/shared_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumbra::search {
namespace {

std::vector<int> Items(const SharedList<int>& l) {
  return {l.span().begin(), l.span().end()};
}

TEST(SharedListTest, CopiesShareTheBufferAndAppendApart) {
  SharedList<int> a(4);
  a.push_back(1);
  SharedList<int> b = a;
  b.push_back(2);
  EXPECT_TRUE(b.SharesWith(a));
  EXPECT_EQ(Items(a), std::vector<int>{1});
  EXPECT_EQ(Items(b), (std::vector<int>{1, 2}));

  // a sibling of b, appending where b already wrote, moves to a buffer of
  // its own.
  SharedList<int> c = a;
  c.push_back(3);
  EXPECT_FALSE(c.SharesWith(a));
  EXPECT_EQ(Items(b), (std::vector<int>{1, 2}));
  EXPECT_EQ(Items(c), (std::vector<int>{1, 3}));

  // Past the capacity the list copies; the holders it leaves keep reading.
  std::vector<int> more = {4, 5, 6};
  b.append(more);
  EXPECT_FALSE(b.SharesWith(a));
  EXPECT_EQ(Items(b), (std::vector<int>{1, 2, 4, 5, 6}));
  EXPECT_EQ(Items(a), std::vector<int>{1});
  EXPECT_GE(b.capacity(), 5u);
}

TEST(SharedListTest, EmptyListGrows) {
  SharedList<int> l;
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.capacity(), 0u);
  for (int i = 0; i < 100; ++i) l.push_back(i);
  EXPECT_EQ(l.size(), 100u);
  EXPECT_EQ(l[99], 99);
}

}  // namespace
}  // namespace lumbra::search
