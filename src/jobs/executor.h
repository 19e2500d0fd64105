// The code that runs one kind of job.
#ifndef LUMBRA_JOBS_EXECUTOR_H_
#define LUMBRA_JOBS_EXECUTOR_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/context.h"
#include "core/error.h"
#include "jobs/records.h"

namespace lumbra::jobs {

// Reports a running job's progress; may be called from any thread.
using ProgressFunc = std::function<void(const Progress&)>;
// Hands out one streamed piece of the result (a JSON text).
using ChunkFunc = std::function<void(std::string_view)>;

class Executor {
 public:
  virtual ~Executor() = default;
  // Runs one attempt of job and returns its result as JSON text (empty stands
  // for "{}") or its failure; a jobs::Error reachable through the returned
  // error chooses the job's error code, message and retry. ctx ends when the
  // job is cancelled or the scheduler closes. job is a copy as it starts
  // (state "running", Attempt counted). chunk is set only for jobs whose Params
  // hold "stream": true; otherwise it is empty and must not be called.
  // Reports made after Run returned are dropped; none may be made once the
  // scheduler is gone.
  virtual core::Result<std::string> Run(const core::Context& ctx, const Job& job,
                                        const ProgressFunc& progress, const ChunkFunc& chunk) = 0;
};

// A plain function with Run's signature serving as an Executor.
class ExecutorFunc : public Executor {
 public:
  using Func = std::function<core::Result<std::string>(
      const core::Context&, const Job&, const ProgressFunc&, const ChunkFunc&)>;
  explicit ExecutorFunc(Func fn) : fn_(std::move(fn)) {}
  core::Result<std::string> Run(const core::Context& ctx, const Job& job,
                                const ProgressFunc& progress, const ChunkFunc& chunk) override {
    return fn_(ctx, job, progress, chunk);
  }

 private:
  Func fn_;
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_EXECUTOR_H_
