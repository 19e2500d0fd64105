#include "library/catalogue/stacks.h"
#include "library/catalogue/stacks_internal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "library/sidecar/sidecar_fixture_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/child.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using fixture::kStackID;
using fixture::ms;
using Ids = std::vector<std::string>;

// A second stack id.
constexpr char kOtherStack[] = "01HWXYZ0000000000000OTHERS";

class StacksTest : public fixture::LibraryTest {
 protected:
  // Inserts an item added at `added` (ms after a base time), in the stack at
  // the position.
  void add(const std::string& id, const std::string& stack = "",
           int64_t pos = 0, int64_t added = 0) {
    Item it = plain(id);
    it.AddedAt = ms(1714550000000 + added);
    it.StackID = stack;
    it.StackPos = pos;
    insert(it);
  }

  // Inserts the items as one stack, in that order.
  void addStack(const std::string& stack, const Ids& ids) {
    for (size_t i = 0; i < ids.size(); ++i) {
      add(ids[i], stack, static_cast<int64_t>(i));
    }
  }

  StackRef ref(const std::string& id) {
    auto refs = StackOf(*lib_, kCtx, {id});
    EXPECT_TRUE(refs) << refs.error().Message();
    if (!refs || !refs->contains(id)) return {"?", -1};
    return refs->at(id);
  }

  // The member ids of the stack by position, read on the writer.
  Ids members(const std::string& stack) {
    Ids out;
    auto rows = internal::Writer(*lib_).Query(
        kCtx, "SELECT id FROM items WHERE stack_id = ? ORDER BY stack_pos",
        {stack});
    EXPECT_TRUE(rows);
    if (rows) {
      for (const auto& row : rows->rows) {
        out.push_back(store::sqlitedb::AsString(row[0]));
      }
    }
    return out;
  }

  // The ids of the one "items" event published since the last call; fails
  // the test when there is not exactly one.
  Ids changedIds() {
    auto events = takeEvents();
    EXPECT_EQ(events.size(), 1u);
    if (events.size() != 1) return {};
    EXPECT_EQ(events[0].What, "items");
    return events[0].IDs;
  }

  std::string sidecar(const std::string& id) {
    return libtest::ReadAll(itemFile(id));
  }

  // The stack reference the item's item.json holds.
  StackRef sidecarRef(const std::string& id) {
    auto doc = nlohmann::json::parse(sidecar(id), nullptr, false);
    if (doc.is_discarded() || !doc.contains("item")) return {"?", -1};
    const auto& item = doc["item"];
    return {item.value("stackId", std::string()), item.value("stackPos", 0)};
  }

  // Runs fn with a transaction of the writer.
  void inTx(const std::function<void(store::sqlitedb::Tx&)>& fn) {
    auto r = internal::Writer(*lib_).InTransaction(
        kCtx, [&](store::sqlitedb::Tx& tx) -> core::Result<void> {
          fn(tx);
          return {};
        });
    ASSERT_TRUE(r) << r.error().Message();
  }
};

TEST_F(StacksTest, StackMakesANewStackAndDissolvesTheOneItsMembersLeft) {
  add("A");
  addStack(kStackID, {"B", "D"});
  add("C");
  takeEvents();

  auto stack = Stack(*lib_, kCtx, {"A", "B", "C"});
  ASSERT_TRUE(stack) << stack.error().Message();
  EXPECT_TRUE(validStackID(*stack));
  EXPECT_NE(*stack, kStackID);
  EXPECT_EQ(members(*stack), (Ids{"A", "B", "C"}));
  // S kept one member only: it is gone.
  EXPECT_EQ(ref("D"), (StackRef{"", 0}));
  EXPECT_TRUE(members(kStackID).empty());

  EXPECT_EQ(changedIds(), (Ids{"A", "B", "C", "D"}));
  EXPECT_EQ(sidecarRef("C"), (StackRef{*stack, 2}));
  EXPECT_EQ(sidecarRef("D"), (StackRef{"", 0}));
  EXPECT_EQ(sidecar("D").find("stackPos"), std::string::npos);
}

TEST_F(StacksTest, StackJoinsTheStackOfTheFirstItem) {
  addStack(kStackID, {"S0", "S1", "S2"});
  addStack(kOtherStack, {"O0", "O1", "O2"});
  add("A");

  // Already-members keep their places; the others follow in the given order.
  auto stack = Stack(*lib_, kCtx, {"S1", "A", "S0", "O1", "A"});
  ASSERT_TRUE(stack) << stack.error().Message();
  EXPECT_EQ(*stack, kStackID);
  EXPECT_EQ(members(kStackID), (Ids{"S0", "S1", "S2", "A", "O1"}));
  // The other stack keeps its two members, renumbered.
  EXPECT_EQ(members(kOtherStack), (Ids{"O0", "O2"}));
  EXPECT_EQ(ref("O2"), (StackRef{kOtherStack, 1}));
}

TEST_F(StacksTest, StackRefusesWithoutWriting) {
  add("A");
  add("B");
  Item trashed = plain("T");
  trashed.DeletedAt = ms(fixture::kNowMS);
  insert(trashed);
  Item archived = plain("R");
  archived.ArchivedAt = ms(fixture::kNowMS);
  insert(archived);
  takeEvents();

  struct Case {
    const char* name;
    Ids ids;
  };
  const Case cases[] = {
      {"one in the Trash", {"A", "T"}},
      {"the same twice", {"A", "A"}},
      {"an unknown id", {"A", "nope"}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    auto r = Stack(*lib_, kCtx, c.ids);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest)) << c.name;
    EXPECT_EQ(r.error().Message(),
              "stack: fewer than two items out of the Trash: " +
                  core::ErrInvalidRequest.Message())
        << c.name;
  }
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(ref("A"), (StackRef{"", 0}));

  // An archived item stacks.
  auto stack = Stack(*lib_, kCtx, {"R", "A"});
  ASSERT_TRUE(stack) << stack.error().Message();
  EXPECT_EQ(members(*stack), (Ids{"R", "A"}));
}

// Stacks of hundreds of items; their rows are what is checked, so no
// item.json is written.
class BigStacksTest : public StacksTest {
 protected:
  BigStacksTest() { write_sidecars_ = false; }
};

TEST_F(BigStacksTest, StackOfMoreThan500MembersFails) {
  Ids full;
  for (int i = 0; i < 500; ++i) full.push_back("M" + std::to_string(1000 + i));
  exec("BEGIN");
  addStack(kStackID, full);
  add("A");
  exec("COMMIT");
  takeEvents();

  auto r = Stack(*lib_, kCtx, {full[3], "A"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
  EXPECT_EQ(ref("A"), (StackRef{"", 0}));
  EXPECT_TRUE(takeEvents().empty());

  // 501 ids of which one is already there make 500.
  Ids loose;
  exec("BEGIN");
  for (int i = 0; i < 500; ++i) {
    loose.push_back("L" + std::to_string(1000 + i));
    add(loose.back());
  }
  exec("COMMIT");
  loose.push_back("L1000");
  auto fits = Stack(*lib_, kCtx, loose);
  ASSERT_TRUE(fits) << fits.error().Message();
  EXPECT_EQ(members(*fits).size(), 500u);
}

// Any failure inside a stack change leaves every row as it was: here the
// stack the items left cannot be dissolved.
TEST_F(StacksTest, AFailingStepUndoesTheWholeChange) {
  add("A");
  addStack(kStackID, {"B", "D"});
  exec(
      "CREATE TRIGGER no_d BEFORE UPDATE OF stack_id ON items "
      "WHEN OLD.id = 'D' BEGIN SELECT RAISE(ABORT, 'D is held'); END");
  std::string before_a = sidecar("A");
  takeEvents();

  auto r = Stack(*lib_, kCtx, {"A", "B"});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("stack: "), std::string::npos)
      << r.error().Message();
  EXPECT_EQ(ref("A"), (StackRef{"", 0}));
  EXPECT_EQ(ref("B"), (StackRef{kStackID, 0}));
  EXPECT_EQ(ref("D"), (StackRef{kStackID, 1}));
  EXPECT_EQ(sidecar("A"), before_a);
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(StacksTest, Unstack) {
  addStack(kStackID, {"A", "B"});
  addStack(kOtherStack, {"C", "D", "E"});
  add("F");
  takeEvents();

  // Nothing stacked: no write, no event, no error.
  ASSERT_TRUE(Unstack(*lib_, kCtx, {"F", "nope"}));
  EXPECT_TRUE(takeEvents().empty());

  ASSERT_TRUE(Unstack(*lib_, kCtx, {"A", "D"}));
  EXPECT_EQ(ref("B"), (StackRef{"", 0}));
  EXPECT_EQ(members(kOtherStack), (Ids{"C", "E"}));
  EXPECT_EQ(ref("E"), (StackRef{kOtherStack, 1}));
  EXPECT_EQ(changedIds(), (Ids{"A", "B", "D", "E"}));
}

TEST_F(StacksTest, SetStackOrder) {
  addStack(kStackID, {"A", "B", "C", "D"});
  add("X");

  // One id: it becomes the top, those before it move down by one.
  ASSERT_TRUE(SetStackOrder(*lib_, kCtx, kStackID, {"C", "X"}));
  EXPECT_EQ(members(kStackID), (Ids{"C", "A", "B", "D"}));
  EXPECT_EQ(ref("X"), (StackRef{"", 0}));

  ASSERT_TRUE(SetStackOrder(*lib_, kCtx, kStackID, {"D", "B", "D"}));
  EXPECT_EQ(members(kStackID), (Ids{"D", "B", "C", "A"}));

  // None, or the empty id, moves nothing.
  ASSERT_TRUE(SetStackOrder(*lib_, kCtx, kStackID, {}));
  EXPECT_EQ(members(kStackID), (Ids{"D", "B", "C", "A"}));
  ASSERT_TRUE(SetStackOrder(*lib_, kCtx, "", {"X", "A"}));
  EXPECT_EQ(ref("X"), (StackRef{"", 0}));
}

TEST_F(StacksTest, SnapshotAndSetStacksUndoAStack) {
  addStack(kStackID, {"A", "B"});
  addStack(kOtherStack, {"C", "D"});
  add("E");

  auto snapshot = StackSnapshot(*lib_, kCtx, {"A", "C", "E", "nope"});
  ASSERT_TRUE(snapshot) << snapshot.error().Message();
  const StackRefs want = {
      {"A", {kStackID, 0}}, {"B", {kStackID, 1}}, {"C", {kOtherStack, 0}},
      {"D", {kOtherStack, 1}}, {"E", {"", 0}}};
  EXPECT_EQ(*snapshot, want);

  ASSERT_TRUE(Stack(*lib_, kCtx, {"A", "C", "E"}));
  EXPECT_EQ(members(kStackID), (Ids{"A", "B", "C", "E"}));
  EXPECT_TRUE(members(kOtherStack).empty());
  takeEvents();

  ASSERT_TRUE(SetStacks(*lib_, kCtx, *snapshot));
  auto now = StackOf(*lib_, kCtx, {"A", "B", "C", "D", "E"});
  ASSERT_TRUE(now);
  EXPECT_EQ(*now, want);
  EXPECT_EQ(changedIds(), (Ids{"A", "B", "C", "D", "E"}));
  EXPECT_EQ(sidecarRef("D"), (StackRef{kOtherStack, 1}));
}

TEST_F(StacksTest, SetStacksTakesInvalidStackIdsAsNone) {
  addStack(kStackID, {"A", "B", "C"});
  add("D");
  add("E");
  const std::string short_id(kStackID, 25);
  std::string lower = kStackID;
  lower[3] = 'w';
  ASSERT_TRUE(SetStacks(*lib_, kCtx,
                        {{"A", {short_id, 4}},
                         {"D", {lower, 2}},
                         {"E", {kStackID, 7}},
                         {"nope", {kStackID, 0}}}));
  EXPECT_EQ(ref("A"), (StackRef{"", 0}));
  EXPECT_EQ(ref("D"), (StackRef{"", 0}));
  // The stack A left is sound again, with E at its end.
  EXPECT_EQ(members(kStackID), (Ids{"B", "C", "E"}));
  EXPECT_EQ(ref("E"), (StackRef{kStackID, 2}));
  EXPECT_EQ(changedIds(), (Ids{"A", "B", "C", "D", "E"}));
}

TEST_F(StacksTest, NormalizeStacks) {
  // Positions 0, 0, 5: ties go by date added, then id.
  add("N2", kStackID, 0, 10);
  add("N1", kStackID, 0, 10);
  add("N0", kStackID, 0, 5);
  add("N3", kStackID, 5, 0);
  // One member, and an id that is no stack id.
  add("L", kOtherStack, 3);
  add("Q1");
  add("Q2");
  exec("UPDATE items SET stack_id = 'bad', stack_pos = 1 WHERE id IN "
       "('Q1', 'Q2')");
  // 501 members: the last in stack order leaves.
  const std::string big = "01HWXYZ000000000000000BIG0";
  exec("BEGIN");
  for (int i = 0; i < 501; ++i) {
    add("B" + std::to_string(1000 + i), big, i == 0 ? 600 : i);
  }
  exec("COMMIT");

  inTx([&](store::sqlitedb::Tx& tx) {
    auto stacks = allStacks(tx);
    ASSERT_TRUE(stacks) << stacks.error().Message();
    EXPECT_EQ(*stacks, (Ids{big, kStackID, kOtherStack, "bad"}));
    auto changed = normalizeStacks(tx, *stacks);
    ASSERT_TRUE(changed) << changed.error().Message();
    // Only the rows that moved; B1001..B1500 move down by one, B1000 (at
    // 600) leaves.
    EXPECT_EQ(changed->size(), 500u + 1 + 3 + 1 + 2);
  });

  EXPECT_EQ(members(kStackID), (Ids{"N0", "N1", "N2", "N3"}));
  EXPECT_EQ(ref("N3"), (StackRef{kStackID, 3}));
  EXPECT_EQ(ref("L"), (StackRef{"", 0}));
  EXPECT_EQ(ref("Q1"), (StackRef{"", 0}));
  Ids bigs = members(big);
  ASSERT_EQ(bigs.size(), 500u);
  EXPECT_EQ(bigs.front(), "B1001");
  EXPECT_EQ(ref("B1000"), (StackRef{"", 0}));
  EXPECT_EQ(ref("B1500"), (StackRef{big, 499}));

  // A sound stack is left alone.
  inTx([&](store::sqlitedb::Tx& tx) {
    auto changed = normalizeStacks(tx, {kStackID, big, ""});
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->empty());
  });
}

TEST_F(StacksTest, Reads) {
  add("A", kStackID, 1, 0);
  add("B", kStackID, 0, 0);
  Item trashed = plain("T");
  trashed.StackID = kStackID;
  trashed.StackPos = 2;
  trashed.DeletedAt = ms(fixture::kNowMS);
  insert(trashed);
  // A stack of archived members only.
  for (const char* id : {"R1", "R2"}) {
    Item it = plain(id);
    it.StackID = kOtherStack;
    it.ArchivedAt = ms(fixture::kNowMS);
    insert(it);
  }
  add("C");

  auto items = StackItems(*lib_, kCtx, kStackID);
  ASSERT_TRUE(items) << items.error().Message();
  Ids ids;
  for (const Item& it : *items) ids.push_back(it.ID);
  EXPECT_EQ(ids, (Ids{"B", "A", "T"}));
  auto none = StackItems(*lib_, kCtx, "");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto sizes = StackSizes(*lib_, kCtx, {kStackID, kOtherStack, "", "nope"});
  ASSERT_TRUE(sizes) << sizes.error().Message();
  EXPECT_EQ(*sizes, (std::map<std::string, int64_t>{{kStackID, 2}}));

  // Ids in several chunks; unknown ones absent, an unstacked one empty.
  Ids many;
  for (int i = 0; i < 1200; ++i) many.push_back("x" + std::to_string(i));
  many[0] = "A";
  many[700] = "C";
  many[1100] = "R2";
  auto refs = StackOf(*lib_, kCtx, many);
  ASSERT_TRUE(refs) << refs.error().Message();
  EXPECT_EQ(*refs, (StackRefs{{"A", {kStackID, 1}},
                              {"C", {"", 0}},
                              {"R2", {kOtherStack, 0}}}));
}

TEST(FoldTest, Pages) {
  auto item = [](const std::string& id, const std::string& stack = "",
                 int64_t pos = 0, int64_t added = 0) {
    Item it;
    it.ID = id;
    it.StackID = stack;
    it.StackPos = pos;
    it.AddedAt = ms(added);
    return it;
  };
  // A card: the shown item's id and its members' ids.
  using Shown = std::vector<std::pair<std::string, Ids>>;
  struct Case {
    const char* name;
    std::vector<Item> page;
    bool any;
    Shown cards;
  };
  const Case cases[] = {
      {"empty", {}, false, {}},
      {"one member of each stack",
       {item("A"), item("S2", "S", 2), item("O0", "O", 0)},
       false,
       {}},
      {"positions 2 and 0 of one stack",
       {item("A"), item("S2", "S", 2), item("B"), item("S0", "S", 0)},
       true,
       {{"A", {}}, {"B", {}}, {"S0", {"S0", "S2"}}}},
      {"two stacks and a lone member",
       {item("O1", "O", 1), item("S1", "S", 1), item("L", "L", 0),
        item("O0", "O", 0), item("S0", "S", 0)},
       true,
       {{"L", {}}, {"O0", {"O0", "O1"}}, {"S0", {"S0", "S1"}}}},
      {"ties by date added, then id",
       {item("Z", "S", 0, 1), item("Y", "S", 0, 1), item("X", "S", 0, 2)},
       true,
       {{"Y", {"Y", "Z", "X"}}}},
  };
  for (const Case& c : cases) {
    Folded folded = Fold(c.page);
    EXPECT_EQ(folded.Any, c.any) << c.name;
    Shown got;
    for (const Card& card : folded.Cards) {
      Ids members;
      for (const Item& m : card.Members) members.push_back(m.ID);
      got.emplace_back(card.Item.ID, members);
    }
    EXPECT_EQ(got, c.cards) << c.name;
  }
}

// Stack changes killed with SIGKILL at random instants, then the library
// opened again: every stack holds 2 to 500 members at positions 0 to n-1,
// an item in no stack is at 0, and every item.json says what its row says.
TEST_F(StacksTest, EveryKillLeavesSoundStacksAndTheirSidecars) {
  constexpr int kItems = 24;
  constexpr int kRounds = 8;
  const std::string dir = dir_;
  Ids ids;
  // Through the write funnel, so that every item has its item.json.
  auto made = internal::Change(*lib_, kCtx, changeItems, [&]() {
    for (int i = 0; i < kItems; ++i) {
      Item it = plain("K" + std::to_string(10 + i));
      it.AddedAt = ms(1714550000000 + i);
      auto st = insertItem(it);
      auto r = internal::Writer(*lib_).Exec(kCtx, st.sql, st.args);
      if (!r) return core::Result<Ids>(core::Fail(r.error()));
      ids.push_back(it.ID);
    }
    return core::Result<Ids>(ids);
  });
  ASSERT_TRUE(made) << made.error().Message();
  ASSERT_TRUE(lib_->Close());

  std::mt19937 rng(7);
  size_t stacked = 0;  // stacks found over all rounds: the child did work
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = "round " + std::to_string(round);
    testutil::Child child([&](int fd) {
      auto lib = Open(kCtx, dir, {});
      if (!lib) ::_exit(2);
      if (!testutil::WriteAll(fd, "start\n")) ::_exit(5);
      std::mt19937 pick(static_cast<unsigned>(round));
      auto some = [&](size_t n) {
        Ids out;
        for (size_t i = 0; i < n; ++i) out.push_back(ids[pick() % ids.size()]);
        return out;
      };
      for (;;) {
        switch (pick() % 4) {
          case 0:
            (void)Stack(**lib, kCtx, some(2 + pick() % 5));
            break;
          case 1:
            (void)Unstack(**lib, kCtx, some(1 + pick() % 3));
            break;
          case 2: {
            auto refs = StackOf(**lib, kCtx, some(1));
            if (refs && !refs->empty()) {
              (void)SetStackOrder(**lib, kCtx, refs->begin()->second.ID,
                                  some(3));
            }
            break;
          }
          default: {
            auto snapshot = StackSnapshot(**lib, kCtx, some(3));
            (void)Stack(**lib, kCtx, some(3));
            if (snapshot) (void)SetStacks(**lib, kCtx, *snapshot);
          }
        }
      }
    });
    ASSERT_TRUE(child.Running()) << name;
    ASSERT_EQ(child.ReadLine(std::chrono::seconds(60)), "start") << name;
    ::usleep(static_cast<useconds_t>(rng() % 300'000));
    int status = child.Kill();
    ASSERT_FALSE(WIFEXITED(status)) << name << ": the child ended with "
                                    << WEXITSTATUS(status);

    auto lib = Open(kCtx, dir, {});
    ASSERT_TRUE(lib) << name << ": " << lib.error().Message();
    auto rows = internal::Writer(**lib).Query(
        kCtx,
        "SELECT id, stack_id, stack_pos FROM items "
        "ORDER BY stack_id, stack_pos");
    ASSERT_TRUE(rows) << name;
    std::map<std::string, std::vector<int64_t>> stacks;
    for (const auto& row : rows->rows) {
      const std::string id = store::sqlitedb::AsString(row[0]);
      const StackRef want{store::sqlitedb::AsString(row[1]),
                          store::sqlitedb::AsInt(row[2])};
      if (want.ID.empty()) {
        EXPECT_EQ(want.Pos, 0) << name << ": " << id;
      } else {
        stacks[want.ID].push_back(want.Pos);
      }
      auto doc = nlohmann::json::parse(
          libtest::ReadAll((*lib)->ItemDir(id) + "/item.json"), nullptr,
          false);
      ASSERT_FALSE(doc.is_discarded()) << name << ": " << id;
      const StackRef got{doc["item"].value("stackId", std::string()),
                         doc["item"].value("stackPos", int64_t{0})};
      EXPECT_EQ(got, want) << name << ": " << id;
    }
    stacked += stacks.size();
    for (const auto& [stack, positions] : stacks) {
      EXPECT_TRUE(validStackID(stack)) << name << ": " << stack;
      ASSERT_GE(positions.size(), 2u) << name << ": " << stack;
      for (size_t j = 0; j < positions.size(); ++j) {
        EXPECT_EQ(positions[j], static_cast<int64_t>(j))
            << name << ": " << stack;
      }
    }
    ASSERT_TRUE((*lib)->Close());
  }
  EXPECT_GT(stacked, 0u);
}

}  // namespace
}  // namespace lumbra::library
