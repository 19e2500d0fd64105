// Whether this process may touch the user's real keychain (the Secret
// Service), decided once on first use.
#ifndef LUMBRA_KEYCHAIN_DECISION_H_
#define LUMBRA_KEYCHAIN_DECISION_H_

#include <string>
#include <string_view>
#include <utility>

namespace lumbra::keychain {

// The name of the substitute file in a redirected home folder.
inline constexpr std::string_view kSubstituteFileName =
    ".kov-test-keychain.json";

// The outcome of the decision.
struct Decision {
  bool off = false;  // true: a substitute stands in for the real keychain
  std::string why;   // the reason when off
  std::string file;  // the substitute's file; empty: memory only
};

// What the decision is made from.
struct DecisionInputs {
  std::string home;          // the environment variable HOME
  std::string account_home;  // the account's home from the account database
  std::string test_switch;   // the build's test switch; "1" marks a test build
  std::string no_keychain;   // the environment variable KOV_NO_KEYCHAIN
};

// The decision for the given inputs. The home is redirected when both homes
// are set and differ after lexical cleaning; the substitute file then is
// HOME/.kov-test-keychain.json. In order: KOV_NO_KEYCHAIN exactly "1" is off
// ("KOV_NO_KEYCHAIN=1"); a test build is off ("a test build"); a redirected
// home is off ("HOME is not the user's home (<HOME>)") with secrets in memory
// only, since a clear-text file is made only on an explicit opt-out or in a
// test build; anything else is on.
Decision decideFor(const DecisionInputs& in);

// The process's decision, made from its environment on first use and kept.
const Decision& ProcessDecision();

// (off, why) of the process's decision.
std::pair<bool, std::string> Disabled();

// The build's test switch: "1" in the test programs (they link the object
// library lumbra_keychain_test_build), "" in every other program.
std::string_view TestSwitch();

// The home folder of the current user account from the account database;
// "" when it cannot be read.
std::string AccountHome();

}  // namespace lumbra::keychain

#endif  // LUMBRA_KEYCHAIN_DECISION_H_
