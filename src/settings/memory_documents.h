// Documents kept in memory: the documents table of a program that keeps no
// database, and of tests.
#ifndef LUMBRA_SETTINGS_MEMORY_DOCUMENTS_H_
#define LUMBRA_SETTINGS_MEMORY_DOCUMENTS_H_

#include <map>
#include <mutex>
#include <string>

#include "settings/store.h"

namespace lumbra::settings {

class MemoryDocuments final : public Documents {
 public:
  // The text under key, or nullopt. Both calls fail with the context's error
  // once it is done.
  core::Result<std::optional<std::string>> Get(const core::Context& ctx,
                                               std::string_view key) override;
  // Stores text under key.
  core::Result<void> Put(const core::Context& ctx, std::string_view key,
                         std::string_view text) override;
  // Removes key; a missing key is no error.
  core::Result<void> Delete(const core::Context& ctx, std::string_view key) override;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace lumbra::settings

#endif  // LUMBRA_SETTINGS_MEMORY_DOCUMENTS_H_
