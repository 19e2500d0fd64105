#include "linkwatch/index.h"

#include <algorithm>
#include <unordered_set>

#include "core/paths.h"

namespace lumbra::linkwatch {

void Index::Reset(const std::vector<library::Item>& items) {
  items_.clear();
  dirs_.clear();
  by_dir_.clear();
  for (const auto& it : items) Put(it);
}

void Index::Update(const std::vector<std::string>& ids,
                   const std::vector<library::Item>& items) {
  for (const auto& id : ids) Remove(id);
  for (const auto& it : items) Put(it);
}

void Index::Put(const library::Item& item) {
  Remove(item.ID);
  items_[item.ID] = {item.AbsPath, item.Missing};
  std::string dir = core::Dir(item.AbsPath);
  by_dir_[dir].push_back(item.ID);
  if (!item.Missing) ++dirs_[dir];
}

void Index::Remove(const std::string& id) {
  auto it = items_.find(id);
  if (it == items_.end()) return;
  std::string dir = core::Dir(it->second.path);
  bool missing = it->second.missing;
  items_.erase(it);
  if (auto d = by_dir_.find(dir); d != by_dir_.end()) {
    auto& ids = d->second;
    if (auto at = std::find(ids.begin(), ids.end(), id); at != ids.end()) {
      *at = ids.back();
      ids.pop_back();
    }
    if (ids.empty()) by_dir_.erase(d);
  }
  if (!missing) {
    if (auto c = dirs_.find(dir); c != dirs_.end() && --c->second < 1) {
      dirs_.erase(c);
    }
  }
}

std::vector<std::string> Index::Affected(const std::set<std::string>& paths,
                                         const std::set<std::string>& roots,
                                         const std::string& volumes) const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& id) {
    if (seen.insert(id).second) out.push_back(id);
  };
  bool disks = !volumes.empty() && paths.count(volumes) > 0;
  for (const auto& p : paths) {
    if (p == volumes || roots.count(p) > 0) continue;
    if (auto d = by_dir_.find(p); d != by_dir_.end()) {
      for (const auto& id : d->second) add(id);
    }
    if (auto d = by_dir_.find(core::Dir(p)); d != by_dir_.end()) {
      for (const auto& id : d->second) {
        if (items_.at(id).path == p) add(id);
      }
    }
  }
  if (disks || !roots.empty()) {
    // Map order would not be the order found; walk the folders in order.
    for (const auto& [dir, ids] : by_dir_) {
      for (const auto& id : ids) {
        const LinkedAt& at = items_.at(id);
        bool take =
            disks && (at.missing || core::Within(volumes, at.path));
        for (auto r = roots.begin(); !take && r != roots.end(); ++r) {
          take = core::WithinOrSame(*r, dir);
        }
        if (take) add(id);
      }
    }
  }
  if (!paths.empty()) {
    for (const auto& [dir, ids] : by_dir_) {
      if (paths.count(core::Dir(dir)) == 0) continue;
      for (const auto& id : ids) add(id);
    }
  }
  return out;
}

}  // namespace lumbra::linkwatch
