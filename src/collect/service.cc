#include "collect/service.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "collect/rules.h"
#include "core/format.h"
#include "core/paths.h"
#include "jobs/scheduler.h"
#include "library/catalogue/folders.h"
#include "library/ingest/jobspec.h"
#include "library/library.h"

namespace lumbra::collect {

const core::Error ErrNoLibrary =
    core::Error::Sentinel("collect: no library is open");

namespace {

// The names in a folder, sorted; none when it cannot be read.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

struct Walk {
  int max_files;
  int max_skips;
  Expanded out;
  bool full = false;  // the file limit was reached

  void skip(std::string path, std::string reason) {
    if (static_cast<int>(out.Skipped.size()) < max_skips) {
      out.Skipped.push_back({std::move(path), std::move(reason), ""});
    }
  }
  bool done() const {
    return full && static_cast<int>(out.Skipped.size()) >= max_skips;
  }

  void folder(const std::string& dir) {
    for (const std::string& name : namesIn(dir)) {
      if (done()) return;
      std::string path = core::Join(dir, name);
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (std::string why = SkipFolder(name); !why.empty()) {
          skip(path, why);
          continue;
        }
        folder(path);
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      FileInfo info{.Regular = true, .Size = st.st_size, .Flags = 0};
      if (std::string why = SkipFile(path, info); !why.empty()) {
        skip(path, why);
        continue;
      }
      if (static_cast<int>(out.Files.size()) >= max_files) {
        full = true;
        skip(path, "too many files");
        continue;
      }
      out.Files.push_back(path);
    }
  }
};

}  // namespace

Expanded ExpandReport(std::string_view folder, int max_files, int max_skips) {
  Walk w{.max_files = std::max(max_files, 0), .max_skips = std::max(max_skips, 0),
         .out = {}};
  w.folder(core::CleanPath(folder));
  return std::move(w.out);
}

Service::Service(ServiceOptions options) : o_(std::move(options)) {}

core::Result<std::vector<Submitted>> Service::Submit(const core::Context& ctx,
                                                     const ImportRequest& req) {
  std::shared_ptr<library::Library> lib;
  if (req.Library.empty()) {
    if (o_.Current) lib = o_.Current();
    if (lib == nullptr) return core::Fail(ErrNoLibrary);
  } else {
    if (o_.ByID) lib = o_.ByID(req.Library);
    if (lib == nullptr) {
      return core::Fail(core::Errorf(
          "collect: the library this was for is not open: %w",
          core::Wrap(core::ErrNotFound, req.Library)));
    }
  }
  if (o_.Sched == nullptr) return core::Fail(ErrNoLibrary);
  std::string id = lib->ID();

  library::IngestOptions opts;
  opts.Storage = req.Storage;
  opts.Note = req.Note;
  opts.Tags = req.Tags;
  opts.AllowDuplicate = req.AllowDuplicate;
  opts.SourceApp = req.SourceApp;
  opts.Origin = req.Origin;
  opts.MoveSource = req.Move;
  opts.Quiet = req.Quiet;
  for (const std::string& folder : req.Folders) {
    if (library::FolderByID(*lib, ctx, folder)) opts.Folders.push_back(folder);
  }

  // The files of the request, each with the piece it came from.
  std::vector<std::pair<std::string, const Piece*>> files;
  for (const Piece& piece : req.Pieces) {
    int room = kMaxRequestFiles - static_cast<int>(files.size());
    if (room <= 0) break;
    struct stat st;
    if (stat(piece.Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      for (std::string& f : ExpandReport(piece.Path, room, 0).Files) {
        files.emplace_back(std::move(f), &piece);
      }
      continue;
    }
    files.emplace_back(piece.Path, &piece);
  }

  std::vector<Submitted> out;
  for (const auto& [path, piece] : files) {
    library::IngestOptions o = opts;
    bool whole = piece->Path == path;
    if (whole) {
      o.Name = piece->Name;
    }
    o.SourceURL = piece->SourceURL;
    jobs::Spec spec = library::IngestSpec(id, path, o);
    spec.Title = core::Sprintf("Import %s", core::Base(path));
    spec.Priority = req.Priority;
    auto job = o_.Sched->Submit(ctx, spec);
    if (!job) {
      return core::Fail(core::Errorf("collect %s: %w", core::Base(path),
                                     job.error()));
    }
    if (o_.HoldJob) o_.HoldJob(id, *job);
    out.push_back({*job, path});
  }
  return out;
}

}  // namespace lumbra::collect
