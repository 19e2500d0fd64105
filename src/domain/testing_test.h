// Helpers of the domain's tests: a scheduler that records what is registered
// on it, over a real one.
#ifndef LUMBRA_DOMAIN_TESTING_TEST_H_
#define LUMBRA_DOMAIN_TESTING_TEST_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/scheduler.h"

namespace lumbra::domain::testing {

// Forwards every call to inner and records the kinds registered, in order.
class RecordingScheduler : public jobs::Scheduler {
 public:
  explicit RecordingScheduler(jobs::Scheduler* inner) : inner_(inner) {}

  core::Result<void> Cancel(const core::Context& ctx, std::string_view id) override {
    return inner_->Cancel(ctx, id);
  }
  core::Result<void> Close() override { return inner_->Close(); }
  core::Result<jobs::Job> Get(const core::Context& ctx, std::string_view id) override {
    return inner_->Get(ctx, id);
  }
  bool Idle() override { return inner_->Idle(); }
  core::Result<std::vector<jobs::Job>> List(const core::Context& ctx,
                                            const jobs::Filter& filter) override {
    return inner_->List(ctx, filter);
  }
  void Register(std::string_view kind, std::shared_ptr<jobs::Executor> executor) override {
    {
      std::lock_guard lock(mu_);
      kinds_.emplace_back(kind);
    }
    inner_->Register(kind, std::move(executor));
  }
  core::Result<void> Retry(const core::Context& ctx, std::string_view id) override {
    return inner_->Retry(ctx, id);
  }
  core::Result<void> Start(const core::Context& ctx) override { return inner_->Start(ctx); }
  core::Result<std::string> Submit(const core::Context& ctx, const jobs::Spec& spec) override {
    return inner_->Submit(ctx, spec);
  }
  core::Result<std::map<std::string, std::string>> SubmitGraph(
      const core::Context& ctx, const std::vector<jobs::Node>& nodes) override {
    return inner_->SubmitGraph(ctx, nodes);
  }

  // The kinds registered so far, in order.
  std::vector<std::string> Kinds() const {
    std::lock_guard lock(mu_);
    return kinds_;
  }

 private:
  jobs::Scheduler* inner_;
  mutable std::mutex mu_;
  std::vector<std::string> kinds_;
};

}  // namespace lumbra::domain::testing

#endif  // LUMBRA_DOMAIN_TESTING_TEST_H_
