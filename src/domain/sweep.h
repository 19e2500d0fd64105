// The cache sweeps: leftovers of interrupted work in the cache and temporary
// folders, and compiled tool models that are stale or no longer used. They
// never follow a link: a link named like a leftover stays, and a link inside
// a leftover is removed as a link.
#ifndef LUMBRA_DOMAIN_SWEEP_H_
#define LUMBRA_DOMAIN_SWEEP_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/timeutil.h"

namespace lumbra::domain {

// The direct entries of dir whose names begin with prefix (every name when
// empty) go once nothing anywhere in their tree changed for age; with dirs
// only folders go.
struct sweepRule {
  std::string dir;
  std::string prefix;
  std::chrono::hours age{24};
  bool dirs = false;

  bool operator==(const sweepRule&) const = default;
};

// One compiled copy of a model: its folder and modification time.
struct compiled {
  std::string path;
  core::Time at{};
};

// What a sweep removed: entries and the bytes of their regular files.
struct Swept {
  int64_t count = 0;
  int64_t bytes = 0;
};

// What treeStat finds.
struct TreeStat {
  core::Time newest{};  // the newest modification time in the tree
  int64_t bytes = 0;    // the sizes of its regular files
};

// The folder of temporary files: TMPDIR, or "/tmp" when that is empty.
std::string tempFolder();

// The rules for the cache folder (none when it is empty) and the temporary
// folder (none when it is empty), in the order they are applied.
std::vector<sweepRule> sweepRules(std::string_view cache, std::string_view temp);

// Applies sweepRules and, for each restore parent, a rule for its
// ".kov-restore-" folders after 24 hours. Folders and entries that cannot be
// read are passed over; a removal that fails is not counted.
Swept sweepLeftovers(std::string_view cache, std::string_view temp,
                     const std::vector<std::string>& restore_parents, core::Time now);

// Walks the tree at path without following links (the path itself included)
// and skips what cannot be read.
TreeStat treeStat(const std::string& path);

// In the "coreml" folder: removes model folders untouched for more than 30
// days, and in the others the older compiled copies and stale work, keeping
// the model folder's times as they were.
Swept sweepCompiled(const std::string& coreml, core::Time now);

// In one model's folder: calls remove for work in progress (names beginning
// with ".") untouched for more than 24 hours and for every compiled copy but
// the newest of each model name.
void sweepModel(const std::string& folder, core::Time now,
                const std::function<void(const std::string& path)>& remove);

// The folder name of a model's compiled copies: characters other than
// letters, digits, "-", "." and "_" become "_"; an empty or all-dots name
// becomes "_".
std::string compiledFolder(std::string_view model_id);

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_SWEEP_H_
