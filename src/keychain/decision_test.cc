#include "keychain/decision.h"

#include <gtest/gtest.h>

namespace lumbra::keychain {
namespace {

TEST(DecisionTest, DecideFor) {
  struct Case {
    const char* name;
    DecisionInputs in;
    Decision want;
  };
  const Case kCases[] = {
      {"normal home, release build",
       {"/home/ann", "/home/ann", "", ""},
       {false, "", ""}},
      {"homes equal after cleaning",
       {"/home/ann/", "/home//ann", "", ""},
       {false, "", ""}},
      {"opt-out, normal home: memory only",
       {"/home/ann", "/home/ann", "", "1"},
       {true, "KOV_NO_KEYCHAIN=1", ""}},
      {"opt-out, redirected home: the file there",
       {"/tmp/t1", "/home/ann", "", "1"},
       {true, "KOV_NO_KEYCHAIN=1", "/tmp/t1/.kov-test-keychain.json"}},
      {"opt-out is only exactly 1",
       {"/home/ann", "/home/ann", "", "true"},
       {false, "", ""}},
      {"opt-out wins over the test build",
       {"/home/ann", "/home/ann", "1", "1"},
       {true, "KOV_NO_KEYCHAIN=1", ""}},
      {"test build, normal home: memory only",
       {"/home/ann", "/home/ann", "1", ""},
       {true, "a test build", ""}},
      {"test build, redirected home: the file there",
       {"/tmp/t2/./h/", "/home/ann", "1", ""},
       {true, "a test build", "/tmp/t2/h/.kov-test-keychain.json"}},
      {"test switch is only exactly 1",
       {"/home/ann", "/home/ann", "yes", ""},
       {false, "", ""}},
      {"redirected home outside tests: memory only, never a file",
       {"/tmp/t3", "/home/ann", "", ""},
       {true, "HOME is not the user's home (/tmp/t3)", ""}},
      {"no HOME", {"", "/home/ann", "", ""}, {false, "", ""}},
      {"no account home", {"/tmp/t4", "", "", ""}, {false, "", ""}},
      {"no account home in a test build",
       {"/tmp/t4", "", "1", ""},
       {true, "a test build", ""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Decision got = decideFor(c.in);
    EXPECT_EQ(got.off, c.want.off);
    EXPECT_EQ(got.why, c.want.why);
    EXPECT_EQ(got.file, c.want.file);
  }
}

TEST(DecisionTest, TestProgramsAreATestBuild) {
  EXPECT_EQ(TestSwitch(), "1");
  const auto [off, why] = Disabled();
  const char* opt_out = std::getenv("KOV_NO_KEYCHAIN");
  const bool opted_out = opt_out != nullptr && std::string_view(opt_out) == "1";
  EXPECT_TRUE(off);
  EXPECT_EQ(why, opted_out ? "KOV_NO_KEYCHAIN=1" : "a test build");
  // Asked again, the decision is the same value.
  EXPECT_EQ(&ProcessDecision(), &ProcessDecision());
}

}  // namespace
}  // namespace lumbra::keychain
