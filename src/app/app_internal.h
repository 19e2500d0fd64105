// The application object of a library window: the composition root that
// every page reaches the rest of the program through. Headless for now: it
// holds the log wiring of the main window's shell.
#ifndef LUMBRA_APP_APP_INTERNAL_H_
#define LUMBRA_APP_APP_INTERNAL_H_

#include <memory>
#include <string_view>

namespace lumbra::logs {
class Ring;
}

namespace lumbra::app {

class App {
 public:
  App() = default;
  // Gives the general log back to standard error alone.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // With a logs folder: the log ring is replaced by one that writes
  // lumbra.log there, and from here on every line of the general log goes
  // to standard error and into the ring (source "app" unless it names one).
  // With "" nothing changes.
  void connectShell(std::string_view logs);

  // Closes the log ring: its file writer ends once what is queued is
  // written. Later lines still reach standard error and the ring's memory.
  void closeShell();

  // The log ring, or nullptr before connectShell.
  const std::shared_ptr<logs::Ring>& ring() const { return ring_; }

 private:
  std::shared_ptr<logs::Ring> ring_;
};

}  // namespace lumbra::app

#endif  // LUMBRA_APP_APP_INTERNAL_H_
