#include "store/sqlitestore/sqlitestore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "core/format.h"
#include "core/log.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/embedded.h"
#include "store/sqlitedb/error.h"
#include "store/sqlitedb/migration.h"
#include "store/sqlitedb/open.h"
#include "store/sqlitestore/checkpointer.h"
#include "store/sqlitestore/repos.h"

namespace lumbra::store::sqlitestore {

// The migrations compiled into the program (generated from migrations/).
std::span<const sqlitedb::EmbeddedFile> MigrationFiles();

namespace {

// The writer's settings once a checkpointer runs beside it.
constexpr const char* kWithCheckpointer[] = {
    "PRAGMA wal_autocheckpoint = 10000",
    "PRAGMA journal_size_limit = 67108864",
};

core::Result<void> MakeDirs(const std::string& dir) {
  std::string partial;
  size_t pos = 0;
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    partial = dir.substr(0, next);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      return core::Fail(core::Sprintf("mkdir %s: %s", partial, std::strerror(errno)));
    }
    pos = next + 1;
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return core::Fail(core::Sprintf("mkdir %s: not a folder", dir));
  }
  return {};
}

}  // namespace

Store::Store(std::string dir, std::string path, std::unique_ptr<sqlitedb::Conn> conn,
             std::unique_ptr<Checkpointer> checkpointer)
    : dir_(std::move(dir)),
      path_(std::move(path)),
      conn_(std::move(conn)),
      checkpointer_(std::move(checkpointer)) {
  std::function<void()> committed;
  if (checkpointer_) committed = [c = checkpointer_.get()] { c->Committed(); };
  jobs_ = std::make_unique<JobsRepo>(*conn_, std::move(committed));
  documents_ = std::make_unique<DocumentsRepo>(*conn_);
  licences_ = std::make_unique<LicencesRepo>(*conn_);
}

Store::~Store() { (void)Close(); }

core::Result<std::unique_ptr<Store>> Store::Open(const core::Context& ctx,
                                                 std::string_view dir) {
  auto fail = [](const core::Error& e) {
    return core::Fail(core::Errorf("sqlitestore: %w", e));
  };
  std::string folder(dir);
  if (folder.empty()) return fail(core::Error("no data folder"));
  if (auto made = MakeDirs(folder); !made) return fail(made.error());
  auto migrations = sqlitedb::LoadMigrations(sqlitedb::FileTree(MigrationFiles()),
                                             "migrations");
  if (!migrations) return fail(migrations.error());
  std::string path = folder + "/kov.db";
  auto conn = sqlitedb::OpenWith(ctx, path, *migrations);
  if (!conn) return fail(conn.error());
  // A statement that may fail halfway keeps its undo records in memory, not
  // in a temporary file: every save of a job is one (its trigger writes the
  // job's history).
  if (auto r = (*conn)->Query(ctx, "PRAGMA temp_store = MEMORY"); !r) {
    (void)(*conn)->Close();
    return fail(r.error());
  }
  std::unique_ptr<Checkpointer> checkpointer;
  if (auto started = Checkpointer::Start(path)) {
    checkpointer = std::move(*started);
  } else {
    // Only slower without it: the writer then makes every checkpoint itself.
    core::Log(core::kWarning, core::Sprintf("sqlitestore: %v", started.error()));
  }
  if (checkpointer) {
    // With the log copied meanwhile, the writer's own checkpoint (which
    // waits for two syncs) is needed only to start the log over: after
    // about 40 MB of it. A log that grew so far keeps its size, as cutting it
    // back after every checkpoint costs more than the room it frees.
    for (const char* pragma : kWithCheckpointer) {
      if (auto r = (*conn)->Query(ctx, pragma); !r) {
        checkpointer.reset();
        (void)(*conn)->Close();
        return fail(core::Errorf("%s: %w", pragma, r.error()));
      }
    }
  }
  return std::unique_ptr<Store>(
      new Store(folder, path, std::move(*conn), std::move(checkpointer)));
}

jobs::Store& Store::Jobs() { return *jobs_; }
store::Documents& Store::Documents() { return *documents_; }
store::Licences& Store::Licences() { return *licences_; }

core::Result<std::vector<JobEvent>> Store::JobEvents(const core::Context& ctx,
                                                     std::string_view job_id) {
  std::vector<JobEvent> out;
  auto r = conn_->QueryEach(
      ctx, "SELECT at, state, detail FROM job_events WHERE job_id = ? ORDER BY at, rowid",
      {job_id}, [&](const sqlitedb::Row& row) -> core::Result<void> {
        out.push_back({sqlitedb::FromMS(row.Get(0)), row.Text(1), row.Text(2)});
        return {};
      });
  if (!r) return core::Fail(sqlitedb::Wrap("job events", r.error()));
  return out;
}

core::Result<void> Store::Close() {
  // The checkpointer's connection first: the writer's close, the last one,
  // then checkpoints and removes the log as before.
  if (checkpointer_) checkpointer_->Stop();
  if (!conn_) return {};
  return conn_->Close();
}

}  // namespace lumbra::store::sqlitestore
