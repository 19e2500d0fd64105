#include "core/bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumbra::core {
namespace {

struct Content : Event {
  int n = 0;
  std::string_view Topic() const override { return "library.content"; }
};
struct JobUpdated : Event {
  std::string_view Topic() const override { return "job.updated"; }
};

TEST(BusTest, TopicsMatchExactlyOrByPrefix) {
  struct Case {
    std::vector<std::string> topics;
    bool called;
  };
  const Case kCases[] = {
      {{"library.content"}, true},
      {{"library."}, true},
      {{"job.updated", "library."}, true},
      {{}, true},
      {{"library.", "library.content"}, true},  // still once
      {{"library"}, false},
      {{"library.c"}, false},
      {{"job."}, false},
  };
  Bus bus;
  std::vector<int> calls(std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    bus.Subscribe([&calls, i](const Event&) { ++calls[i]; }, kCases[i].topics);
  }
  bus.Publish(Content{});
  for (size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(calls[i], kCases[i].called ? 1 : 0) << "case " << i;
  }
}

TEST(BusTest, EndingInsideDeliveryStopsLaterCalls) {
  Bus bus;
  std::vector<std::string> order;
  Unsubscribe end_second;
  Unsubscribe end_first = bus.Subscribe([&](const Event&) {
    order.push_back("first");
    end_second();  // ends a later subscriber during the delivery
    end_first();   // and itself
  });
  end_second = bus.Subscribe([&](const Event&) { order.push_back("second"); });
  bus.Publish(Content{});
  bus.Publish(Content{});
  EXPECT_EQ(order, std::vector<std::string>{"first"});
  EXPECT_EQ(bus.Len(), 0u);
  end_first();  // a second call does nothing
}

TEST(BusTest, SubscriptionMadeInsideHandlerGetsOnlyLaterEvents) {
  Bus bus;
  int inner = 0;
  bool added = false;
  bus.Subscribe([&](const Event&) {
    if (!added) {
      added = true;
      bus.Subscribe([&](const Event&) { ++inner; });
    }
  });
  bus.Publish(Content{});
  EXPECT_EQ(inner, 0);
  bus.Publish(Content{});
  EXPECT_EQ(inner, 1);
}

TEST(BusTest, TypedSubscriptionSeesOnlyItsRecordAsACopy) {
  Bus bus;
  int contents = 0, jobs = 0;
  Content seen;
  On<Content>(&bus, [&](Content c) {
    ++contents;
    seen = c;
  });
  On<JobUpdated>(&bus, [&](const JobUpdated&) { ++jobs; });
  Content ev;
  ev.n = 7;
  bus.Publish(ev);
  EXPECT_EQ(contents, 1);
  EXPECT_EQ(jobs, 0);
  EXPECT_EQ(seen.n, 7);
}

TEST(BusTest, MissingBusDoesNothing) {
  Bus* none = nullptr;
  Unsubscribe end = Subscribe(none, [](const Event&) {});
  end();
  end();
  Publish(none, Content{});
  EXPECT_EQ(Len(none), 0u);
}

TEST(BusTest, HandlerExceptionPassesToPublisher) {
  Bus bus;
  int after = 0;
  bus.Subscribe([](const Event&) { throw std::runtime_error("boom"); });
  bus.Subscribe([&](const Event&) { ++after; });
  EXPECT_THROW(bus.Publish(Content{}), std::runtime_error);
  EXPECT_EQ(after, 0);
}

}  // namespace
}  // namespace lumbra::core
