// Generic passwords of the user's keychain, each named by a service and an
// account. The commands and their input line are a fixed contract with any
// runner that stands in for the system's keychain tool; without a runner the
// Secret Service of the desktop session holds the items.
#ifndef VIVARORER_CREDENTIALS_KEYCHAIN_H_
#define VIVARORER_CREDENTIALS_KEYCHAIN_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vivarorer::credentials {

// "no such Keychain item": the item asked for does not exist.
extern const lumbra::core::Error ErrNoSuchItem;

// The service of the items of a Keychain whose Service is empty.
inline constexpr std::string_view kDefaultService = "Brisel";

// What one run of a keychain command gave back.
struct RunOutput {
  std::string Stdout;                      // standard output bytes
  std::string Stderr;                      // standard error bytes
  std::optional<lumbra::core::Error> Err;  // the run's failure, if any
};

// Runs one keychain command: the standard input text and the argument list.
using Runner = std::function<RunOutput(std::string_view input,
                                       const std::vector<std::string>& args)>;

// Access to generic passwords; a value record, copied freely.
struct Keychain {
  std::string Service;  // empty: kDefaultService
  std::string File;     // a keychain file, passed last to every command
  Runner Run;           // none: the Secret Service (DefaultSecretStore)

  // The secret of account. Runs "find-generic-password -s <service>
  // -a <account> -g [file]" and reads the standard error line that begins
  // "password:" (a "0x" hexadecimal form, a quoted form or empty). A missing
  // item is ErrNoSuchItem; a run's failure comes back unchanged.
  lumbra::core::Result<std::string> Get(std::string_view account) const;

  // Stores secret for account under label, replacing any item of the same
  // service and account. The runner gets the single argument "-i" and one
  // input line: add-generic-password -U -s "<service>" -a "<account>"
  // -l "<label>" -X <hex secret> ["<file>"]; the secret never appears among
  // a process's arguments. Names with quotes, backslashes, line breaks or NUL
  // and empty accounts, labels or secrets are refused before anything runs.
  lumbra::core::Result<void> Set(std::string_view account,
                                 std::string_view label,
                                 std::string_view secret) const;

  // Removes the item of account ("delete-generic-password -s <service>
  // -a <account> [file]"). A missing item counts as success.
  lumbra::core::Result<void> Delete(std::string_view account) const;

  // Service, or kDefaultService when it is empty.
  std::string ServiceName() const;
};

}  // namespace vivarorer::credentials

#endif  // VIVARORER_CREDENTIALS_KEYCHAIN_H_
