#include "domain/preview_libs.h"

#include <string>
#include <string_view>
#include <utility>

#include "library/catalogue/item_rows.h"
#include "library/catalogue/probe.h"
#include "media/probe_job.h"

namespace lumbra::domain {

namespace {

// One open library of the store behind the preview service's interface.
class OpenLibrary final : public preview::Library {
 public:
  explicit OpenLibrary(library::LibraryPtr lib) : lib_(std::move(lib)) {}

  std::string ID() const override { return lib_->ID(); }
  std::string FilePath(const library::Item& item) const override {
    return lib_->FilePath(item);
  }
  core::Result<library::Item> Item(const core::Context& ctx,
                                   std::string_view id) const override {
    return library::ItemByID(*lib_, ctx, id);
  }
  core::Result<void> SetItemMeta(const core::Context& ctx, std::string_view id,
                                 std::string_view record) override {
    return library::SetItemMeta(*lib_, ctx, id, record);
  }

  library::Library& Store() const { return *lib_; }

 private:
  library::LibraryPtr lib_;
};

preview::LibraryPtr Wrap(library::LibraryPtr lib) {
  if (lib == nullptr) return nullptr;
  return std::make_shared<OpenLibrary>(std::move(lib));
}

class OpenLibraries final : public preview::Libraries {
 public:
  explicit OpenLibraries(std::weak_ptr<library::Manager> manager)
      : manager_(std::move(manager)) {}

  preview::LibraryPtr Holding(const core::Context& ctx,
                              std::string_view item) const override {
    auto m = manager_.lock();
    return m ? Wrap(m->Holding(ctx, item)) : nullptr;
  }
  preview::LibraryPtr Current() const override {
    auto m = manager_.lock();
    return m ? Wrap(m->Current()) : nullptr;
  }
  preview::LibraryPtr ByID(std::string_view id) const override {
    auto m = manager_.lock();
    return m ? Wrap(m->Library(id)) : nullptr;
  }
  preview::LibraryPtr HoldingPath(std::string_view path) const override {
    auto m = manager_.lock();
    return m ? Wrap(m->HoldingPath(path)) : nullptr;
  }

 private:
  std::weak_ptr<library::Manager> manager_;
};

const OpenLibrary* StoreOf(const preview::Library& lib) {
  return dynamic_cast<const OpenLibrary*>(&lib);
}

}  // namespace

std::shared_ptr<preview::Libraries> PreviewLibraries(
    const library::ManagerPtr& manager) {
  return std::make_shared<OpenLibraries>(manager);
}

core::Result<media::StoredMeta> PreviewMeta(const core::Context& ctx,
                                            const preview::Library& lib,
                                            const library::Item& item) {
  const OpenLibrary* open = StoreOf(lib);
  if (open == nullptr) return core::Fail(core::ErrNotFound);
  return media::ItemMeta(ctx, open->Store(), item);
}

core::Result<void> PreviewProbe(const media::Prober& prober,
                                const core::Context& ctx, preview::Library& lib,
                                const library::Item& item) {
  const OpenLibrary* open = StoreOf(lib);
  if (open == nullptr) return core::Fail(core::ErrNotFound);
  auto probed = media::ProbeItem(ctx, open->Store(), prober, item);
  if (!probed) return core::Fail(probed.error());
  return {};
}

}  // namespace lumbra::domain
