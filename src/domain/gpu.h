// The GPU job tracker: the jobs of lane "gpu" that are waiting, queued or
// running, kept from the scheduler's updates.
#ifndef LUMBRA_DOMAIN_GPU_H_
#define LUMBRA_DOMAIN_GPU_H_

#include <mutex>
#include <set>
#include <string>

namespace lumbra::jobs {
struct Updated;
}  // namespace lumbra::jobs

namespace lumbra::domain {

class GpuJobs {
 public:
  // Notes one update; true when a tracked job stopped being active, so the
  // engine gate should hand out its turn again. Updates of other lanes and
  // updates carrying an output chunk change nothing.
  bool Note(const jobs::Updated& update);
  // True while at least one gpu job is waiting, queued or running.
  bool Busy() const;

 private:
  mutable std::mutex mu_;
  std::set<std::string> ids_;
};

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_GPU_H_
