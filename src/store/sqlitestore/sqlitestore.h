// The app database `kov.db` in the data folder: the scheduler's job rows,
// small documents, model licence acceptances and the job state history.
#ifndef LUMBRA_STORE_SQLITESTORE_SQLITESTORE_H_
#define LUMBRA_STORE_SQLITESTORE_SQLITESTORE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "jobs/store.h"
#include "store/store.h"

namespace lumbra::store::sqlitedb {
class Conn;
}

namespace lumbra::store::sqlitestore {

// One recorded state change of a job.
struct JobEvent {
  core::Time At{};
  std::string State;
  std::string Detail;  // the error code recorded with the change, or ""
};

class Checkpointer;
class JobsRepo;
class DocumentsRepo;
class LicencesRepo;

class Store {
 public:
  // Creates the folder (0755) when needed, opens and migrates kov.db in it.
  // Failure: "sqlitestore: %w".
  static core::Result<std::unique_ptr<Store>> Open(const core::Context& ctx,
                                                   std::string_view dir);
  ~Store();

  const std::string& Path() const { return path_; }
  const std::string& Dir() const { return dir_; }

  jobs::Store& Jobs();
  store::Documents& Documents();
  store::Licences& Licences();

  // The job's recorded state changes, oldest first.
  core::Result<std::vector<JobEvent>> JobEvents(const core::Context& ctx,
                                                std::string_view job_id);

  // Closes the connection (and the checkpointer's).
  core::Result<void> Close();

 private:
  Store(std::string dir, std::string path, std::unique_ptr<sqlitedb::Conn> conn,
        std::unique_ptr<Checkpointer> checkpointer);

  std::string dir_;
  std::string path_;
  std::unique_ptr<sqlitedb::Conn> conn_;
  // Copies the log into the file while the jobs are saved; may be null.
  // Declared before the repositories, which tell it of their commits, so that
  // it outlives them.
  std::unique_ptr<Checkpointer> checkpointer_;
  std::unique_ptr<JobsRepo> jobs_;
  std::unique_ptr<DocumentsRepo> documents_;
  std::unique_ptr<LicencesRepo> licences_;
};

// The schema version of a database file that is not open, after an integrity
// check. Failure: "sqlitestore: %s: %w" with the path.
core::Result<int64_t> CheckFile(const core::Context& ctx, std::string_view path);

// Rewrites every text that names a path under old_dir to the same path under
// new_dir in a database file that is not open, in one transaction. Returns the
// number of changed rows.
core::Result<int64_t> RewritePaths(const core::Context& ctx,
                                   std::string_view path,
                                   std::string_view old_dir,
                                   std::string_view new_dir);

}  // namespace lumbra::store::sqlitestore

#endif  // LUMBRA_STORE_SQLITESTORE_SQLITESTORE_H_
