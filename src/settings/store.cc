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

std::optional<core::Error> Store::Load(const core::Context& ctx) {
  if (documents_ == nullptr) return NoDocuments();
  auto stored = documents_->Get(ctx, kDocumentKey);
  if (!stored) return core::Wrap(stored.error(), "settings");
  loaded_ = true;
  if (!stored->has_value()) return std::nullopt;

  internal::StoredText read = internal::ParseStored(**stored);
  internal::Normalize(read.doc);
  {
    std::unique_lock write(mu_);
    current_ = std::move(read.doc);
  }
  unknown_ = std::move(read.unknown);
  if (!read.error) return std::nullopt;
  // The first write replaces this text: it is kept aside before that.
  unread_ = std::move(**stored);
  return core::Wrap(*read.error, "settings");
}

core::Result<void> Store::Update(const core::Context& ctx, const ChangeFunc& change) {
  std::optional<Changed> event;
  {
    std::lock_guard update(update_mu_);
    if (documents_ == nullptr) return core::Fail(NoDocuments());
    // What readers were last given: the document a reread replaces.
    std::optional<Settings> shown;
    if (!loaded_) {
      // Open could not read the stored text: writing now would replace it
      // with the defaults. Read it again first.
      shown = Get();
      auto err = Load(ctx);
      if (!loaded_) return core::Fail(*err);
      if (err) core::Log(core::kWarning, err->Message());
    }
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
    if (next == old && (!shown || *shown == old)) return {};

    if (next != old) {
      auto text = internal::EncodeKeeping(next, unknown_);
      if (!text) return core::Fail(core::Wrap(text.error(), "settings"));
      if (unread_) {
        auto kept = documents_->Put(ctx, kUnreadKey, internal::AsDocument(*unread_));
        if (!kept) return core::Fail(core::Wrap(kept.error(), "settings"));
      }
      auto put = documents_->Put(ctx, kDocumentKey, *text);
      if (!put) return core::Fail(core::Wrap(put.error(), "settings"));
      unread_.reset();
    }

    {
      std::unique_lock write(mu_);
      current_ = next;
    }
    // A reread document is news to readers even when the change was not.
    event.emplace();
    event->Old = shown ? std::move(*shown) : std::move(old);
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
  r.error = r.store->Load(ctx);
  return r;
}

}  // namespace lumbra::settings
