#include "library/repair_record_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <nlohmann/json.hpp>

#include "atomicfile/errors.h"
#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "library/copydb.h"
#include "library/copydb_internal.h"

namespace lumbra::library {

namespace {

// The record is a few lines; anything larger is not one of ours.
constexpr int64_t kRecordLimit = 4096;

std::string recordPath(std::string_view dir) {
  return std::string(dir) + "/" + std::string(kBackupDir) + "/" +
         std::string(kRepairRecord);
}

std::string dbPath(std::string_view dir, std::string_view suffix) {
  return std::string(dir) + "/" + std::string(kDBName) + std::string(suffix);
}

bool present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A stamp as a repair writes it: digits and one hyphen, nothing that could
// lead a path elsewhere.
bool validStamp(std::string_view stamp) {
  if (stamp.empty() || stamp.size() > 32) return false;
  return std::all_of(stamp.begin(), stamp.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

bool knownSuffix(std::string_view suffix) {
  return std::find(kDBSuffixes.begin(), kDBSuffixes.end(), suffix) !=
         kDBSuffixes.end();
}

core::Result<RepairRecord> readRecord(const std::string& path) {
  auto text = atomicfile::ReadSmall(path, kRecordLimit);
  if (!text) return core::Fail(text.error());
  auto json = core::ParseJSON(*text);
  if (!json) return core::Fail(json.error());
  RepairRecord out;
  const core::Json* stamp = core::FindKey(*json, "stamp");
  const core::Json* files = core::FindKey(*json, "files");
  if (stamp == nullptr || !stamp->is_string() || files == nullptr ||
      !files->is_array()) {
    return core::Fail(core::Errorf("%s: not a repair record: %w", path,
                                   core::ErrInvalidRequest));
  }
  out.stamp = stamp->get<std::string>();
  for (const core::Json& f : *files) {
    if (!f.is_string() || !knownSuffix(f.get<std::string>())) {
      return core::Fail(core::Errorf("%s: not a repair record: %w", path,
                                     core::ErrInvalidRequest));
    }
    out.suffixes.push_back(f.get<std::string>());
  }
  if (!validStamp(out.stamp)) {
    return core::Fail(core::Errorf("%s: not a repair record: %w", path,
                                   core::ErrInvalidRequest));
  }
  return out;
}

}  // namespace

std::string brokenPath(std::string_view dir, std::string_view stamp,
                       std::string_view suffix) {
  return std::string(dir) + "/" + std::string(kBackupDir) + "/kov-broken-" +
         std::string(stamp) + ".db" + std::string(suffix);
}

core::Result<void> writeRepairRecord(std::string_view dir,
                                     const RepairRecord& record) {
  core::Json files = core::Json::array();
  for (const std::string& s : record.suffixes) files.push_back(s);
  core::Json doc = core::Json::object();
  doc["stamp"] = record.stamp;
  doc["files"] = std::move(files);
  return atomicfile::WriteJSON(recordPath(dir), doc, 0644);
}

core::Result<void> dropRepairRecord(std::string_view dir) {
  const std::string path = recordPath(dir);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return core::Fail(atomicfile::PathError("remove", path, errno));
  }
  return syncFile(std::string(dir) + "/" + std::string(kBackupDir));
}

core::Result<void> undoRepair(std::string_view dir,
                              const RepairRecord& record) {
  std::optional<core::Error> first;
  auto note = [&first](core::Error err) {
    if (!first) first = std::move(err);
  };
  auto listed = [&record](std::string_view suffix) {
    return std::find(record.suffixes.begin(), record.suffixes.end(),
                     suffix) != record.suffixes.end();
  };
  // The new files go first: a file of the old database that was not moved
  // yet (its set-aside name is absent) is still the old one and stays.
  for (std::string_view suffix : kDBSuffixes) {
    const std::string current = dbPath(dir, suffix);
    bool is_new = !listed(suffix) ||
                  present(brokenPath(dir, record.stamp, suffix));
    if (is_new && ::unlink(current.c_str()) != 0 && errno != ENOENT) {
      note(atomicfile::PathError("remove", current, errno));
    }
  }
  for (std::string_view suffix : kDBSuffixes) {
    if (!listed(suffix)) continue;
    const std::string aside = brokenPath(dir, record.stamp, suffix);
    if (!present(aside)) continue;
    const std::string current = dbPath(dir, suffix);
    if (::rename(aside.c_str(), current.c_str()) != 0) {
      note(atomicfile::PathError("rename", aside, errno));
    }
  }
  dropStrays(dir, record);
  if (auto r = syncFile(std::string(dir)); !r) note(r.error());
  if (first) return core::Fail(*first);
  return {};
}

void dropStrays(std::string_view dir, const RepairRecord& record) {
  for (std::string_view suffix : kDBSuffixes) {
    if (suffix.empty() ||
        std::find(record.suffixes.begin(), record.suffixes.end(), suffix) !=
            record.suffixes.end()) {
      continue;
    }
    ::unlink(brokenPath(dir, record.stamp, suffix).c_str());
  }
}

core::Result<void> finishRepair(std::string_view dir) {
  const std::string path = recordPath(dir);
  if (!present(path)) return {};
  auto record = readRecord(path);
  if (!record) {
    return core::Fail(core::Errorf(
        "library: %s: a repair was cut short and its record cannot be read: "
        "%w",
        dir, record.error()));
  }
  if (auto r = undoRepair(dir, *record); !r) {
    return core::Fail(core::Errorf(
        "library: %s: undoing a repair that was cut short: %w", dir,
        r.error()));
  }
  if (auto r = dropRepairRecord(dir); !r) return r;
  core::Log(core::kWarning,
            core::Sprintf("library: %s: a repair of the database was cut "
                          "short: the old database is back in place",
                          dir));
  return {};
}

}  // namespace lumbra::library
