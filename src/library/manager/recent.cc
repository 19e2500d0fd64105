// The manager's side of the memory of the recent libraries (recent_meta.h).
#include <string>
#include <vector>

#include "library/manager/group_internal.h"
#include "library/manager/manager.h"
#include "settings/store.h"

namespace lumbra::library {

uint64_t Manager::RecentGen() const { return g_->recent.gen(); }

void Manager::ReadRecent() const {
  settings::Settings s = o().Settings->Get();
  std::vector<std::string> folders;
  folders.reserve(s.Library.Recent.size());
  for (const auto& r : s.Library.Recent) folders.push_back(r.Path);
  (void)g_->recent.read(folders);
}

}  // namespace lumbra::library
