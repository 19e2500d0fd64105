#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"
#include "store/sqlitestore/repos.h"

namespace lumbra::store::sqlitestore {
namespace {

using sqlitedb::Args;
using sqlitedb::Value;

constexpr std::string_view kColumns =
    "j.id, j.kind, j.lane, j.priority, j.state, j.owner, j.title, j.attempt, "
    "j.max_attempts, j.idempotent, j.params, j.progress, j.result, j.error, "
    "j.created_at, j.started_at, j.finished_at";

constexpr std::string_view kUpsert =
    "INSERT INTO jobs (id, kind, lane, priority, state, owner, title, attempt, "
    "max_attempts, idempotent, params, progress, result, error, created_at, "
    "started_at, finished_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET kind = excluded.kind, lane = excluded.lane, "
    "priority = excluded.priority, state = excluded.state, owner = excluded.owner, "
    "title = excluded.title, attempt = excluded.attempt, "
    "max_attempts = excluded.max_attempts, idempotent = excluded.idempotent, "
    "params = excluded.params, progress = excluded.progress, "
    "result = excluded.result, error = excluded.error, "
    "created_at = excluded.created_at, started_at = excluded.started_at, "
    "finished_at = excluded.finished_at";

// A copy of a job that a later copy in the same group replaces: only its state
// change is written, which the job's history records (the trigger on state
// adds the event as a full save would). Arguments: state, error, id.
constexpr std::string_view kSetState = "UPDATE jobs SET state = ?, error = ? WHERE id = ?";
constexpr size_t kIDColumn = 0;
constexpr size_t kStateColumn = 4;
constexpr size_t kErrorColumn = 13;

// The job's row, in the table's column order.
core::Result<Args> RowOf(const jobs::Job& job) {
  if (job.ID.empty() || job.Kind.empty()) {
    return core::Fail(core::Errorf("job %q: id and kind are required: %w", job.ID,
                                   core::ErrInvalidRequest));
  }
  if (!job.Params.empty() && !ValidJSON(job.Params)) {
    return core::Fail(core::Errorf("job %s: params are not JSON: %w", job.ID,
                                   core::ErrInvalidRequest));
  }
  if (!job.Result.empty() && !ValidJSON(job.Result)) {
    return core::Fail(core::Errorf("job %s: result is not JSON: %w", job.ID,
                                   core::ErrInvalidRequest));
  }
  Value progress;
  if (!(job.Progress == jobs::Progress{})) progress = jobs::EncodeProgress(job.Progress);
  Value error;
  if (job.Err) {
    auto text = jobs::EncodeError(*job.Err);
    if (!text) {
      return core::Fail(core::Errorf("job %s: error: %w", job.ID, text.error()));
    }
    error = *text;
  }
  return Args{job.ID,
              job.Kind,
              job.Lane,
              job.Priority,
              job.State,
              job.Owner,
              job.Title,
              job.Attempt,
              job.MaxAttempts <= 0 ? int64_t{1} : job.MaxAttempts,
              job.Idempotent ? 1 : 0,
              job.Params.empty() ? std::string("null") : job.Params,
              progress,
              job.Result.empty() ? Value() : Value(job.Result),
              error,
              sqlitedb::MS(job.Created).IsNull() ? Value(int64_t{0})
                                                 : sqlitedb::MS(job.Created),
              sqlitedb::MS(job.Started),
              sqlitedb::MS(job.Finished)};
}

core::Result<jobs::Job> ReadJob(const sqlitedb::Row& row) {
  jobs::Job job;
  job.ID = row.Text(0);
  job.Kind = row.Text(1);
  job.Lane = row.Text(2);
  job.Priority = row.Int(3);
  job.State = row.Text(4);
  job.Owner = row.Text(5);
  job.Title = row.Text(6);
  job.Attempt = row.Int(7);
  job.MaxAttempts = row.Int(8);
  job.Idempotent = row.Int(9) != 0;
  std::string params = row.Text(10);
  if (params != "null") job.Params = std::move(params);
  if (!row.IsNull(11)) {
    auto p = jobs::DecodeProgress(row.Text(11));
    if (!p) return core::Fail(core::Errorf("job %s: progress: %w", job.ID, p.error()));
    job.Progress = *p;
  }
  if (!row.IsNull(12)) job.Result = row.Text(12);
  if (!row.IsNull(13)) {
    auto e = jobs::DecodeError(row.Text(13));
    if (!e) return core::Fail(core::Errorf("job %s: error: %w", job.ID, e.error()));
    job.Err = *e;
  }
  job.Created = sqlitedb::FromMS(row.Get(14));
  job.Started = sqlitedb::FromMS(row.Get(15));
  job.Finished = sqlitedb::FromMS(row.Get(16));
  if (!row.IsNull(17)) {
    auto deps = core::ParseJSON(row.Text(17));
    if (!deps || !deps->is_array()) {
      core::Error why = deps ? core::Error("not a list") : deps.error();
      return core::Fail(core::Errorf("job %s: deps: %w", job.ID, why));
    }
    for (const auto& d : *deps) {
      if (!d.is_string()) {
        return core::Fail(core::Errorf("job %s: deps: %w", job.ID,
                                       core::Error("not a text")));
      }
      job.After.push_back(d.get<std::string>());
    }
  }
  return job;
}

// The length of text as SQLite's substr() counts it: a byte from 0xc0 up
// starts a character that takes the continuation bytes after it, any other
// byte is a character of its own. A prefix ending in ASCII measured this way
// selects exactly the texts that start with its bytes.
int64_t SubstrLength(std::string_view text) {
  int64_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) {
    if (static_cast<unsigned char>(text[i++]) < 0xc0) continue;
    while (i < text.size() &&
           (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) {
      ++i;
    }
  }
  return n;
}

}  // namespace

bool ValidJSON(std::string_view text) {
  return core::Json::accept(text.begin(), text.end());
}

core::Result<void> JobsRepo::SaveJob(const core::Context& ctx, const jobs::Job& job) {
  return Save(ctx, std::span(&job, 1));
}

core::Result<void> JobsRepo::SaveJobs(const core::Context& ctx,
                                      const std::vector<jobs::Job>& jobs) {
  return Save(ctx, jobs);
}

core::Result<void> JobsRepo::Save(const core::Context& ctx, std::span<const jobs::Job> jobs) {
  // Every row is made before the transaction begins: a job the table would
  // refuse fails the group without writing anything.
  std::vector<Args> rows;
  rows.reserve(jobs.size());
  for (const jobs::Job& job : jobs) {
    auto row = RowOf(job);
    if (!row) return core::Fail(row.error());
    rows.push_back(std::move(*row));
  }
  // Where each job's last copy in the group stands.
  std::unordered_map<std::string_view, size_t> last;
  for (size_t i = 0; i < jobs.size(); ++i) last[jobs[i].ID] = i;
  const jobs::Job* failed = nullptr;  // the job whose statement failed
  auto r = conn_.InTransaction(ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
    for (size_t i = 0; i < jobs.size(); ++i) {
      const jobs::Job& job = jobs[i];
      const Args& row = rows[i];
      failed = &job;
      if (last[job.ID] != i) {
        auto set = tx.Exec(kSetState, {row[kStateColumn], row[kErrorColumn], row[kIDColumn]});
        if (!set) return core::Fail(set.error());
        if (set->changes > 0) continue;
        // Not stored yet: inserted in full, as its history starts here.
      }
      if (auto ok = tx.Exec(kUpsert, row); !ok) return core::Fail(ok.error());
      if (auto ok = tx.Exec("DELETE FROM job_deps WHERE job_id = ?", {job.ID}); !ok) {
        return core::Fail(ok.error());
      }
      for (const auto& after : job.After) {
        auto ok = tx.Exec("INSERT OR IGNORE INTO job_deps (job_id, after_id) VALUES (?, ?)",
                          {job.ID, after});
        if (!ok) return core::Fail(ok.error());
      }
    }
    failed = nullptr;
    return {};
  });
  if (r) {
    if (committed_) committed_();
    return {};
  }
  // A failure of the transaction itself (begin, commit) names no job.
  std::string what = failed != nullptr ? "job " + failed->ID
                     : jobs.size() == 1 ? "job " + jobs.front().ID
                                        : core::Sprintf("%d jobs", jobs.size());
  return core::Fail(sqlitedb::Wrap(what, r.error()));
}

core::Result<std::vector<jobs::Job>> JobsRepo::LoadJobs(const core::Context& ctx,
                                                        const jobs::Filter& f) {
  std::vector<std::string> where;
  Args args;
  std::vector<std::string> states;
  if (f.States) {
    states = *f.States;
  } else {
    states = {"waiting", "queued", "running", "interrupted"};
  }
  if (!f.States || !f.States->empty()) {
    std::string cond = "j.state IN (";
    for (size_t i = 0; i < states.size(); ++i) {
      cond += i ? ", ?" : "?";
      args.emplace_back(states[i]);
    }
    where.push_back(cond + ")");
  }
  if (!f.Lane.empty()) {
    where.push_back("j.lane = ?");
    args.emplace_back(f.Lane);
  }
  if (!f.Owner.empty()) {
    if (f.Owner.back() == ':') {
      where.push_back("substr(j.owner, 1, ?) = ?");
      // substr() counts characters, not bytes.
      args.emplace_back(SubstrLength(f.Owner));
      args.emplace_back(f.Owner);
    } else {
      where.push_back("j.owner = ?");
      args.emplace_back(f.Owner);
    }
  }
  if (!f.Kind.empty()) {
    where.push_back("j.kind = ?");
    args.emplace_back(f.Kind);
  }
  if (f.Since != core::Time{}) {
    where.push_back("j.created_at >= ?");
    args.push_back(sqlitedb::MS(f.Since));
  }
  if (f.IDs) {
    where.push_back("j.id IN (SELECT value FROM json_each(?))");
    args.emplace_back(core::EncodeJSON(core::Json(*f.IDs)));
  }
  std::string sql = "SELECT " + std::string(kColumns) +
                    ", (SELECT json_group_array(d.after_id ORDER BY d.rowid) FROM "
                    "job_deps d WHERE d.job_id = j.id) FROM jobs j";
  for (size_t i = 0; i < where.size(); ++i) {
    sql += i ? " AND " : " WHERE ";
    sql += where[i];
  }
  sql += " ORDER BY j.created_at, j.id";
  auto stmt = sqlitedb::Page(std::move(sql), std::move(args), f.Limit, 0);
  std::vector<jobs::Job> out;
  auto r = conn_.QueryEach(ctx, stmt.sql, stmt.args,
                           [&](const sqlitedb::Row& row) -> core::Result<void> {
                             auto job = ReadJob(row);
                             if (!job) return core::Fail(job.error());
                             out.push_back(std::move(*job));
                             return {};
                           });
  if (!r) return core::Fail(sqlitedb::Wrap("jobs", r.error()));
  return out;
}

core::Result<void> JobsRepo::DeleteJobs(const core::Context& ctx, core::Time before) {
  // A finished job goes unless a job that stays waits for it, directly or
  // through a chain of jobs that stay for the same reason.
  constexpr std::string_view kDelete =
      "WITH RECURSIVE kept(id) AS ("
      " SELECT d.after_id FROM job_deps d JOIN jobs w ON w.id = d.job_id"
      " WHERE NOT (w.state IN ('succeeded', 'failed', 'cancelled')"
      " AND w.finished_at IS NOT NULL AND w.finished_at < ?)"
      " UNION SELECT d.after_id FROM job_deps d JOIN kept k ON d.job_id = k.id)"
      " DELETE FROM jobs WHERE state IN ('succeeded', 'failed', 'cancelled')"
      " AND finished_at IS NOT NULL AND finished_at < ?"
      " AND id NOT IN (SELECT id FROM kept)";
  int64_t ms = core::UnixMilli(before);
  auto r = conn_.Exec(ctx, kDelete, {ms, ms});
  if (!r) return core::Fail(sqlitedb::Wrap("jobs", r.error()));
  return {};
}

}  // namespace lumbra::store::sqlitestore
