#include "keychain/guard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "keychain/decision.h"
#include "keychain/test_util.h"

namespace lumbra::keychain {
namespace {

namespace fs = std::filesystem;
using vivarorer::credentials::ErrNoSuchItem;
using vivarorer::credentials::Keychain;
using vivarorer::credentials::RunOutput;

// Points HOME at a temporary folder before any test makes the process's
// decision, so that no test of this program writes into a real home folder.
class TempHome : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char* old = std::getenv("HOME")) old_ = old;
    dir_ = std::make_unique<keychaintest::TempDir>();
    setenv("HOME", dir_->Path().c_str(), 1);
  }
  void TearDown() override {
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    dir_.reset();
  }
  static fs::path Home() { return std::getenv("HOME"); }

 private:
  std::optional<std::string> old_;
  std::unique_ptr<keychaintest::TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const kTempHome =
    ::testing::AddGlobalTestEnvironment(new TempHome);

TEST(GuardTest, RecordWithItsOwnRunnerIsUntouched) {
  int calls = 0;
  Keychain own{"Lumbra", "/tmp/own.keychain",
               [&calls](std::string_view, const std::vector<std::string>&) {
                 ++calls;
                 return RunOutput{"", "password: \"mine\"\n", std::nullopt};
               }};
  Keychain guarded = Guard(own);
  EXPECT_EQ(guarded.Service, "Lumbra");
  EXPECT_EQ(guarded.File, "/tmp/own.keychain");
  EXPECT_EQ(guarded.Get("acct").value_or(""), "mine");
  EXPECT_EQ(calls, 1);
}

TEST(GuardTest, RecordWithoutRunnerGetsTheSubstitute) {
  const Decision& d = ProcessDecision();
  ASSERT_TRUE(d.off);
  // HOME is a temporary folder, so the home is redirected unless the
  // account database has no home for this user.
  const fs::path file = TempHome::Home() / ".kov-test-keychain.json";
  EXPECT_EQ(d.file, AccountHome().empty() ? "" : file.string());

  Keychain guarded = Guard(Keychain{"Lumbra guard test", "", nullptr});
  ASSERT_TRUE(static_cast<bool>(guarded.Run));
  EXPECT_TRUE(core::Is(guarded.Get("acct").error(), ErrNoSuchItem));
  ASSERT_TRUE(guarded.Set("acct", "label", "s3cret").has_value());

  // Every guarded record of the process shares the same items.
  Keychain another = Guard(Keychain{"Lumbra guard test", "", nullptr});
  EXPECT_EQ(another.Get("acct").value_or(""), "s3cret");
  if (!d.file.empty()) {
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(keychaintest::ModeOf(file), 0600);
  }
  ASSERT_TRUE(another.Delete("acct").has_value());
  EXPECT_FALSE(guarded.Get("acct").has_value());
}

}  // namespace
}  // namespace lumbra::keychain
