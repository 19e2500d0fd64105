#include "domain/disk_watch.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "jobs/sched.h"

namespace lumbra::domain {

std::unique_ptr<diskguard::Watch> NewDiskWatch(DiskWatchOptions opts) {
  diskguard::WatchOptions w;
  w.Guard = std::move(opts.Guard);
  w.Paths = std::move(opts.Paths);
  w.Sched = std::move(opts.Hold);
  w.Changed = [bus = opts.Bus](const diskguard::Status& status) {
    diskguard::Changed ev;
    ev.Status = status;
    core::Publish(bus, ev);
  };
  w.Every = kDiskEvery;
  w.Logf = std::move(opts.Logf);
  return std::make_unique<diskguard::Watch>(std::move(w));
}

diskguard::Holder HolderOf(jobs::Scheduler* sched) {
  diskguard::Holder h;
  if (auto* own = dynamic_cast<jobs::Sched*>(sched)) {
    h.Hold = [own](const diskguard::Levels& levels) { own->Hold(levels); };
  }
  return h;
}

std::vector<core::Unsubscribe> WireDiskWatch(diskguard::Watch* watch, core::Bus* bus) {
  std::vector<core::Unsubscribe> offs;
  offs.push_back(core::On<jobs::Updated>(
      bus, [watch](const jobs::Updated& ev) { watch->JobUpdated(ev); }));
  offs.push_back(core::On<library::ContentChanged>(bus, [watch](const library::ContentChanged& ev) {
    if (ev.What == "items") watch->Freed();
  }));
  return offs;
}

std::vector<std::string> diskPaths(std::string_view data, std::string_view cache,
                                   std::string_view models,
                                   const std::vector<std::string>& libraries) {
  std::vector<std::string> out{std::string(data), std::string(cache)};
  if (!models.empty()) out.emplace_back(models);
  out.insert(out.end(), libraries.begin(), libraries.end());
  return out;
}

std::vector<std::string> restoreParents(const std::vector<library::Info>& known) {
  std::vector<std::string> out;
  for (const library::Info& info : known) {
    if (info.Path.empty() || info.Missing) continue;
    std::filesystem::path dir = std::filesystem::path(info.Path).lexically_normal();
    if (dir.filename().empty()) dir = dir.parent_path();  // a trailing "/"
    std::string parent = dir.parent_path().string();
    if (parent.empty()) continue;
    if (std::find(out.begin(), out.end(), parent) == out.end()) out.push_back(parent);
  }
  return out;
}

}  // namespace lumbra::domain
