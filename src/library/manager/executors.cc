#include "library/manager/executors.h"

#include <string_view>
#include <utility>

namespace lumbra::library {

LibraryFinder FinderOf(const ManagerPtr& manager) {
  std::weak_ptr<Manager> weak = manager;
  return [weak](std::string_view id) -> LibraryPtr {
    auto m = weak.lock();
    return m ? m->Library(id) : nullptr;
  };
}

std::shared_ptr<jobs::Executor> IngestExecutor(const ManagerPtr& manager) {
  return IngestExecutor(FinderOf(manager));
}

std::shared_ptr<jobs::Executor> ThumbExecutor(
    const ManagerPtr& manager, std::shared_ptr<Thumbnailer> maker,
    LookPrintFunc look) {
  return ThumbExecutor(FinderOf(manager), std::move(maker), std::move(look));
}

}  // namespace lumbra::library
