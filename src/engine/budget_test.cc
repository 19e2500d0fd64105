#include <gtest/gtest.h>

#include <map>

#include "core/format.h"
#include "engine/test_rig_test.h"

namespace lumbra::engine {
namespace {

using namespace std::chrono_literals;
constexpr int64_t kGiB = int64_t{1} << 30;

// The family folder of several apps, kept in memory.
class MemFamily : public Family {
 public:
  void Post(std::string_view topic) override {
    std::lock_guard lock(mu);
    posts.emplace_back(topic);
  }
  core::Result<std::unique_ptr<FamilyWatch>> Watch(std::vector<std::string>,
                                                   std::function<void(std::string)>) override {
    struct None : FamilyWatch {
      void Close() override {}
    };
    return std::unique_ptr<FamilyWatch>(new None);
  }
  int64_t OthersLoadedBytes(std::string_view bundle_id) override {
    std::lock_guard lock(mu);
    int64_t sum = 0;
    for (const auto& [id, f] : files) {
      if (id == bundle_id) continue;
      for (const auto& l : f.loaded) sum += l.bytes;
    }
    return sum;
  }
  uint64_t PhysicalMemory() override { return physical; }
  core::Result<void> Write(const RuntimeFile& file) override {
    if (file.bundleId.empty()) return core::Fail("runtime: no bundle id");
    std::lock_guard lock(mu);
    files[file.bundleId] = file;
    writes[file.bundleId]++;
    posts.push_back("runtime");
    return {};
  }
  core::Result<void> Remove(std::string_view bundle_id) override {
    std::lock_guard lock(mu);
    files.erase(std::string(bundle_id));
    posts.push_back("runtime");
    return {};
  }
  int Writes(const std::string& id) {
    std::lock_guard lock(mu);
    return writes[id];
  }
  RuntimeFile File(const std::string& id) {
    std::lock_guard lock(mu);
    return files[id];
  }

  std::mutex mu;
  uint64_t physical = 16 * static_cast<uint64_t>(kGiB);
  std::map<std::string, RuntimeFile> files;
  std::map<std::string, int> writes;
  std::vector<std::string> posts;
};

TEST(BudgetTest, EffectiveBudget) {
  EXPECT_EQ(BudgetOf(0, false, 64 * kGiB, 0), 41231686041);
  EXPECT_EQ(BudgetOf(0, false, 16 * kGiB, 0), 8 * kGiB);
  EXPECT_EQ(BudgetOf(0, false, 8 * kGiB, 0), 3 * kGiB);
  EXPECT_EQ(BudgetOf(0, false, 0, 0), 0);
  EXPECT_EQ(BudgetOf(12 * kGiB, true, 16 * kGiB, 4 * kGiB), 6012954214);
  EXPECT_EQ(BudgetOf(2 * kGiB, true, 16 * kGiB, 4 * kGiB), 2 * kGiB);
}

TEST(BudgetTest, HelloMemoryGivesTheAutomaticBudget) {
  Rig rig(R"({"hello":{"device":{"memory":68719476736}}})");
  ASSERT_TRUE(rig.sup->Start(core::Context::Background()).has_value());
  rig.WaitState(Role::gpu, "ready");
  rig.sup->SetMemoryBudget(0);
  ASSERT_TRUE(rig.Until([&] {
    return rig.Requests().find(R"("memoryBudget":41231686041)") != std::string::npos;
  }));
}

TEST(BudgetTest, EvictsTheMostIdleModelOnlyAsFarAsNeeded) {
  std::string stats = core::Sprintf(
      R"({"methods":{"engine.stats":[{"result":{"memory":{"active":0,"cache":0,"peak":0},"jobs":[],)"
      R"("models":[{"model":"a","task":"embed","bytes":%d,"idleSeconds":50},)"
      R"({"model":"b","task":"embed","bytes":%d,"idleSeconds":10},)"
      R"({"model":"c","task":"embed","bytes":%d,"idleSeconds":0}]}}]}})",
      4 * kGiB, 3 * kGiB, 2 * kGiB);
  Rig rig(stats, [](Config& c) {
    c.StatsEvery = 2s;
    c.MemoryBudget = 6 * kGiB;
  });
  ASSERT_TRUE(rig.sup->Start(core::Context::Background()).has_value());
  rig.WaitState(Role::gpu, "ready");
  ASSERT_TRUE(rig.sup->Call(core::Context::Background(), Role::gpu, "j1", "embed.text",
                            R"({"model":"m","texts":["a"]})", nullptr)
                  .has_value());
  ASSERT_TRUE(rig.HasLine("engine gpu: unloaded a (idle 50 s) to stay within the memory budget"));
  std::string log = rig.Requests();
  EXPECT_NE(log.find(R"("method":"models.unload","params":{"model":"a"})"), std::string::npos);
  EXPECT_EQ(log.find(R"({"model":"b"})"), std::string::npos);
  EXPECT_EQ(log.find(R"({"model":"c"})"), std::string::npos);
}

TEST(BudgetTest, FamilySharesOneBudgetAndWritesOnlyChanges) {
  auto family = std::make_shared<MemFamily>();
  std::string loaded = core::Sprintf(
      R"({"methods":{"engine.stats":[{"result":{"memory":{"active":0,"cache":0,"peak":0},"jobs":[],)"
      R"("models":[{"model":"big","task":"embed","bytes":%d,"idleSeconds":0}]}}]}})",
      4 * kGiB);
  Rig a(loaded, [&](Config& c) {
    c.StatsEvery = 2s;
    c.Family = FamilyMemory{family, "app.a", nullptr, 0};
  });
  ASSERT_TRUE(a.sup->Start(core::Context::Background()).has_value());
  a.WaitState(Role::gpu, "ready");
  // "starting" and "ready" both had nothing loaded: one write.
  EXPECT_EQ(family->Writes("app.a"), 1);
  ASSERT_TRUE(a.sup->Call(core::Context::Background(), Role::gpu, "j1", "embed.text",
                          R"({"model":"m","texts":["a"]})", nullptr)
                  .has_value());
  ASSERT_TRUE(a.Until([&] { return family->OthersLoadedBytes("app.b") == 4 * kGiB; }));
  EXPECT_EQ(family->Writes("app.a"), 2);
  RuntimeFile file = family->File("app.a");
  ASSERT_EQ(file.loaded.size(), 1u);
  EXPECT_EQ(file.loaded[0].repo, "big");
  EXPECT_EQ(file.loaded[0].worker, "gpu");
  EXPECT_FALSE(file.loaded[0].idleSince.has_value());

  Rig b("", [&](Config& c) {
    c.MemoryBudget = 12 * kGiB;
    c.Family = FamilyMemory{family, "app.b", nullptr, 0};
  });
  ASSERT_TRUE(b.sup->Start(core::Context::Background()).has_value());
  b.WaitState(Role::gpu, "ready");
  EXPECT_NE(b.Requests().find(R"("KOV_MEMORY_BUDGET":"6012954214")"), std::string::npos)
      << b.Requests();
  EXPECT_EQ(family->File("app.b").budgetBytes, 6012954214);
  b.sup->Stop();
  EXPECT_EQ(family->files.count("app.b"), 0u);
}

}  // namespace
}  // namespace lumbra::engine
