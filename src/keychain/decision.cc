#include "keychain/decision.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/paths.h"

namespace lumbra::keychain {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

Decision decideFor(const DecisionInputs& in) {
  const bool redirected =
      !in.home.empty() && !in.account_home.empty() &&
      core::CleanPath(in.home) != core::CleanPath(in.account_home);
  std::string file;
  if (redirected) {
    file = core::Join(in.home, kSubstituteFileName);
  }
  if (in.no_keychain == "1") return {true, "KOV_NO_KEYCHAIN=1", file};
  if (in.test_switch == "1") return {true, "a test build", file};
  // Outside test builds a redirected home keeps its secrets away from the
  // user's keychain but never writes them to a clear-text file.
  if (redirected)
    return {true, "HOME is not the user's home (" + in.home + ")", ""};
  // The Secret Service stands where the login keychain stood; when it cannot
  // be reached, the credentials package keeps secrets in memory itself.
  return {false, "", ""};
}

std::string AccountHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) ==
         ERANGE) {
    if (buffer.size() >= (1u << 20)) return "";
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return "";
  return found->pw_dir;
}

const Decision& ProcessDecision() {
  // A function-local static is initialised once even under concurrent calls.
  static const Decision decision = decideFor({
      .home = Env("HOME"),
      .account_home = AccountHome(),
      .test_switch = std::string(TestSwitch()),
      .no_keychain = Env("KOV_NO_KEYCHAIN"),
  });
  return decision;
}

std::pair<bool, std::string> Disabled() {
  const Decision& d = ProcessDecision();
  return {d.off, d.why};
}

}  // namespace lumbra::keychain
