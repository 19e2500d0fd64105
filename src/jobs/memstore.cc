#include "jobs/memstore.h"

#include <algorithm>
#include <set>

#include "core/format.h"

namespace lumbra::jobs {
namespace {

core::Result<void> Live(const core::Context& ctx) {
  if (auto err = ctx.Err()) return core::Fail(*err);
  return {};
}

bool Deletable(const Job& job, core::Time before) {
  return Terminal(job.State) && job.Finished != core::Time{} && job.Finished < before;
}

core::Result<void> Storable(const Job& job) {
  if (job.ID.empty() || job.Kind.empty()) {
    return core::Fail(core::Errorf("job %q: id and kind are required: %w", job.ID,
                                   core::ErrInvalidRequest));
  }
  return {};
}

}  // namespace

core::Result<void> MemStore::SaveJob(const core::Context& ctx, const Job& job) {
  if (auto r = Live(ctx); !r) return r;
  if (auto r = Storable(job); !r) return r;
  std::lock_guard lock(mu_);
  jobs_[job.ID] = job;
  return {};
}

core::Result<void> MemStore::SaveJobs(const core::Context& ctx, const std::vector<Job>& jobs) {
  if (auto r = Live(ctx); !r) return r;
  // Every job is checked before any is stored: the group is all or nothing.
  for (const Job& job : jobs) {
    if (auto r = Storable(job); !r) return r;
  }
  std::lock_guard lock(mu_);
  for (const Job& job : jobs) jobs_[job.ID] = job;
  return {};
}

core::Result<std::vector<Job>> MemStore::LoadJobs(const core::Context& ctx, const Filter& filter) {
  if (auto r = Live(ctx); !r) return core::Fail(r.error());
  std::vector<Job> out;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, job] : jobs_) {
      if (filter.Match(job)) out.push_back(job);
    }
  }
  std::sort(out.begin(), out.end(), [](const Job& a, const Job& b) {
    if (a.Created != b.Created) return a.Created < b.Created;
    return a.ID < b.ID;
  });
  if (filter.Limit > 0 && out.size() > static_cast<size_t>(filter.Limit)) {
    out.resize(static_cast<size_t>(filter.Limit));
  }
  return out;
}

core::Result<void> MemStore::DeleteJobs(const core::Context& ctx, core::Time before) {
  if (auto r = Live(ctx); !r) return r;
  std::lock_guard lock(mu_);
  // Kept: every job named by a job that stays, directly or through a chain.
  std::set<std::string> kept;
  std::vector<std::string> todo;
  for (const auto& [id, job] : jobs_) {
    if (Deletable(job, before)) continue;
    todo.insert(todo.end(), job.After.begin(), job.After.end());
  }
  while (!todo.empty()) {
    std::string id = std::move(todo.back());
    todo.pop_back();
    if (!kept.insert(id).second) continue;
    if (auto it = jobs_.find(id); it != jobs_.end()) {
      todo.insert(todo.end(), it->second.After.begin(), it->second.After.end());
    }
  }
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (Deletable(it->second, before) && !kept.contains(it->first)) {
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  return {};
}

}  // namespace lumbra::jobs
