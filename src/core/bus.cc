#include "core/bus.h"

#include <algorithm>

namespace lumbra::core {
namespace {

bool Matches(std::string_view want, std::string_view topic) {
  if (want == topic) return true;
  return !want.empty() && want.back() == '.' && topic.starts_with(want);
}

}  // namespace

Unsubscribe Bus::Subscribe(Handler fn, std::vector<std::string> topics) {
  auto sub = std::make_shared<Subscription>();
  sub->topics = std::move(topics);
  sub->fn = std::move(fn);
  {
    std::lock_guard lock(mu_);
    subs_.push_back(sub);
  }
  std::weak_ptr<Subscription> weak = sub;
  return [this, weak] {
    auto s = weak.lock();
    if (!s || s->dead.exchange(true)) return;
    std::lock_guard lock(mu_);
    auto it = std::find(subs_.begin(), subs_.end(), s);
    if (it != subs_.end()) subs_.erase(it);
  };
}

void Bus::Publish(const Event& ev) {
  std::string_view topic = ev.Topic();
  std::vector<std::shared_ptr<Subscription>> copy;
  {
    std::lock_guard lock(mu_);
    copy = subs_;
  }
  for (const auto& sub : copy) {
    if (sub->dead.load()) continue;
    if (sub->topics.empty()) {
      sub->fn(ev);
      continue;
    }
    for (const auto& want : sub->topics) {
      if (Matches(want, topic)) {
        sub->fn(ev);
        break;
      }
    }
  }
}

size_t Bus::Len() const {
  std::lock_guard lock(mu_);
  return subs_.size();
}

Unsubscribe Subscribe(Bus* bus, Handler fn, std::vector<std::string> topics) {
  if (bus == nullptr) return [] {};
  return bus->Subscribe(std::move(fn), std::move(topics));
}

void Publish(Bus* bus, const Event& ev) {
  if (bus != nullptr) bus->Publish(ev);
}

size_t Len(const Bus* bus) { return bus == nullptr ? 0 : bus->Len(); }

}  // namespace lumbra::core
