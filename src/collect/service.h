// The collect service: files and folders handed in by other programs (the
// local API, drops, the command line) become "library.ingest" jobs of the
// library they are for, folders walked with the import rules.
#ifndef LUMBRA_COLLECT_SERVICE_H_
#define LUMBRA_COLLECT_SERVICE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/meta.h"

namespace lumbra::jobs {
class Scheduler;
}  // namespace lumbra::jobs
namespace lumbra::library {
class Library;
}  // namespace lumbra::library

namespace lumbra::collect {

// A path left out of a walk and why.
struct Skip {
  std::string Path;    // "path": absolute
  std::string Reason;  // "reason": a short English reason
  std::string Code;    // "code": left out of JSON when empty

  bool operator==(const Skip&) const = default;
};

// What a folder walk took and left out.
struct Expanded {
  std::vector<std::string> Files;
  std::vector<Skip> Skipped;
};

// Walks folder with the import rules: hidden and excluded folders are
// reported with their reason and not entered, excluded files reported with
// theirs; links, devices, pipes and sockets are passed over unreported.
// Beyond max_files each further file is reported as "too many files", and
// the walk stops once max_skips reports are held after that; reports beyond
// max_skips are dropped. Files come in name order, folder by folder.
Expanded ExpandReport(std::string_view folder, int max_files, int max_skips);

// The most files one request may expand to.
inline constexpr int kMaxRequestFiles = 10000;

// One file or folder of an import request.
struct Piece {
  std::string Path;
  std::string Name;       // the item's name; "" for the file's
  std::string SourceURL;  // where it came from
  bool Temporary = false; // lies in a temporary folder of ours
};

// What to import and how.
struct ImportRequest {
  std::string Library;  // the library id; "" for the current library
  std::vector<Piece> Pieces;
  std::string Origin;
  std::vector<std::string> Folders;  // folder ids; missing ones are dropped
  std::vector<std::string> Tags;
  std::string Note;
  library::Storage Storage;  // "" for the library's default
  bool Move = false;
  int Priority = 0;
  bool AllowDuplicate = false;
  std::string SourceApp;
  bool Quiet = false;
};

// One submitted import job.
struct Submitted {
  std::string Job;
  std::string Path;

  bool operator==(const Submitted&) const = default;
};

// "collect: no library is open".
extern const core::Error ErrNoLibrary;

// What the service works with.
struct ServiceOptions {
  // The library of the front view, or null.
  std::function<std::shared_ptr<library::Library>()> Current;
  // The open library with that id, or null; never opens one.
  std::function<std::shared_ptr<library::Library>(std::string_view)> ByID;
  jobs::Scheduler* Sched = nullptr;
  // Holds the library open until the job ends; may be empty.
  std::function<void(std::string_view library, std::string_view job)> HoldJob;
};

class Service {
 public:
  explicit Service(ServiceOptions options);

  // Submits one "library.ingest" job per file of the request, titled
  // "Import <name>", folders expanded with the import rules (at most 10,000
  // files a request), and holds the library until each job ends. Results in
  // the order of the files. Failures: "collect: no library is open"
  // (ErrNoLibrary); "collect: the library this was for is not open: %w"; a
  // submission's failure as "collect <name>: %w" after the files before it
  // were submitted.
  core::Result<std::vector<Submitted>> Submit(const core::Context& ctx,
                                              const ImportRequest& req);

 private:
  ServiceOptions o_;
};

}  // namespace lumbra::collect

#endif  // LUMBRA_COLLECT_SERVICE_H_
