// The settings store: the only holder of the settings document. It loads the
// document once from the app database's documents, hands out private copies,
// runs changes one at a time, normalises and stores every effective change,
// and announces it as "settings.changed".
#ifndef LUMBRA_SETTINGS_STORE_H_
#define LUMBRA_SETTINGS_STORE_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/bus.h"
#include "core/context.h"
#include "store/store.h"
#include "core/error.h"
#include "settings/document.h"

namespace lumbra::settings {

// The key of the settings document in the app database's documents.
inline constexpr std::string_view kDocumentKey = "settings:app";

// Where a stored text that could not be read whole is kept, as a JSON string,
// before the first write replaces it under kDocumentKey.
inline constexpr std::string_view kUnreadKey = "settings:app:unread";

// What the store needs of the app database: its documents table, one text
// per key (the app database implements it).
using Documents = store::Documents;

// The event of every effective change: the whole document before and after.
struct Changed : core::Event {
  static constexpr std::string_view kTopic = "settings.changed";
  std::string_view Topic() const override { return kTopic; }

  Settings Old;
  Settings New;
};

// Receives every Changed, on the thread that made the change, after the
// store released its locks. The application publishes it on the bus.
using PublishFunc = std::function<void(const Changed&)>;

// A change of the document, made on a private copy.
using ChangeFunc = std::function<void(Settings&)>;

// What the rest of the program sees of the settings.
class Service {
 public:
  virtual ~Service() = default;
  // A private copy of the current document.
  virtual Settings Get() const = 0;
  // Changes the document through `change` (see Store::Update).
  virtual core::Result<void> Update(const core::Context& ctx,
                                    const ChangeFunc& change) = 0;
};

struct OpenResult;

class Store final : public Service {
 public:
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // A deep copy of the current document, made under the read lock; never
  // waits for a running change.
  Settings Get() const override;

  // Runs change on a copy of the current document, normalises the result and,
  // when it differs from the current document, stores its whole text under
  // "settings:app", makes it current and then publishes Changed. Updates run
  // one at a time; each sees every update that finished before it. A change
  // that leaves the document as it was writes and publishes nothing. Fails
  // with "settings: ..." when the text cannot be made or stored; the current
  // document is then unchanged and nothing is published. change must not
  // call Update (it would wait for itself); it may call Get.
  //
  // Nothing stored is lost by a write: members of the stored text that no
  // field reads are written back; a stored text that Open could not read
  // whole is first kept under kUnreadKey; and when Open could not read the
  // stored text at all, Update reads it again first (and fails with
  // "settings: ..." while it still cannot).
  core::Result<void> Update(const core::Context& ctx,
                            const ChangeFunc& change) override;

 private:
  friend OpenResult Open(const core::Context&, Documents*, PublishFunc);
  Store(Documents* documents, PublishFunc publish);

  // Reads the stored text into the current document. Fails with
  // "settings: ..." when it cannot be read (loaded_ stays false) or cannot
  // be read whole (it is then kept in unread_). Called by Open before the
  // store is shared, and under update_mu_ after that.
  std::optional<core::Error> Load(const core::Context& ctx);

  Documents* const documents_;
  const PublishFunc publish_;
  // Lock order: update_mu_ before mu_. Changed is published after both are
  // released.
  std::mutex update_mu_;          // one update at a time
  mutable std::shared_mutex mu_;  // guards current_
  Settings current_;
  // Guarded by update_mu_:
  bool loaded_ = false;                // the stored text has been read
  std::string unknown_;                // its members that no field reads
  std::optional<std::string> unread_;  // the text, when it could not be read whole
};

// The store and the error of its loading. The store is always there and
// usable, also when the error is set.
struct OpenResult {
  std::unique_ptr<Store> store;
  std::optional<core::Error> error;
};

// Makes the store over documents (which must outlive it) and loads the
// document under "settings:app", normalised: absent gives the defaults; a
// read error or a stored text that is not JSON gives the defaults and the
// error "settings: ..."; a value of the wrong type keeps its default while
// the rest of the text is taken, and is reported the same way. Writes
// nothing: the stored text stays as it is until the first effective update
// (see Store::Update for what that keeps). publish may be empty.
OpenResult Open(const core::Context& ctx, Documents* documents, PublishFunc publish);

}  // namespace lumbra::settings

#endif  // LUMBRA_SETTINGS_STORE_H_
