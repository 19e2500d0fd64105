// Submission of jobs and graphs, and the dependency machinery behind After.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/format.h"
#include "jobs/errors.h"
#include "jobs/sched.h"

namespace lumbra::jobs {
namespace {

// Orders the nodes depth first so that every node comes after the nodes of
// the graph it names; nodes that name none keep their input order.
core::Result<std::vector<size_t>> TopoOrder(const std::vector<Node>& nodes,
                                            const std::unordered_map<std::string, size_t>& pos) {
  enum Mark { kUnseen, kInProgress, kDone };
  std::vector<Mark> marks(nodes.size(), kUnseen);
  std::vector<size_t> order;
  order.reserve(nodes.size());
  // An explicit stack of (node, next After entry to look at), so a long
  // chain cannot exhaust the thread's stack.
  std::vector<std::pair<size_t, size_t>> stack;
  for (size_t start = 0; start < nodes.size(); ++start) {
    if (marks[start] != kUnseen) continue;
    marks[start] = kInProgress;
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      const auto& after = nodes[node].Spec.After;
      if (next == after.size()) {
        marks[node] = kDone;
        order.push_back(node);
        stack.pop_back();
        continue;
      }
      auto it = pos.find(after[next++]);
      if (it == pos.end()) continue;
      size_t dep = it->second;
      if (marks[dep] == kInProgress) {
        return core::Fail(core::Errorf("%w: cycle through %q", ErrInvalidJob, nodes[dep].Key));
      }
      if (marks[dep] == kUnseen) {
        marks[dep] = kInProgress;
        stack.emplace_back(dep, 0);
      }
    }
  }
  return order;
}

}  // namespace

core::Result<std::string> Sched::Submit(const core::Context& ctx, const Spec& spec) {
  auto ids = SubmitGraph(ctx, {Node{"job", spec}});
  if (!ids) return core::Fail(ids.error());
  return ids->at("job");
}

core::Result<std::map<std::string, std::string>> Sched::SubmitGraph(
    const core::Context& ctx, const std::vector<Node>& nodes) {
  if (nodes.empty()) return core::Fail(core::Errorf("%w: empty graph", ErrInvalidJob));
  std::unordered_map<std::string, size_t> pos;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    if (n.Key.empty()) return core::Fail(core::Errorf("%w: node %d has no key", ErrInvalidJob, i));
    if (!pos.emplace(n.Key, i).second) {
      return core::Fail(core::Errorf("%w: duplicate key %q", ErrInvalidJob, n.Key));
    }
    if (n.Spec.Kind.empty() || n.Spec.Lane.empty()) {
      return core::Fail(core::Errorf("%w: node %q needs a kind and a lane", ErrInvalidJob, n.Key));
    }
  }
  auto order = TopoOrder(nodes, pos);
  if (!order) return core::Fail(order.error());

  // Entries of After that are no keys of the graph name existing jobs.
  std::vector<std::string> outside;
  for (const Node& n : nodes) {
    for (const auto& a : n.Spec.After) {
      if (!pos.contains(a)) outside.push_back(a);
    }
  }
  std::vector<std::string> unknown;
  {
    std::lock_guard lock(mu_);
    if (closed_) return core::Fail(ErrClosed);
    for (const auto& id : outside) {
      if (KnownState(id).empty()) unknown.push_back(id);
    }
  }
  if (!unknown.empty()) {
    if (auto looked = LookupDone(ctx, unknown); !looked) return core::Fail(looked.error());
    std::lock_guard lock(mu_);
    for (const auto& id : unknown) {
      if (KnownState(id).empty()) {
        return core::Fail(core::Errorf("%w: dependency %s", ErrNoSuchJob, id));
      }
    }
  }

  core::Time now = opts_.Now();
  std::vector<std::string> new_ids;
  new_ids.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) new_ids.push_back(opts_.NewID());

  std::vector<Job> made;
  made.reserve(nodes.size());
  for (size_t i : *order) {
    Job job;
    static_cast<Spec&>(job) = nodes[i].Spec;
    job.ID = new_ids[i];
    job.State = kQueued;
    job.Progress.Fraction = -1;
    job.Created = now;
    std::vector<std::string> after;
    std::set<std::string> seen;
    for (const auto& a : nodes[i].Spec.After) {
      auto it = pos.find(a);
      std::string id = it == pos.end() ? a : new_ids[it->second];
      if (seen.insert(id).second) after.push_back(std::move(id));
    }
    job.After = std::move(after);
    if (!job.After.empty()) job.State = kWaiting;
    made.push_back(std::move(job));
  }

  // An ended context refuses the submission before anything is saved; once
  // handed to the writer the jobs are saved whatever becomes of it.
  if (auto err = ctx.Err()) return core::Fail(core::Errorf("jobs: saving: %w", *err));
  // The graph's rows join the writer's next group, all or none of them; the
  // job is reported queued only once its row is committed.
  if (auto saved = outbox_.Commit(made); !saved) {
    if (core::Is(saved.error(), ErrClosed)) return core::Fail(ErrClosed);
    return core::Fail(core::Errorf("jobs: saving: %w", saved.error()));
  }

  {
    std::lock_guard lock(mu_);
    // The rows stay queued or waiting in the store for the next start.
    if (closed_) return core::Fail(ErrClosed);
    for (Job& job : made) {
      // A Start meanwhile may have taken the committed row in already.
      if (jobs_.contains(job.ID)) continue;
      auto entry = std::make_unique<Entry>();
      entry->job = std::move(job);
      Entry* e = entry.get();
      jobs_[e->job.ID] = std::move(entry);
      AddDependents(*e);
      Queue(e);
      Out(*e, "", false);  // committed above already
    }
    for (size_t i : *order) {
      if (Entry* e = Find(new_ids[i]); e != nullptr && e->job.State == kWaiting) Evaluate(e);
    }
  }
  Poke();
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < nodes.size(); ++i) out[nodes[i].Key] = new_ids[i];
  return out;
}

void Sched::AddDependents(const Entry& e) {
  for (const auto& a : e.job.After) {
    auto& list = dependents_[a];
    if (std::find(list.begin(), list.end(), e.job.ID) == list.end()) list.push_back(e.job.ID);
  }
}

core::Result<void> Sched::LookupDone(const core::Context& ctx,
                                     const std::vector<std::string>& ids) {
  Filter filter;
  filter.States = {State(kSucceeded), State(kFailed), State(kCancelled)};
  filter.IDs = ids;
  auto found = core::Guard("store", [&] { return opts_.Store->LoadJobs(ctx, filter); });
  if (!found) return core::Fail(found.error());
  std::lock_guard lock(mu_);
  for (const Job& job : *found) {
    if (!jobs_.contains(job.ID)) done_[job.ID] = DoneJob{job.State, job.Finished};
  }
  return {};
}

void Sched::Evaluate(Entry* e) {
  if (e->job.State != kWaiting) return;
  bool ready = true;
  for (const auto& dep : e->job.After) {
    std::string state = KnownState(dep);
    if (state.empty()) {
      FinishLocked(e, kFailed,
                   JobError("dependency_failed", "A job it depends on is gone: " + dep));
      return;
    }
    if (state == kFailed) {
      FinishLocked(e, kFailed, JobError("dependency_failed", "A job it depends on failed"));
      return;
    }
    if (state == kCancelled) {
      FinishLocked(e, kCancelled, JobError("cancelled", "A job it depends on was cancelled"));
      return;
    }
    // Not succeeded yet: later entries may still end the job now.
    if (state != kSucceeded) ready = false;
  }
  if (!ready) return;
  e->job.State = kQueued;
  Queue(e);
  Out(*e, "", true);
  Poke();
}

void Sched::SettleDependents(std::string id) {
  auto it = dependents_.find(id);
  if (it == dependents_.end()) return;
  // Copied: evaluating may end jobs and settle their own dependents in turn.
  std::vector<std::string> list = it->second;
  for (const auto& dep : list) {
    if (Entry* d = Find(dep)) Evaluate(d);
  }
  if (Terminal(KnownState(id))) dependents_.erase(id);
}

}  // namespace lumbra::jobs
