// What the supervisor needs of the family of apps that share one machine's
// memory for their models: their runtime files, their loaded bytes, and
// notifications left in their shared folder.
#ifndef LUMBRA_ENGINE_FAMILY_H_
#define LUMBRA_ENGINE_FAMILY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/timeutil.h"

namespace lumbra::engine {

// One loaded model in a runtime file.
struct RuntimeLoaded {
  std::string repo;
  std::string revision;
  std::string worker;                   // written when not empty
  int64_t bytes = 0;
  std::optional<core::Time> idleSince;  // null while in use
};

// The runtime file of one app.
struct RuntimeFile {
  std::string schema;  // "brisel.runtime/1" when empty
  std::string bundleId;
  int64_t pid = 0;
  std::string exe;
  core::Time updated{};
  int64_t budgetBytes = 0;
  std::vector<RuntimeLoaded> loaded;
  bool pasting = false;
};

// A watch on the family folder's notifications; Close ends it.
class FamilyWatch {
 public:
  virtual ~FamilyWatch() = default;
  virtual void Close() = 0;
};

class Family {
 public:
  virtual ~Family() = default;
  // Leaves a notification of topic for every app of the family.
  virtual void Post(std::string_view topic) = 0;
  // Calls fn with the topic of each notification of the topics until the
  // watch is closed; fn runs on a thread of the family.
  virtual core::Result<std::unique_ptr<FamilyWatch>> Watch(
      std::vector<std::string> topics, std::function<void(std::string)> fn) = 0;
  // The bytes every other app's runtime file reports loaded.
  virtual int64_t OthersLoadedBytes(std::string_view bundle_id) = 0;
  // The machine's physical memory; 0 when unknown.
  virtual uint64_t PhysicalMemory() = 0;
  // Writes this app's runtime file and posts "runtime"; "runtime: no bundle
  // id" without one.
  virtual core::Result<void> Write(const RuntimeFile& file) = 0;
  // Removes this app's runtime file (none is no error) and posts "runtime".
  virtual core::Result<void> Remove(std::string_view bundle_id) = 0;
};

// How this app takes part in the family's memory.
struct FamilyMemory {
  std::shared_ptr<Family> Dir;
  std::string BundleID;
  std::function<std::string(std::string_view model)> Revision;  // may be absent
  uint64_t Physical = 0;  // 0: ask the family
};

}  // namespace lumbra::engine

#endif  // LUMBRA_ENGINE_FAMILY_H_
