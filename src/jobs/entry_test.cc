#include "jobs/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace lumbra::jobs {
namespace {

TEST(EntryHeapTest, ReadyOrderIsPriorityThenCreatedThenId) {
  struct Case {
    const char* id;
    Priority priority;
    int64_t created_ms;
  };
  // Listed in the order they must come out.
  const Case kCases[] = {{"E", 10, 50}, {"B", 0, 10}, {"A", 0, 20}, {"C", 0, 20},
                         {"D", -10, 0}};
  std::vector<std::unique_ptr<Entry>> entries;
  for (const auto& c : kCases) {
    auto e = std::make_unique<Entry>();
    e->job.ID = c.id;
    e->job.Priority = c.priority;
    e->job.Created = core::FromUnixMilli(c.created_ms);
    entries.push_back(std::move(e));
  }
  EntryHeap heap(RunsBefore);
  for (auto i : {3, 0, 4, 2, 1}) heap.Push(entries[i].get());
  for (const auto& c : kCases) {
    ASSERT_FALSE(heap.Empty());
    Entry* e = heap.Pop();
    EXPECT_EQ(e->job.ID, c.id);
    EXPECT_EQ(e->hi, -1);
  }
  EXPECT_TRUE(heap.Empty());
}

TEST(EntryHeapTest, RemovingAnyEntryKeepsTheOrderAndPositions) {
  std::mt19937 rng(7);
  std::vector<std::unique_ptr<Entry>> entries;
  EntryHeap heap(RetriesBefore);
  std::vector<Entry*> inside;
  for (int round = 0; round < 2000; ++round) {
    if (inside.empty() || rng() % 3 != 0) {
      auto e = std::make_unique<Entry>();
      e->not_before = core::FromUnixMilli(rng() % 100);
      heap.Push(e.get());
      inside.push_back(e.get());
      entries.push_back(std::move(e));
    } else {
      size_t k = rng() % inside.size();
      heap.Remove(inside[k]);
      EXPECT_EQ(inside[k]->hi, -1);
      inside.erase(inside.begin() + static_cast<long>(k));
    }
    ASSERT_EQ(heap.Len(), inside.size());
    for (Entry* e : inside) ASSERT_GE(e->hi, 0);
  }
  core::Time last{};
  while (!heap.Empty()) {
    Entry* e = heap.Pop();
    EXPECT_GE(e->not_before, last);
    last = e->not_before;
  }
}

}  // namespace
}  // namespace lumbra::jobs
