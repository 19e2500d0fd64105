// The views of a group: their making, order of focus and front, and the
// lookups across every open library.
#include "library/manager/manager.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "core/format.h"
#include "library/catalogue/covers.h"
#include "library/catalogue/covers_internal.h"
#include "library/library_internal.h"
#include "library/manager/group_internal.h"
#include "library/sidecar/sidecar.h"
#include "library/trust_internal.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

namespace {

constexpr std::string_view kDefaultName = "My Library";

}  // namespace

std::string OpenElsewhereError::Text() const {
  return core::Sprintf("library %q is open in window %d", Name, View);
}

core::Error OpenElsewhereError::ToError() const {
  return core::Error(Text()).WithDetails(*this);
}

// ---- group ----

Group::Group(ManagerOptions o) : options(std::move(o)), recent(options.Now) {}

std::vector<ManagerPtr> Group::list() const {
  std::lock_guard lock(mu);
  return views;
}

ManagerPtr Group::main() const {
  std::lock_guard lock(mu);
  for (const auto& v : views) {
    if (v->view_ == 1) return v;
  }
  return nullptr;
}

std::pair<ManagerPtr, LibraryPtr> Group::holder(
    const std::string& folder) const {
  for (const auto& v : list()) {
    LibraryPtr lib = v->own();
    if (lib != nullptr && lib->Dir() == folder) return {v, lib};
  }
  return {nullptr, nullptr};
}

ManagerPtr Group::frontLocked() const {
  for (const auto& v : views) {
    if (!v->hidden_) return v;
  }
  return nullptr;
}

// ---- Manager ----

ManagerPtr NewManager(ManagerOptions options) {
  if (!options.DefaultName) {
    options.DefaultName = [] { return std::string(kDefaultName); };
  }
  if (!options.Now) {
    options.Now = [] { return std::chrono::system_clock::now(); };
  }
  auto g = std::make_shared<Group>(std::move(options));
  auto root = std::make_shared<Manager>(Manager::Passkey{}, g, 0, false, false);
  g->root = root;
  (void)root->NewView();
  return root;
}

Manager::Manager(Passkey, std::shared_ptr<Group> g, int view, bool hidden,
                 bool parked)
    : g_(std::move(g)), view_(view), hidden_(hidden), parked_(parked) {}

Manager::~Manager() {
  if (view_ != 0) return;
  // The root goes: every library is closed, and the views (which share the
  // group) are let go so that the group can go too.
  (void)Close();
  std::vector<ManagerPtr> views;
  ManagerPtr kept;
  std::map<std::string, std::function<void()>, std::less<>> job_holds;
  core::Unsubscribe off;
  {
    std::lock_guard lock(g_->mu);
    views.swap(g_->views);
    kept = std::move(g_->kept);
    job_holds.swap(g_->jobHolds);
    off = std::move(g_->jobsOff);
  }
  if (off) off();
}

const ManagerOptions& Manager::o() const { return g_->options; }

library::Options Manager::openOptions() const {
  library::Options opts;
  opts.app_version = o().AppVersion;
  opts.bus = o().Bus;
  opts.now = o().Now;
  opts.live_pair = o().LivePairing;
  if (settings::Service* s = o().Settings) {
    opts.trust_of = [s](::lumbra::library::Library& lib) {
      return trustInSettings(*s, lib);
    };
  }
  opts.sidecars = o().Sidecars;
  // Items with a custom cover whose own thumbnail went missing make it again.
  opts.opened = pendOwnThumbs;
  return opts;
}

core::Time Manager::now() const { return o().Now(); }

ManagerPtr Manager::NewView() {
  std::lock_guard lock(g_->mu);
  return g_->addLocked(false, false);
}

ManagerPtr Group::addLocked(bool hidden, bool parked) {
  auto v = std::make_shared<Manager>(Manager::Passkey{}, shared_from_this(),
                                     ++next, hidden, parked);
  views.push_back(v);
  return v;
}

ManagerPtr Manager::Main() const { return g_->main(); }

ManagerPtr Manager::Root() const {
  std::lock_guard lock(g_->mu);
  return g_->root.lock();
}

ManagerPtr Manager::ViewOf(int view) const {
  for (const auto& v : g_->list()) {
    if (v->view_ == view) return v;
  }
  return nullptr;
}

void Manager::Front() {
  bool moved = false;
  {
    std::lock_guard lock(g_->mu);
    auto& views = g_->views;
    auto it = std::find_if(views.begin(), views.end(),
                           [this](const ManagerPtr& v) { return v.get() == this; });
    if (it == views.end()) return;
    if (it != views.begin()) {
      std::rotate(views.begin(), it, it + 1);
      moved = true;
    }
  }
  if (moved) announceFront();
}

bool Manager::IsFront() const {
  std::lock_guard lock(g_->mu);
  return g_->frontLocked().get() == this;
}

core::Result<void> Manager::CloseView() {
  if (view_ < 2) return Close();
  ManagerPtr self = shared_from_this();
  auto closed = Close();
  bool head = false;
  {
    std::lock_guard lock(g_->mu);
    auto& views = g_->views;
    head = !views.empty() && views.front().get() == this;
    std::erase_if(views, [this](const ManagerPtr& v) { return v.get() == this; });
  }
  if (head) announceFront();
  return closed;
}

ManagerPtr Manager::target() const {
  if (view_ > 0) return std::const_pointer_cast<Manager>(shared_from_this());
  {
    std::lock_guard lock(g_->mu);
    if (ManagerPtr f = g_->frontLocked()) return f;
  }
  return g_->main();
}

LibraryPtr Manager::own() const {
  std::lock_guard lock(mu_);
  return cur_;
}

Info Manager::ownInfo() const {
  LibraryPtr lib = own();
  if (lib == nullptr) return {};
  ::lumbra::library::Meta meta = lib->Meta();
  return Info{.ID = meta.ID,
              .Name = meta.Name,
              .Path = lib->Dir(),
              .Current = true,
              .View = view_};
}

void Manager::changed(const Info& info) {
  bool front = false;
  {
    std::lock_guard lock(g_->mu);
    front = g_->frontLocked().get() == this;
    if (front) g_->front = info.ID;
  }
  Changed ev;
  ev.Current = info;
  ev.View = view_;
  ev.Front = front;
  core::Publish(o().Bus, ev);
}

void Manager::announceFront() {
  ManagerPtr f;
  {
    std::lock_guard lock(g_->mu);
    f = g_->frontLocked();
  }
  if (f == nullptr) return;
  Info info = f->ownInfo();
  bool differs = false;
  {
    std::lock_guard lock(g_->mu);
    differs = info.ID != g_->front;
    g_->front = info.ID;
  }
  if (!differs) return;
  Changed ev;
  ev.Current = info;
  ev.View = 0;
  ev.Front = true;
  core::Publish(o().Bus, ev);
}

LibraryPtr Manager::Current() const {
  ManagerPtr t = target();
  return t == nullptr ? nullptr : t->own();
}

Info Manager::CurrentInfo() const {
  ManagerPtr t = target();
  return t == nullptr ? Info{} : t->ownInfo();
}

// ---- Lookups ----

LibraryPtr Manager::Library(std::string_view id) const {
  if (id.empty()) return nullptr;
  for (const auto& lib : Opened()) {
    if (lib->ID() == id) return lib;
  }
  return nullptr;
}

std::vector<LibraryPtr> Manager::Opened() const {
  std::vector<LibraryPtr> out;
  for (const auto& v : g_->list()) {
    if (LibraryPtr lib = v->own()) out.push_back(std::move(lib));
  }
  return out;
}

ManagerPtr Manager::HolderOf(std::string_view id) const {
  for (const auto& v : g_->list()) {
    LibraryPtr lib = v->own();
    if (lib != nullptr && lib->ID() == id) return v;
  }
  return nullptr;
}

LibraryPtr Manager::Holding(const core::Context& ctx,
                            std::string_view item) const {
  std::vector<LibraryPtr> libs = Opened();
  if (libs.size() == 1) return libs.front();
  for (const auto& lib : libs) {
    auto rows = internal::Reader(*lib, ctx).Query(
        ctx, "SELECT 1 FROM items WHERE id = ?", {std::string(item)});
    if (rows && !rows->rows.empty()) return lib;
  }
  return nullptr;
}

LibraryPtr Manager::HoldingPath(std::string_view path) const {
  for (const auto& lib : Opened()) {
    std::string prefix = lib->Dir() + "/";
    if (path.starts_with(prefix)) return lib;
  }
  return Current();
}

}  // namespace lumbra::library
