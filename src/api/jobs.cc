#include "api/jobs.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "api/records.h"
#include "jobs/records.h"
#include "jobs/scheduler.h"
#include "library/derived/agent_views.h"
#include "library/library.h"

namespace lumbra::api {

namespace {

constexpr int kPasses = 4;

// The job's result; an empty object when it does not decode.
core::Json ResultOf(const jobs::Job& job) {
  auto doc = core::ParseJSON(job.Result);
  return doc && doc->is_object() ? std::move(*doc) : core::Json::object();
}


bool Ended(std::string_view state) {
  return state == jobs::kSucceeded || state == "failed" || state == "cancelled";
}

}  // namespace

core::Json JobItemJSON(const JobItem& j) {
  core::Json out = core::Json::object();
  out["job"] = j.Job;
  out["kind"] = j.Kind;
  out["state"] = j.State;
  if (!j.Error.empty()) out["error"] = j.Error;
  if (!j.Next.empty()) out["next"] = j.Next;
  if (j.Item) out["item"] = ToItem(*j.Item, {});
  if (j.Existing) out["existing"] = true;
  if (!j.Merged.empty()) {
    if (auto m = core::ParseJSON(j.Merged)) out["merged"] = std::move(*m);
  }
  if (j.Capture) {
    core::Json c = core::Json::object();
    c["job"] = j.Capture->Job;
    c["kind"] = j.Capture->Kind;
    c["state"] = j.Capture->State;
    if (!j.Capture->Error.empty()) c["error"] = j.Capture->Error;
    out["capture"] = std::move(c);
  }
  return out;
}

std::shared_ptr<library::Library> JobReader::JobLib(std::string_view owner) const {
  constexpr std::string_view kPrefix = "library:";
  if (owner.starts_with(kPrefix) && owner.size() > kPrefix.size()) {
    return libs_.ByID ? libs_.ByID(owner.substr(kPrefix.size())) : nullptr;
  }
  return libs_.Current ? libs_.Current() : nullptr;
}

std::pair<JobItem, bool> JobReader::Resolve(const core::Context& ctx,
                                            std::string_view id) const {
  JobItem out;
  out.Job = std::string(id);
  if (sched_ == nullptr) return {out, false};
  std::string look(id);
  for (int pass = 0; pass < kPasses; ++pass) {
    auto job = sched_->Get(ctx, look);
    if (!job) return {out, false};
    out.Kind = job->Kind;
    out.State = job->State;
    out.Error = job->Err ? job->Err->Message : "";
    if (job->State != jobs::kSucceeded) return {out, true};
    core::Json result = ResultOf(*job);
    if (job->Kind == "web.download") {
      out.Next = TextField(result, "ingestJob");
      look = out.Next;
      continue;
    }
    if (job->Kind != "library.ingest" && job->Kind != "web.capture") {
      return {out, true};
    }
    auto lib = JobLib(job->Owner);
    std::string item_id = TextField(result, "item");
    if (lib != nullptr && (job->Kind == "library.ingest" || !item_id.empty())) {
      out.Lib = lib->ID();
    }
    if (lib != nullptr && !item_id.empty()) {
      if (auto item = library::AgentItem(*lib, ctx, item_id)) {
        out.Item = std::move(*item);
        if (job->Kind == "library.ingest") {
          const core::Json* existing = core::FindKey(result, "existing");
          out.Existing = existing != nullptr && existing->is_boolean() &&
                         existing->get<bool>();
          const core::Json* merged = core::FindKey(result, "merged");
          if (merged != nullptr && merged->is_object() &&
              !merged->value("locked", false)) {
            out.Merged = core::EncodeJSON(*merged, {.indent = -1, .escape_html = false});
          }
        }
      }
    }
    if (job->Kind == "library.ingest" && capture_of_) {
      std::string capture = capture_of_(job->ID);
      if (!capture.empty()) {
        if (auto c = sched_->Get(ctx, capture)) {
          out.Capture = CaptureState{c->ID, c->Kind, c->State,
                                     c->Err ? c->Err->Message : ""};
        }
      }
    }
    return {out, true};
  }
  return {out, true};
}

std::pair<JobItem, bool> JobReader::Until(const core::Context& ctx,
                                          std::string_view id, Deadline deadline,
                                          std::chrono::milliseconds interval,
                                          const StopTest& stop) const {
  for (;;) {
    auto [item, found] = Resolve(ctx, id);
    if (stop(item, found)) return {item, true};
    if (std::chrono::steady_clock::now() >= deadline || ctx.Done()) {
      return {item, false};
    }
    auto left = deadline - std::chrono::steady_clock::now();
    ctx.WaitFor(std::min<std::chrono::steady_clock::duration>(interval, left));
  }
}

JobItem JobReader::WaitJob(const core::Context& ctx, std::string_view id,
                           Deadline deadline) const {
  return Until(ctx, id, deadline, std::chrono::milliseconds(100),
               [](const JobItem& j, bool found) {
                 return !found || j.Item.has_value() ||
                        ((j.State == "failed" || j.State == "cancelled") &&
                         j.Next.empty());
               })
      .first;
}

bool JobReader::Settled(const core::Context& ctx, std::string_view id,
                        Deadline deadline) const {
  bool last_found = false;
  auto [item, stopped] =
      Until(ctx, id, deadline, std::chrono::milliseconds(200),
            [&last_found](const JobItem& j, bool found) {
              last_found = found;
              return !found || j.Item.has_value() || Ended(j.State);
            });
  return last_found && (item.Item.has_value() || item.State == jobs::kSucceeded);
}

void JobReader::Settle(const std::vector<std::string>& ids,
                       const std::function<void(bool)>& done) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  auto [ctx, cancel] = core::WithTimeout(core::Context::Background(),
                                         std::chrono::minutes(11));
  bool all = !ids.empty();
  for (const auto& id : ids) {
    if (!Settled(ctx, id, deadline)) all = false;
  }
  done(all);
  cancel();
}

void JobOwners::Add(std::string_view client, std::string_view job) {
  if (client.empty() || job.empty()) return;
  std::lock_guard lock(mu_);
  auto& owned = by_client_[std::string(client)];
  if (!owned.ids.emplace(job).second) return;
  owned.order.emplace_back(job);
  if (owned.order.size() > kPerClient) {
    owned.ids.erase(owned.order.front());
    owned.order.pop_front();
  }
}

bool JobOwners::Owns(std::string_view client, std::string_view job) const {
  std::lock_guard lock(mu_);
  auto it = by_client_.find(client);
  return it != by_client_.end() && it->second.ids.contains(job);
}

}  // namespace lumbra::api

namespace lumbra::api {

void Server::GetJob(Request& req, Response& res) {
  const std::string& id = req.params.at(0);
  // A paired browser reads only the jobs of its own adds.
  bool own = req.scope != kScopeCollect || owners_->Owns(req.client, id);
  auto [item, found] = own ? jobs_->Resolve(req.ctx, id)
                           : std::pair<JobItem, bool>{JobItem{}, false};
  if (!found) {
    WriteError(res, 404, "not_found", "no such job");
    return;
  }
  if (req.scope == kScopeCollect) {
    owners_->Add(req.client, item.Next);
    if (item.Capture) owners_->Add(req.client, item.Capture->Job);
  }
  WriteJSON(res, 200, JobItemJSON(item));
}

}  // namespace lumbra::api
