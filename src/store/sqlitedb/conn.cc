#include "store/sqlitedb/conn.h"

#include <sqlite3.h>

#include <utility>

#include "core/format.h"
#include "store/sqlitedb/error.h"
#include "store/sqlitedb/stmt_cache.h"

namespace lumbra::store::sqlitedb {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// Statements kept compiled per connection.
constexpr size_t kCachedStatements = 64;
// Virtual machine steps between two looks at the operation's context.
constexpr int kProgressSteps = 1000;

int OnProgress(void* conn_ctx) {
  auto* ctx = *static_cast<const core::Context**>(conn_ctx);
  return ctx != nullptr && ctx->Done() ? 1 : 0;
}

int Bind(sqlite3_stmt* stmt, int index, const Value& v) {
  // The arguments outlive the run and the bindings are cleared before the
  // statement is run again, so nothing needs copying.
  struct Visitor {
    sqlite3_stmt* stmt;
    int index;
    int operator()(std::monostate) const {
      return sqlite3_bind_null(stmt, index);
    }
    int operator()(int64_t i) const {
      return sqlite3_bind_int64(stmt, index, i);
    }
    int operator()(double d) const {
      return sqlite3_bind_double(stmt, index, d);
    }
    int operator()(const std::string& s) const {
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_STATIC,
                                 SQLITE_UTF8);
    }
    int operator()(const Bytes& b) const {
      // An empty vector may have no storage; a null pointer would bind NULL.
      if (b.empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
      return sqlite3_bind_blob64(stmt, index, b.data(), b.size(),
                                 SQLITE_STATIC);
    }
  };
  return std::visit(Visitor{stmt, index}, v.data());
}

// A row callback that keeps every row's values in rows.
RowFn Collect(Rows* rows) {
  return [rows](const Row& row) -> core::Result<void> {
    std::vector<Value> values;
    int n = row.ColumnCount();
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) values.push_back(row.Get(i));
    rows->rows.push_back(std::move(values));
    return {};
  };
}

core::Error ArgCount(size_t want, size_t got) {
  return core::Error(
      core::Sprintf("sqlite: expected %d arguments, got %d", want, got));
}

}  // namespace

// One operation's hold on the connection: its lock, the holding thread and
// the operation's context.
class Conn::Hold {
 public:
  Hold(Conn* conn, std::unique_lock<std::mutex> lock, const core::Context* ctx)
      : conn_(conn), lock_(std::move(lock)) {
    conn_->holder_.store(std::this_thread::get_id());
    conn_->ctx_ = ctx;
  }
  Hold(Hold&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)),
        lock_(std::move(other.lock_)) {}
  Hold& operator=(Hold&&) = delete;
  ~Hold() {
    if (conn_ == nullptr) return;
    conn_->ctx_ = nullptr;
    conn_->holder_.store(std::thread::id());
  }

 private:
  Conn* conn_;
  std::unique_lock<std::mutex> lock_;
};

core::Result<std::unique_ptr<Conn>> Conn::Open(std::string_view path,
                                               bool read_only) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    return core::Fail(
        core::Errorf("sqlite: open %q: %w", path, core::ErrInvalidRequest));
  }
  int flags = read_only ? SQLITE_OPEN_READONLY
                        : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // The connection serialises its own operations.
  flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  std::string p(path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(p.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return core::Fail(core::Errorf("sqlite: open %s: %w", path,
                                   SqliteFailure(rc & 0xff, rc, msg)));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return std::unique_ptr<Conn>(new Conn(db, std::move(p), read_only));
}

Conn::Conn(sqlite3* db, std::string path, bool read_only)
    : db_(db),
      path_(std::move(path)),
      read_only_(read_only),
      cache_(std::make_unique<StmtCache>(db, kCachedStatements)) {
  sqlite3_progress_handler(db_, kProgressSteps, &OnProgress, &ctx_);
}

Conn::~Conn() { (void)Close(); }

core::Result<void> Conn::Close() {
  if (holder_.load() == std::this_thread::get_id()) {
    return core::Fail("sqlite: close: the connection is in use by this thread");
  }
  std::lock_guard lock(mu_);
  if (db_ == nullptr) return {};
  cache_->Clear();
  int rc = sqlite3_close_v2(db_);
  db_ = nullptr;
  if (rc != SQLITE_OK) {
    return core::Fail(core::Errorf(
        "sqlite: close: %w", SqliteFailure(rc & 0xff, rc, sqlite3_errstr(rc))));
  }
  return {};
}

core::Result<Conn::Hold> Conn::Take(const core::Context& ctx) {
  if (holder_.load() == std::this_thread::get_id()) {
    return core::Fail("sqlite: the connection is in use by this thread");
  }
  std::unique_lock lock(mu_);
  if (db_ == nullptr) return core::Fail(ErrClosed);
  if (auto err = ctx.Err()) return core::Fail(*err);
  return Hold(this, std::move(lock), &ctx);
}

core::Error Conn::Failure(int rc) const {
  if ((rc & 0xff) == SQLITE_INTERRUPT && ctx_ != nullptr) {
    if (auto err = ctx_->Err()) return *err;
  }
  int ext = sqlite3_extended_errcode(db_);
  if ((ext & 0xff) != (rc & 0xff)) ext = rc;
  return SqliteFailure(ext & 0xff, ext, sqlite3_errmsg(db_));
}

core::Result<void> Conn::QueryLocked(std::string_view sql, const Args& args,
                                     const RowFn& fn, Rows* names) {
  StmtCache::Lease lease;
  if (int rc = cache_->Prepare(sql, &lease); rc != SQLITE_OK) {
    return core::Fail(Failure(rc));
  }
  sqlite3_stmt* stmt = lease.stmt();
  if (stmt == nullptr) {
    if (!args.empty()) return core::Fail(ArgCount(0, args.size()));
    return {};
  }
  if (!BlankSQL(lease.tail())) {
    return core::Fail("sqlite: a query must be one statement");
  }
  size_t want = static_cast<size_t>(sqlite3_bind_parameter_count(stmt));
  if (want != args.size()) return core::Fail(ArgCount(want, args.size()));
  for (size_t i = 0; i < args.size(); ++i) {
    if (int rc = Bind(stmt, static_cast<int>(i + 1), args[i]);
        rc != SQLITE_OK) {
      return core::Fail(Failure(rc));
    }
  }
  Row row(stmt);
  for (bool first = true;; first = false) {
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return core::Fail(Failure(rc));
    // The names are read after the first step: a kept statement whose
    // schema changed is compiled again by it ("SELECT *" gains columns).
    if (first && names != nullptr) {
      int n = sqlite3_column_count(stmt);
      names->columns.reserve(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        names->columns.emplace_back(name != nullptr ? name : "");
      }
    }
    if (rc == SQLITE_DONE) return {};
    auto r = core::Guard("sqlite: query", [&] { return fn(row); });
    if (!r) return r;
  }
}

core::Result<ExecResult> Conn::ExecLocked(std::string_view sql,
                                          const Args& args) {
  ExecResult out;
  size_t used = 0;
  std::string_view rest = sql;
  for (;;) {
    StmtCache::Lease lease;
    if (int rc = cache_->Prepare(rest, &lease); rc != SQLITE_OK) {
      return core::Fail(Failure(rc));
    }
    sqlite3_stmt* stmt = lease.stmt();
    if (stmt == nullptr) break;
    // Arguments are checked before a statement runs: too few for this one,
    // or any left over when it is the last.
    size_t want = static_cast<size_t>(sqlite3_bind_parameter_count(stmt));
    bool last = BlankSQL(lease.tail());
    if (used + want > args.size() || (last && used + want != args.size())) {
      return core::Fail(ArgCount(used + want, args.size()));
    }
    for (size_t i = 0; i < want; ++i) {
      if (int rc = Bind(stmt, static_cast<int>(i + 1), args[used + i]);
          rc != SQLITE_OK) {
        return core::Fail(Failure(rc));
      }
    }
    used += want;
    int64_t before = sqlite3_total_changes64(db_);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return core::Fail(Failure(rc));
    // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or
    // DELETE; it belongs to this statement only when something changed.
    if (sqlite3_total_changes64(db_) != before)
      out.changes += sqlite3_changes64(db_);
    rest = lease.tail();
    if (last) break;
  }
  if (used != args.size()) return core::Fail(ArgCount(used, args.size()));
  out.last_insert_id = sqlite3_last_insert_rowid(db_);
  return out;
}

core::Result<Rows> Conn::Query(const core::Context& ctx, std::string_view sql,
                               const Args& args) {
  auto hold = Take(ctx);
  if (!hold) return core::Fail(hold.error());
  Rows rows;
  auto r = QueryLocked(sql, args, Collect(&rows), &rows);
  if (!r) return core::Fail(r.error());
  return rows;
}

core::Result<void> Conn::QueryEach(const core::Context& ctx,
                                   std::string_view sql, const Args& args,
                                   const RowFn& fn) {
  auto hold = Take(ctx);
  if (!hold) return core::Fail(hold.error());
  return QueryLocked(sql, args, fn, nullptr);
}

core::Result<ExecResult> Conn::Exec(const core::Context& ctx,
                                    std::string_view sql, const Args& args) {
  auto hold = Take(ctx);
  if (!hold) return core::Fail(hold.error());
  return ExecLocked(sql, args);
}

core::Result<void> Conn::TransactionLocked(
    const std::function<core::Result<void>(Tx&)>& fn, Tx& tx) {
  // Inside an enclosing transaction this one is a savepoint of it.
  const bool nested = sqlite3_get_autocommit(db_) == 0;
  if (auto r = ExecLocked(nested ? "SAVEPOINT tx" : "BEGIN IMMEDIATE", {});
      !r) {
    return core::Fail(core::Errorf("sqlite: begin: %w", r.error()));
  }
  const core::Context* ctx = ctx_;
  // Ending the transaction is not stopped by the context: a rollback must
  // run, and a commit after all the work is done is kept.
  auto rollback = [&] {
    ctx_ = nullptr;
    if (sqlite3_get_autocommit(db_) == 0) {
      if (nested) {
        (void)ExecLocked("ROLLBACK TO tx", {});
        (void)ExecLocked("RELEASE tx", {});
      } else {
        (void)ExecLocked("ROLLBACK", {});
      }
    }
    ctx_ = ctx;
  };
  auto r = core::Guard("sqlite: transaction", [&] { return fn(tx); });
  if (!r) {
    rollback();
    return r;
  }
  ctx_ = nullptr;
  auto commit = ExecLocked(nested ? "RELEASE tx" : "COMMIT", {});
  ctx_ = ctx;
  if (!commit) {
    rollback();
    return core::Fail(core::Errorf("sqlite: commit: %w", commit.error()));
  }
  return {};
}

core::Result<void> Conn::Enclose(
    const core::Context& ctx, const std::function<core::Result<void>()>& fn,
    const std::function<core::Result<void>(Tx&)>& last) {
  bool began = false;
  {
    auto hold = Take(ctx);
    if (!hold) return core::Fail(hold.error());
    if (sqlite3_get_autocommit(db_) != 0) {
      if (auto r = ExecLocked("BEGIN IMMEDIATE", {}); !r) {
        return core::Fail(core::Errorf("sqlite: begin: %w", r.error()));
      }
      began = true;
    }
  }
  auto r = core::Guard("sqlite: transaction", fn);
  // The end is not stopped by the context: what fn wrote stands.
  const core::Context background = core::Context::Background();
  auto hold = Take(background);
  if (!hold) return core::Fail(hold.error());
  if (sqlite3_get_autocommit(db_) != 0) {
    // An error of fn's rolled the whole transaction back.
    if (!began || !r) return r;
    return core::Fail("sqlite: the enclosing transaction was rolled back");
  }
  if (r) {
    Tx tx(*this);
    (void)TransactionLocked(last, tx);
  }
  if (!began) return r;
  auto commit = ExecLocked("COMMIT", {});
  if (!commit) {
    if (sqlite3_get_autocommit(db_) == 0) (void)ExecLocked("ROLLBACK", {});
    return core::Fail(core::Errorf("sqlite: commit: %w", commit.error()));
  }
  return r;
}

core::Result<void> Conn::InTransaction(
    const core::Context& ctx,
    const std::function<core::Result<void>(Tx&)>& fn) {
  auto hold = Take(ctx);
  if (!hold) return core::Fail(hold.error());
  Tx tx(*this);
  return TransactionLocked(fn, tx);
}

core::Result<std::vector<ExecResult>> Conn::Transaction(
    const core::Context& ctx, const std::vector<Statement>& statements) {
  auto hold = Take(ctx);
  if (!hold) return core::Fail(hold.error());
  std::vector<ExecResult> results;
  results.reserve(statements.size());
  Tx tx(*this);
  auto r = TransactionLocked(
      [&](Tx&) -> core::Result<void> {
        for (size_t i = 0; i < statements.size(); ++i) {
          auto one = ExecLocked(statements[i].sql, statements[i].args);
          if (!one) {
            return core::Fail(
                core::Errorf("sqlite: statement %d: %w", i + 1, one.error()));
          }
          results.push_back(*one);
        }
        return {};
      },
      tx);
  if (!r) return core::Fail(r.error());
  return results;
}

// ---- Tx --------------------------------------------------------------------

core::Result<Rows> Tx::Query(std::string_view sql, const Args& args) {
  Rows rows;
  auto r = conn_.QueryLocked(sql, args, Collect(&rows), &rows);
  if (!r) return core::Fail(r.error());
  return rows;
}

core::Result<void> Tx::QueryEach(std::string_view sql, const Args& args,
                                 const RowFn& fn) {
  return conn_.QueryLocked(sql, args, fn, nullptr);
}

core::Result<ExecResult> Tx::Exec(std::string_view sql, const Args& args) {
  return conn_.ExecLocked(sql, args);
}

}  // namespace lumbra::store::sqlitedb
