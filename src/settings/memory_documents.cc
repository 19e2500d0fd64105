#include "settings/memory_documents.h"

namespace lumbra::settings {

core::Result<std::optional<std::string>> MemoryDocuments::Get(
    const core::Context& ctx, std::string_view key) {
  if (auto err = ctx.Err()) return core::Fail(*err);
  std::lock_guard lock(mu_);
  auto it = texts_.find(key);
  if (it == texts_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

core::Result<void> MemoryDocuments::Put(const core::Context& ctx,
                                        std::string_view key,
                                        std::string_view text) {
  if (auto err = ctx.Err()) return core::Fail(*err);
  std::lock_guard lock(mu_);
  texts_.insert_or_assign(std::string(key), std::string(text));
  return {};
}

core::Result<void> MemoryDocuments::Delete(const core::Context& ctx,
                                           std::string_view key) {
  if (auto err = ctx.Err()) return core::Fail(*err);
  std::lock_guard lock(mu_);
  if (auto it = texts_.find(key); it != texts_.end()) texts_.erase(it);
  return {};
}

}  // namespace lumbra::settings
