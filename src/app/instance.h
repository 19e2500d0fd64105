// The one running application: its id on the session bus, through which a
// second start hands its arguments and working folder to the first, and a
// lock file, which alone decides where no session bus can be reached.
#ifndef LUMBRA_APP_INSTANCE_H_
#define LUMBRA_APP_INSTANCE_H_

#include <string>
#include <string_view>

#include "core/fd.h"

struct _GApplication;

namespace lumbra::app {

// The application's id on the session bus.
inline constexpr std::string_view kApplicationID = "dev.dorvik.lumbra";

// The instance lock of the application whose home folder is home:
// "lumbra/instance.lock" in $XDG_RUNTIME_DIR when that is an absolute path,
// else "instance.lock" in the home folder.
std::string InstanceLockPath(std::string_view home);

class Instance {
 public:
  Instance() = default;
  // Gives up the bus id and the lock.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Claims the application for this process, started with argv; true when
  // it is the first. When another process owns the id on the session bus,
  // this start's arguments and working folder are handed to it and the
  // answer is false. Otherwise the lock at lock_path decides: false while
  // another process holds it. The first keeps the id and the lock until the
  // Instance goes, and logs each later start handed to it while the main
  // loop runs. A bus that cannot be reached leaves the lock alone to decide;
  // a lock that cannot be made is logged and does not stop the start.
  bool Claim(int argc, char** argv, const std::string& lock_path);

 private:
  _GApplication* app_ = nullptr;
  core::UniqueFD lock_;
};

}  // namespace lumbra::app

#endif  // LUMBRA_APP_INSTANCE_H_
