// The store behind a Keychain without a runner: the Secret Service of the
// desktop session (through libsecret), or the process's memory when no
// Secret Service can be reached.
#ifndef VIVARORER_CREDENTIALS_SECRET_STORE_H_
#define VIVARORER_CREDENTIALS_SECRET_STORE_H_

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vivarorer::credentials {

// Items of the Secret Service under the schema "dev.brisel.Keychain" with the
// attributes "service" and "account". Before its first command the store
// checks, within a bounded time, that the session bus answers and that a
// Secret Service owns or can be started under "org.freedesktop.secrets".
// When not (no D-Bus session, no keyring daemon), or when the service drops
// off the bus later, the store keeps its items in memory for the rest of its
// life and writes one warning to the general log. Secrets are never written
// to a file by this store. Thread-safe; commands run one at a time.
class SecretStore {
 public:
  // probe_timeout bounds the check for the Secret Service and so the time a
  // missing or hung session bus can hold up the first command.
  explicit SecretStore(
      std::chrono::milliseconds probe_timeout = std::chrono::seconds(3));

  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  // The secret stored for service and account; ErrNoSuchItem when none.
  lumbra::core::Result<std::string> Lookup(std::string_view service,
                                           std::string_view account);

  // Stores secret under label, replacing the item of service and account.
  lumbra::core::Result<void> Store(std::string_view service,
                                   std::string_view account,
                                   std::string_view label,
                                   std::string_view secret);

  // Removes the item of service and account; ErrNoSuchItem when none.
  lumbra::core::Result<void> Clear(std::string_view service,
                                   std::string_view account);

  // True once the store keeps its items in memory.
  bool InMemory();

 private:
  enum class Mode { kUnknown, kService, kMemory };

  // Decides the mode on first use (caller holds mu_).
  void Resolve();
  // Switches to memory for good and logs the one warning (caller holds mu_).
  void FallBack(std::string_view reason);

  std::mutex mu_;
  const std::chrono::milliseconds probe_timeout_;
  Mode mode_ = Mode::kUnknown;
  // Items kept in memory: service, NUL, account -> secret.
  std::map<std::string, std::string> memory_;
};

// The process's store for every Keychain without a runner.
SecretStore& DefaultSecretStore();

}  // namespace vivarorer::credentials

#endif  // VIVARORER_CREDENTIALS_SECRET_STORE_H_
