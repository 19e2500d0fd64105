// The events the library store publishes on the bus, each with its topic.
#ifndef LUMBRA_LIBRARY_MODEL_EVENTS_H_
#define LUMBRA_LIBRARY_MODEL_EVENTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/timeutil.h"
#include "library/model/trust_level.h"

namespace lumbra::library {

// A library as the manager lists it.
struct Info {
  std::string ID;
  std::string Name;
  std::string Path;  // the library folder
  bool Current = false;
  bool Missing = false;   // the folder or its metadata could not be read
  core::Time OpenedAt{};  // when it was last opened, from the recent list
  int View = 0;           // the view showing it; 0 when none

  bool operator==(const Info&) const = default;
};

// A view's library changed, or the front window changed.
struct Changed : core::Event {
  static constexpr std::string_view kTopic = "library.changed";
  std::string_view Topic() const override { return kTopic; }

  Info Current;        // the library the view now shows
  int View = 0;        // the view that changed; 0 when the front window changed
  bool Front = false;  // that view is the front one
};

// Something in a library changed. What is "items", "suggestions", "folders",
// "tags", "thumbs", "locks", "quick", "smart", "boards", "palette" or
// "texts".
struct ContentChanged : core::Event {
  static constexpr std::string_view kTopic = "library.content";
  std::string_view Topic() const override { return kTopic; }

  std::string Library;           // the library id
  std::string What;              // what changed
  std::vector<std::string> IDs;  // the ids concerned; may be empty
  bool Made = false;             // tags were created
};

// An item's file was replaced by another version.
struct FileChanged : core::Event {
  static constexpr std::string_view kTopic = "library.file";
  std::string_view Topic() const override { return kTopic; }

  std::string Library;  // the library id
  std::string ID;       // the item id
};

// A library's trust level changed.
struct TrustChanged : core::Event {
  static constexpr std::string_view kTopic = "library.trust";
  std::string_view Topic() const override { return kTopic; }

  std::string Library;  // the library id
  library::Trust Trust = TrustGranted;
};

// The names and missing states of the listed libraries were read anew.
struct RecentRead : core::Event {
  static constexpr std::string_view kTopic = "library.recent";
  std::string_view Topic() const override { return kTopic; }
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_EVENTS_H_
