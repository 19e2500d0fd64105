// A connection to one SQLite database: queries, statements and transactions,
// one operation at a time, so that several tasks may share a connection.
#ifndef LUMBRA_STORE_SQLITEDB_CONN_H_
#define LUMBRA_STORE_SQLITEDB_CONN_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/row.h"
#include "store/sqlitedb/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lumbra::store::sqlitedb {

class StmtCache;
class Tx;

// The rows of a query with the names of its columns.
struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
};

// What a statement did: the rows it changed and the last inserted row id.
struct ExecResult {
  int64_t changes = 0;
  int64_t last_insert_id = 0;
};

class Conn {
 public:
  // Opens the database at path: read-write, creating the file when it is
  // missing, or read-only. Extended result codes are on and a busy database
  // is waited for up to 5 seconds.
  static core::Result<std::unique_ptr<Conn>> Open(std::string_view path,
                                                  bool read_only);

  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  // Closes the connection when Close was not called.
  ~Conn();

  // Runs one statement and returns all its rows. A text holding more than
  // one statement is refused.
  core::Result<Rows> Query(const core::Context& ctx, std::string_view sql,
                           const Args& args = {});

  // Runs one statement and calls fn for each row, in order; an error of fn
  // ends the query and is returned.
  core::Result<void> QueryEach(const core::Context& ctx, std::string_view sql,
                               const Args& args, const RowFn& fn);

  // Runs every statement of the text in order, each taking the next
  // arguments for its parameters; rows are dropped. Returns the rows changed
  // (summed over the statements) and the last inserted row id.
  core::Result<ExecResult> Exec(const core::Context& ctx, std::string_view sql,
                                const Args& args = {});

  // Runs the statements in one transaction begun with "BEGIN IMMEDIATE". The
  // first failing statement rolls everything back and gives
  // "sqlite: statement %d: %w" with its 1-based position.
  core::Result<std::vector<ExecResult>> Transaction(
      const core::Context& ctx, const std::vector<Statement>& statements);

  // Runs fn inside a transaction begun with "BEGIN IMMEDIATE", holding the
  // connection throughout: commits when fn succeeds, rolls back when it fails
  // (its error is returned) or throws. Inside fn use only the Tx: the
  // connection refuses calls from the thread that holds it.
  core::Result<void> InTransaction(
      const core::Context& ctx,
      const std::function<core::Result<void>(Tx&)>& fn);

  // Runs fn with one transaction, begun with "BEGIN IMMEDIATE", open on the
  // connection across fn's calls: every statement fn runs through this
  // connection joins it, and the transactions fn begins (InTransaction,
  // Transaction) become savepoints of it. Then, when fn succeeded, runs
  // `last` inside it (a failing `last` is undone alone), and commits. What
  // fn wrote is committed even when fn fails, as its own transactions
  // would have been without the enclosing one; fn's error is returned.
  // Fails without running fn when the transaction cannot begin, and with
  // the commit's error when the commit fails. Inside an open transaction,
  // fn and `last` simply join it.
  core::Result<void> Enclose(const core::Context& ctx,
                             const std::function<core::Result<void>()>& fn,
                             const std::function<core::Result<void>(Tx&)>& last);

  // Closes the connection; later operations fail with ErrClosed. Closing
  // twice is harmless.
  core::Result<void> Close();

  const std::string& Path() const { return path_; }
  bool ReadOnly() const { return read_only_; }

 private:
  friend class Tx;
  class Hold;

  Conn(sqlite3* db, std::string path, bool read_only);

  // Takes the connection for one operation on this thread.
  core::Result<Hold> Take(const core::Context& ctx);

  core::Result<void> QueryLocked(std::string_view sql, const Args& args,
                                 const RowFn& fn, Rows* names);
  core::Result<ExecResult> ExecLocked(std::string_view sql, const Args& args);
  core::Result<void> TransactionLocked(
      const std::function<core::Result<void>(Tx&)>& fn, Tx& tx);
  core::Error Failure(int rc) const;

  sqlite3* db_;
  std::string path_;
  bool read_only_;
  std::mutex mu_;
  // The thread that holds mu_, to refuse a second operation from it instead
  // of waiting for itself.
  std::atomic<std::thread::id> holder_{};
  // The context of the running operation (under mu_), read by the progress
  // handler that stops a query when the context ends.
  const core::Context* ctx_ = nullptr;
  std::unique_ptr<StmtCache> cache_;
};

// The connection inside Conn::InTransaction, valid only until fn returns.
class Tx {
 public:
  core::Result<Rows> Query(std::string_view sql, const Args& args = {});
  core::Result<void> QueryEach(std::string_view sql, const Args& args,
                               const RowFn& fn);
  core::Result<ExecResult> Exec(std::string_view sql, const Args& args = {});

 private:
  friend class Conn;
  explicit Tx(Conn& conn) : conn_(conn) {}
  Conn& conn_;
};

}  // namespace lumbra::store::sqlitedb

#endif  // LUMBRA_STORE_SQLITEDB_CONN_H_
