// The in-process event bus: publishers hand it event records, subscribers get
// them synchronously on the publisher's thread, by topic or by record type.
#ifndef LUMBRA_CORE_BUS_H_
#define LUMBRA_CORE_BUS_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace lumbra::core {

// Every event record: one fixed, lower-case topic per record type
// ("library.changed", "job.updated").
class Event {
 public:
  virtual ~Event() = default;
  virtual std::string_view Topic() const = 0;
};

using Handler = std::function<void(const Event&)>;
using Unsubscribe = std::function<void()>;

class Bus {
 public:
  // Registers fn for the topics (none = every event). A topic ending in "."
  // takes every topic it begins; any other topic matches exactly. The returned
  // function ends the subscription; calling it again does nothing.
  Unsubscribe Subscribe(Handler fn, std::vector<std::string> topics = {});

  // Delivers ev to every live matching subscription, in the order they were
  // made, before it returns. Handlers run without the bus lock; an exception
  // from a handler passes to the publisher.
  void Publish(const Event& ev);

  // The number of registered subscriptions.
  size_t Len() const;

 private:
  struct Subscription {
    std::vector<std::string> topics;
    Handler fn;
    std::atomic<bool> dead{false};
  };
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Subscription>> subs_;
};

// The same operations on a bus that may be missing: all do nothing then.
Unsubscribe Subscribe(Bus* bus, Handler fn, std::vector<std::string> topics = {});
void Publish(Bus* bus, const Event& ev);
size_t Len(const Bus* bus);

// Typed subscription: fn gets a copy of every event whose record type is E.
template <typename E, typename F>
Unsubscribe On(Bus* bus, F fn) {
  return Subscribe(bus, [fn = std::move(fn)](const Event& ev) {
    if (typeid(ev) != typeid(E)) return;
    E copy = static_cast<const E&>(ev);
    fn(copy);
  });
}

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_BUS_H_
