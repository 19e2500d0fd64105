// A scheduler that does nothing, for the tests of packages that only submit
// jobs: each test overrides what it watches (Submit, mostly).
#ifndef LUMBRA_JOBS_NULL_SCHEDULER_TEST_H_
#define LUMBRA_JOBS_NULL_SCHEDULER_TEST_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "jobs/scheduler.h"

namespace lumbra::jobs::jobtest {

class NullScheduler : public Scheduler {
 public:
  core::Result<void> Cancel(const core::Context&, std::string_view) override {
    return {};
  }
  core::Result<void> Close() override { return {}; }
  core::Result<Job> Get(const core::Context&, std::string_view) override {
    return core::Fail(core::ErrNotFound);
  }
  bool Idle() override { return true; }
  core::Result<std::vector<Job>> List(const core::Context&,
                                      const Filter&) override {
    return std::vector<Job>{};
  }
  void Register(std::string_view, std::shared_ptr<Executor>) override {}
  core::Result<void> Retry(const core::Context&, std::string_view) override {
    return {};
  }
  core::Result<void> Start(const core::Context&) override { return {}; }
  core::Result<std::string> Submit(const core::Context&, const Spec&) override {
    return core::Fail(core::ErrNotSupported);
  }
  core::Result<std::map<std::string, std::string>> SubmitGraph(
      const core::Context&, const std::vector<Node>&) override {
    return core::Fail(core::ErrNotSupported);
  }
};

}  // namespace lumbra::jobs::jobtest

#endif  // LUMBRA_JOBS_NULL_SCHEDULER_TEST_H_
