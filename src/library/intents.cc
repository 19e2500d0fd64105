#include "library/intents_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <nlohmann/json.hpp>

#include "atomicfile/errors.h"
#include "atomicfile/file.h"
#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/id.h"
#include "core/json.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/disk_ops_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Op = FileStep::Op;

constexpr const char* kOpNames[] = {"restore", "copy-back", "move-back",
                                    "remove", "remove-dir"};

std::string opName(Op op) { return kOpNames[static_cast<int>(op)]; }

std::optional<Op> opOf(std::string_view name) {
  for (int i = 0; i < 5; ++i) {
    if (name == kOpNames[i]) return static_cast<Op>(i);
  }
  return std::nullopt;
}

// A path inside the library folder relative to it; others as they are.
std::string stored(const Library& lib, const std::string& path) {
  auto [rel, inside] = core::Rel(lib.Dir(), core::CleanPath(path));
  return inside && !rel.empty() ? rel : path;
}

core::Json stepsJSON(const Library& lib, const std::vector<FileStep>& steps) {
  core::Json list = core::Json::array();
  for (const FileStep& s : steps) {
    core::Json one = {{"op", opName(s.op)}, {"from", stored(lib, s.from)}};
    if (!s.to.empty()) one["to"] = stored(lib, s.to);
    if (s.ino != 0) one["ino"] = s.ino;
    list.push_back(std::move(one));
  }
  return list;
}

std::optional<std::vector<FileStep>> stepsOf(const core::Json* list) {
  std::vector<FileStep> out;
  if (list == nullptr) return out;
  if (!list->is_array()) return std::nullopt;
  for (const core::Json& one : *list) {
    if (!one.is_object()) return std::nullopt;
    FileStep s;
    const core::Json* op = core::FindKey(one, "op");
    const core::Json* from = core::FindKey(one, "from");
    const core::Json* to = core::FindKey(one, "to");
    const core::Json* ino = core::FindKey(one, "ino");
    if (op == nullptr || !op->is_string() || from == nullptr ||
        !from->is_string() || (to != nullptr && !to->is_string()) ||
        (ino != nullptr && !ino->is_number_unsigned())) {
      return std::nullopt;
    }
    auto known = opOf(op->get<std::string>());
    if (!known) return std::nullopt;
    s.op = *known;
    s.from = from->get<std::string>();
    if (to != nullptr) s.to = to->get<std::string>();
    if (ino != nullptr) s.ino = ino->get<uint64_t>();
    if (s.from.empty()) return std::nullopt;
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<Intent> intentOf(const core::Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto text = [](const core::Json& obj, const char* key) {
    const core::Json* v = core::FindKey(obj, key);
    return v != nullptr && v->is_string() ? v->get<std::string>()
                                          : std::string();
  };
  Intent in;
  in.item = text(j, "item");
  if (!sqlitedb::ValidID(in.item)) return std::nullopt;
  const core::Json* probe = core::FindKey(j, "committed");
  if (probe == nullptr || !probe->is_object()) return std::nullopt;
  in.committed.version = text(*probe, "version");
  auto field = [&](const char* key, std::optional<std::string>& out) {
    if (const core::Json* v = core::FindKey(*probe, key);
        v != nullptr && v->is_string()) {
      out = v->get<std::string>();
    }
  };
  field("hash", in.committed.hash);
  field("relPath", in.committed.rel_path);
  field("absPath", in.committed.abs_path);
  field("live", in.committed.live);
  auto undo = stepsOf(core::FindKey(j, "undo"));
  auto after = stepsOf(core::FindKey(j, "after"));
  if (!undo || !after) return std::nullopt;
  in.undo = std::move(*undo);
  in.after = std::move(*after);
  return in;
}

// The item's row as a record's probe and path checks read it.
struct RowState {
  bool found = false;
  std::string hash, rel_path, abs_path, live;
};

core::Result<RowState> rowState(Library& lib, const core::Context& ctx,
                                const std::string& id) {
  auto rows = internal::Writer(lib).Query(
      ctx, "SELECT hash, rel_path, abs_path, live FROM items WHERE id = ?",
      {sqlitedb::Value(id)});
  if (!rows) return core::Fail(rows.error());
  RowState st;
  if (rows->rows.empty()) return st;
  const auto& r = rows->rows.front();
  st.found = true;
  st.hash = sqlitedb::AsString(r[0]);
  st.rel_path = sqlitedb::AsString(r[1]);
  st.abs_path = sqlitedb::AsString(r[2]);
  st.live = sqlitedb::AsString(r[3]);
  return st;
}

core::Result<bool> committed(Library& lib, const core::Context& ctx,
                             const Intent& in, const RowState& row) {
  if (!in.committed.version.empty()) {
    auto rows = internal::Writer(lib).Query(
        ctx, "SELECT 1 FROM versions WHERE id = ?",
        {sqlitedb::Value(in.committed.version)});
    if (!rows) return core::Fail(rows.error());
    return !rows->rows.empty();
  }
  if (!row.found) return false;
  const CommitProbe& p = in.committed;
  return (!p.hash || *p.hash == row.hash) &&
         (!p.rel_path || *p.rel_path == row.rel_path) &&
         (!p.abs_path || *p.abs_path == row.abs_path) &&
         (!p.live || *p.live == row.live);
}

// The absolute path of a stored one, when a record may touch it: inside the
// item's folder, or (trusted libraries only) beside the item's linked file
// or one dot-folder below that. `anywhere` admits any absolute path (the
// target of a move back, which never replaces a file).
std::optional<std::string> resolve(const Library& lib, const Intent& in,
                                   const RowState& row, const std::string& p,
                                   bool anywhere) {
  if (p.find('\0') != std::string::npos) return std::nullopt;
  if (!p.starts_with('/')) {
    auto owned = internal::OwnedPath(lib, in.item, lib.Dir() + "/" + p);
    if (!owned) return std::nullopt;
    return *owned;
  }
  std::string clean = core::CleanPath(p);
  if (anywhere) return clean;
  if (lib.Trust() != TrustGranted || row.abs_path.empty()) return std::nullopt;
  std::string beside = core::Dir(core::CleanPath(row.abs_path));
  std::string parent = core::Dir(clean);
  if (parent == beside) return clean;
  if (core::Dir(parent) == beside && core::Base(parent).starts_with('.')) {
    return clean;
  }
  return std::nullopt;
}

bool lstatOf(const std::string& path, struct stat* st) {
  return ::lstat(path.c_str(), st) == 0;
}

// Renames from to to, or to a free name beside it when that is taken.
core::Result<void> moveBack(const std::string& from, const std::string& to) {
  int err = renameNoReplace(from, to);
  if (err == EEXIST) err = renameNoReplace(from, core::FreeName(to));
  if (err != 0) return core::Fail(atomicfile::PathError("rename", from, err));
  return {};
}

core::Result<void> copyOver(const std::string& from, const std::string& to) {
  auto bytes = atomicfile::ReadSmall(from, INT64_MAX);
  if (!bytes) return core::Fail(bytes.error());
  int fd = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return core::Fail(atomicfile::PathError("open", to, errno));
  atomicfile::File f(fd, to);
  auto wrote = f.Write(*bytes);
  auto synced = wrote ? atomicfile::FullSync(f) : core::Result<void>{};
  auto closed = f.Close();
  if (!wrote) return wrote;
  if (!synced) return synced;
  return closed;
}

core::Result<void> runStep(const FileStep& s, const std::string& from,
                           const std::string& to) {
  struct stat st;
  if (!lstatOf(from, &st)) {
    if (errno == ENOENT) return {};  // done already
    return core::Fail(atomicfile::PathError("lstat", from, errno));
  }
  switch (s.op) {
    case Op::kRestore: {
      struct stat there;
      if (lstatOf(to, &there) && there.st_ino == st.st_ino &&
          there.st_dev == st.st_dev) {
        if (::unlink(from.c_str()) != 0) {
          return core::Fail(atomicfile::PathError("unlink", from, errno));
        }
        return {};
      }
      if (::rename(from.c_str(), to.c_str()) != 0) {
        return core::Fail(atomicfile::PathError("rename", from, errno));
      }
      return {};
    }
    case Op::kCopyBack: {
      if (!S_ISREG(st.st_mode)) return {};
      if (auto r = copyOver(from, to); !r) return r;
      ::unlink(from.c_str());
      return {};
    }
    case Op::kMoveBack:
      if (s.ino != 0 && st.st_ino != s.ino) {
        ::unlink(from.c_str());  // a copy of a file still at its place
        return {};
      }
      return moveBack(from, to);
    case Op::kRemove:
      if (S_ISDIR(st.st_mode) || (s.ino != 0 && st.st_ino != s.ino)) return {};
      if (::unlink(from.c_str()) != 0) {
        return core::Fail(atomicfile::PathError("unlink", from, errno));
      }
      return {};
    case Op::kRemoveDir:
      ::rmdir(from.c_str());  // a folder that is not empty stays
      return {};
  }
  return {};
}

// Runs the steps in order; a step that fails is logged and the others run.
void runSteps(const Library& lib, const Intent& in, const RowState& row,
              const std::vector<FileStep>& steps) {
  for (const FileStep& s : steps) {
    auto from = resolve(lib, in, row, s.from, false);
    struct stat st;
    if (!from && !s.from.starts_with('/') &&
        !lstatOf(lib.Dir() + "/" + s.from, &st) &&
        (errno == ENOENT || errno == ENOTDIR)) {
      continue;  // nothing there: the step's work is done
    }
    std::optional<std::string> to;
    if (s.op == Op::kRestore || s.op == Op::kCopyBack ||
        s.op == Op::kMoveBack) {
      to = resolve(lib, in, row, s.to, s.op == Op::kMoveBack);
      if (to && s.op == Op::kCopyBack && s.to.starts_with('/') &&
          *to != core::CleanPath(row.abs_path)) {
        to.reset();  // only the item's own linked file is written over
      }
    } else {
      to = std::string();
    }
    if (!from || !to) {
      core::Log(core::kWarning,
                core::Sprintf("library: item %s: an interrupted change names "
                              "%q, which is not its to touch",
                              in.item, !from ? s.from : s.to));
      continue;
    }
    if (auto r = runStep(s, *from, *to); !r) {
      core::Log(core::kWarning,
                core::Sprintf("library: item %s: finishing an interrupted "
                              "change: %v",
                              in.item, r.error()));
    }
  }
}

}  // namespace

namespace internal {

core::Result<std::string> RecordIntent(const Library& lib,
                                       const Intent& intent) {
  core::Json probe = core::Json::object();
  if (!intent.committed.version.empty()) {
    probe["version"] = intent.committed.version;
  }
  if (intent.committed.hash) probe["hash"] = *intent.committed.hash;
  if (intent.committed.rel_path) probe["relPath"] = *intent.committed.rel_path;
  if (intent.committed.abs_path) probe["absPath"] = *intent.committed.abs_path;
  if (intent.committed.live) probe["live"] = *intent.committed.live;
  core::Json j = {{"item", intent.item},
                  {"committed", std::move(probe)},
                  {"undo", stepsJSON(lib, intent.undo)},
                  {"after", stepsJSON(lib, intent.after)}};
  std::string path = lib.Dir() + "/" + std::string(kIntentsDir) + "/" +
                     core::NewID() + ".json";
  if (auto r = atomicfile::WriteJSON(path, j, 0644); !r) {
    return core::Fail(
        core::Errorf("library: recording a change of item %s: %w",
                     intent.item, r.error()));
  }
  return path;
}

void DropIntent(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

size_t FinishIntents(Library& lib, const core::Context& ctx) {
  std::string dir = lib.Dir() + "/" + std::string(kIntentsDir);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (atomicfile::IsTempName(name)) {
      ::unlink((dir + "/" + name).c_str());  // a record never written whole
    } else if (name.ends_with(".json") && !name.starts_with('.')) {
      names.push_back(name);
    }
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());  // oldest first
  size_t done = 0;
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    auto text = atomicfile::ReadRegular(path, 1 << 20);
    std::optional<Intent> in;
    if (text) {
      if (auto j = core::ParseJSON(*text)) in = intentOf(*j);
    }
    if (!in) {
      core::Log(core::kWarning,
                core::Sprintf("library: %s: not a record of a change; "
                              "dropped",
                              path));
      DropIntent(path);
      continue;
    }
    auto row = rowState(lib, ctx, in->item);
    auto was = row ? committed(lib, ctx, *in, *row)
                   : core::Result<bool>(core::Fail(row.error()));
    if (!was) {
      core::Log(core::kWarning,
                core::Sprintf("library: %s: kept for the next open: %v", path,
                              was.error()));
      continue;
    }
    runSteps(lib, *in, *row, *was ? in->after : in->undo);
    DropIntent(path);
    ++done;
  }
  return done;
}

}  // namespace internal
}  // namespace lumbra::library
