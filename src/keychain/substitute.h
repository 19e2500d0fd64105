// The stand-in for the keychain tool: answers its three commands from a JSON
// file or from memory, so that test builds and opt-outs never reach the
// user's keychain.
#ifndef LUMBRA_KEYCHAIN_SUBSTITUTE_H_
#define LUMBRA_KEYCHAIN_SUBSTITUTE_H_

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "vivarorer/credentials/keychain.h"

namespace lumbra::keychain {

// Secrets by service and account, kept in memory and, when the store has a
// file, saved whole to it (mode 0600, its folder made with mode 0700) after
// every change. The file is one JSON object from service, NUL and account
// joined to the secret. Thread-safe: each command runs under the store's
// mutex. Separate processes sharing a file do not lock it; the last save wins.
class SubstituteStore {
 public:
  // A store for file (empty: memory only), filled from the file when it can
  // be read; a missing or broken file leaves the store empty or partly filled.
  explicit SubstituteStore(std::string file);

  SubstituteStore(const SubstituteStore&) = delete;
  SubstituteStore& operator=(const SubstituteStore&) = delete;

  // Answers one command as the keychain tool would, in the runner's form:
  // "find-generic-password", "add-generic-password" (also as one line on
  // standard input after the single argument "-i") and
  // "delete-generic-password", naming the item by the words after "-s" and
  // "-a". Standard output is always empty.
  vivarorer::credentials::RunOutput run(std::string_view input,
                                        const std::vector<std::string>& args);

  // The store's file; empty when it lives in memory only.
  const std::string& File() const { return file_; }

 private:
  core::Result<void> SaveLocked();

  std::mutex mu_;
  const std::string file_;
  std::map<std::string, std::string> items_;
};

// The process's store for file, made on first use; every call with the same
// path gives the same store for the rest of the process.
SubstituteStore& StoreFor(const std::string& file);

// The store's run as a runner for a Keychain record.
vivarorer::credentials::Runner RunnerOf(SubstituteStore& store);

}  // namespace lumbra::keychain

#endif  // LUMBRA_KEYCHAIN_SUBSTITUTE_H_
