#include "settings/store.h"

#include <utility>

#include "core/log.h"

namespace lumbra::settings {
namespace {

core::Error NoDocuments() {
  return core::Error("settings: no documents to keep the settings in");
}

}  // namespace

Store::Store(Documents* documents, PublishFunc publish)
    : documents_(documents), publish_(std::move(publish)), current_(Defaults()) {}

Settings Store::Get() const {
  std::shared_lock lock(mu_);
  return current_;
}

core::Result<void> Store::Update(const core::Context& ctx, const ChangeFunc& change) {
  std::optional<Changed> event;
  {
    std::lock_guard update(update_mu_);
    Settings old = Get();
    Settings next = old;
    // The change is the caller's code: an exception from it ends this update
    // and leaves the document as it was.
    auto made = core::Guard("settings", [&]() -> core::Result<void> {
      if (change) change(next);
      internal::Normalize(next);
      return {};
    });
    if (!made) return core::Fail(made.error());
    if (next == old) return {};

    auto text = Encode(next);
    if (!text) return core::Fail(core::Wrap(text.error(), "settings"));
    if (documents_ == nullptr) return core::Fail(NoDocuments());
    auto put = documents_->Put(ctx, kDocumentKey, *text);
    if (!put) return core::Fail(core::Wrap(put.error(), "settings"));

    {
      std::unique_lock write(mu_);
      current_ = next;
    }
    event.emplace();
    event->Old = std::move(old);
    event->New = std::move(next);
  }
  // Both locks are released: subscribers may call Get and Update.
  if (publish_) {
    core::RunLogPanic("settings.changed", [&] { publish_(*event); });
  }
  return {};
}

OpenResult Open(const core::Context& ctx, Documents* documents, PublishFunc publish) {
  OpenResult r{std::unique_ptr<Store>(new Store(documents, std::move(publish))),
               std::nullopt};
  if (documents == nullptr) {
    r.error = NoDocuments();
    return r;
  }
  auto stored = documents->Get(ctx, kDocumentKey);
  if (!stored) {
    r.error = core::Wrap(stored.error(), "settings");
    return r;
  }
  if (!stored->has_value()) return r;

  auto [doc, err] = Parse(**stored);
  internal::Normalize(doc);
  {
    std::unique_lock write(r.store->mu_);
    r.store->current_ = std::move(doc);
  }
  if (err) r.error = core::Wrap(*err, "settings");
  return r;
}

}  // namespace lumbra::settings
