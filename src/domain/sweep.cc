#include "domain/sweep.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "datadir/walk.h"

namespace lumbra::domain {
namespace fs = std::filesystem;
namespace {

using std::chrono::hours;

constexpr hours kLeftoverAge{24};
constexpr hours kDropAge{72};
constexpr hours kStaleModel{30 * 24};

core::Time TimeOf(const timespec& ts) {
  return core::Time{} + std::chrono::duration_cast<core::Time::duration>(
                            std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

// The direct entries of dir with their own status; empty when dir cannot be
// read.
std::vector<datadir::WalkEntry> Entries(const std::string& dir) {
  std::vector<datadir::WalkEntry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    datadir::WalkEntry e = datadir::StatEntry(it->path().string());
    if (e.error) continue;
    e.rel = it->path().filename().string();
    out.push_back(std::move(e));
  }
  return out;
}

// Removes path with everything in it; links are removed, not followed.
bool RemoveAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec;
}

void Remove(const std::string& path, Swept& swept) {
  TreeStat st = treeStat(path);
  if (!RemoveAll(path)) return;
  ++swept.count;
  swept.bytes += st.bytes;
}

// "<name>-<16 lower-case hex digits>.mlmodelc": the name, or nothing.
std::optional<std::string> CompiledBase(std::string_view name) {
  constexpr std::string_view kExt = ".mlmodelc";
  constexpr size_t kHex = 16;
  if (name.size() < kExt.size() + kHex + 1 || !name.ends_with(kExt)) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - kExt.size());
  std::string_view hex = stem.substr(stem.size() - kHex);
  if (stem[stem.size() - kHex - 1] != '-') return std::nullopt;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return std::string(stem.substr(0, stem.size() - kHex - 1));
}

}  // namespace

std::string tempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && *t != '\0' ? std::string(t) : std::string("/tmp");
}

std::vector<sweepRule> sweepRules(std::string_view cache_view, std::string_view temp_view) {
  std::vector<sweepRule> rules;
  if (!cache_view.empty()) {
    const fs::path cache(cache_view);
    const fs::path work = cache / "work";
    auto add = [&](const fs::path& dir, std::string prefix, bool dirs) {
      rules.push_back({dir.string(), std::move(prefix), kLeftoverAge, dirs});
    };
    add(work / "tools", "", false);
    add(cache / "ai-work", "", false);
    add(cache / "transcript-work", "", false);
    add(cache / "search", "", false);
    add(cache / "agent-previews", "", false);
    add(cache / "coreml", ".", false);
    add(work / "format-thumbs", "t-", true);
    add(work / "plugin-thumbs", "t-", true);
    add(work, "kov-plugin-add-", false);
  }
  if (!temp_view.empty()) {
    const std::string temp(temp_view);
    struct Temp {
      const char* prefix;
      hours age;
      bool dirs;
    };
    // The desktop's folders of files promised by drag and drop get their rule
    // with the desktop layer, which names their prefix.
    static constexpr Temp kTemp[] = {
        {"kov-drop-", kDropAge, false},      {"kov-pack-", kLeftoverAge, false},
        {"kov-eaglepack-", kLeftoverAge, false}, {"kov-clip-video-", kLeftoverAge, true},
        {"kov-cover-", kLeftoverAge, true},  {"kov-frame-", kLeftoverAge, true},
        {"kov-eps-", kLeftoverAge, true},    {"kov-note-", kLeftoverAge, true},
        {"kov-jxl-", kLeftoverAge, true},    {"kov-meta-", kLeftoverAge, false},
        {"kov-plugin-", kLeftoverAge, true}, {"kov-web-", kDropAge, true},
    };
    for (const Temp& t : kTemp) rules.push_back({temp, t.prefix, t.age, t.dirs});
  }
  return rules;
}

TreeStat treeStat(const std::string& path) {
  TreeStat out;
  auto visit = [&](const datadir::WalkEntry& e) -> core::Result<datadir::WalkStep> {
    if (e.error) return datadir::WalkStep::kGo;  // unreadable: skipped
    out.newest = std::max(out.newest, TimeOf(e.mtime));
    if (e.kind == datadir::EntryKind::kFile) out.bytes += e.size;
    return datadir::WalkStep::kGo;
  };
  // Walk follows a link at its root; a link is measured by itself.
  datadir::WalkEntry root = datadir::StatEntry(path);
  if (root.error) return out;
  if (root.kind != datadir::EntryKind::kFolder) {
    (void)visit(root);
    return out;
  }
  (void)datadir::Walk(path, visit);
  return out;
}

Swept sweepLeftovers(std::string_view cache, std::string_view temp,
                     const std::vector<std::string>& restore_parents, core::Time now) {
  std::vector<sweepRule> rules = sweepRules(cache, temp);
  for (const std::string& parent : restore_parents) {
    rules.push_back({parent, ".kov-restore-", kLeftoverAge, false});
  }
  Swept swept;
  for (const sweepRule& rule : rules) {
    for (const datadir::WalkEntry& e : Entries(rule.dir)) {
      if (!e.rel.starts_with(rule.prefix)) continue;
      if (e.kind == datadir::EntryKind::kLink) continue;
      if (rule.dirs && e.kind != datadir::EntryKind::kFolder) continue;
      TreeStat st = treeStat(e.path);
      if (now - st.newest < rule.age) continue;
      if (!RemoveAll(e.path)) continue;
      ++swept.count;
      swept.bytes += st.bytes;
    }
  }
  return swept;
}

void sweepModel(const std::string& folder, core::Time now,
                const std::function<void(const std::string& path)>& remove) {
  std::map<std::string, std::vector<compiled>> groups;
  for (const datadir::WalkEntry& e : Entries(folder)) {
    if (e.rel.starts_with(".")) {
      if (now - treeStat(e.path).newest > kLeftoverAge) remove(e.path);
      continue;
    }
    if (e.kind != datadir::EntryKind::kFolder) continue;
    if (auto base = CompiledBase(e.rel)) {
      groups[*base].push_back({e.path, TimeOf(e.mtime)});
    }
  }
  for (auto& [base, copies] : groups) {
    std::stable_sort(copies.begin(), copies.end(),
                     [](const compiled& a, const compiled& b) { return a.at > b.at; });
    for (size_t i = 1; i < copies.size(); ++i) remove(copies[i].path);
  }
}

Swept sweepCompiled(const std::string& coreml, core::Time now) {
  Swept swept;
  for (const datadir::WalkEntry& e : Entries(coreml)) {
    if (e.kind != datadir::EntryKind::kFolder || e.rel.starts_with(".")) continue;
    if (now - TimeOf(e.mtime) > kStaleModel) {
      Remove(e.path, swept);
      continue;
    }
    int64_t before = swept.count;
    sweepModel(e.path, now, [&](const std::string& path) { Remove(path, swept); });
    if (swept.count != before) {
      // Removing copies touched the folder; it must not look recently used.
      const timespec times[2] = {e.mtime, e.mtime};
      (void)utimensat(AT_FDCWD, e.path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }
  return swept;
}

std::string compiledFolder(std::string_view model_id) {
  std::string out;
  bool dots = true;
  for (char c : model_id) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_';
    out += keep ? c : '_';
    if (c != '.') dots = false;
  }
  if (out.empty() || dots) return "_";
  return out;
}

}  // namespace lumbra::domain
