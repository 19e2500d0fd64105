// The background mark and the read side of a library: which connection a
// read uses, and which stored paths are safe to read.
#include "library/read.h"

#include <mutex>
#include <unordered_set>

#include "core/paths.h"
#include "library/library.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

namespace {

// The live BackgroundContext objects, by the address of their context.
struct Marks {
  std::mutex mu;
  std::unordered_set<const core::Context*> live;
};

Marks& marks() {
  static Marks* m = new Marks();  // never destroyed: contexts may outlive main
  return *m;
}

void mark(const core::Context* ctx) {
  Marks& m = marks();
  std::lock_guard lock(m.mu);
  m.live.insert(ctx);
}

void unmark(const core::Context* ctx) {
  Marks& m = marks();
  std::lock_guard lock(m.mu);
  m.live.erase(ctx);
}

}  // namespace

BackgroundContext::BackgroundContext(const core::Context& ctx)
    : core::Context(ctx) {
  mark(this);
}

BackgroundContext::BackgroundContext(const BackgroundContext& other)
    : core::Context(other) {
  mark(this);
}

BackgroundContext::~BackgroundContext() { unmark(this); }

BackgroundContext Background(const core::Context& ctx) {
  return BackgroundContext(ctx);
}

bool isBackground(const core::Context& ctx) {
  Marks& m = marks();
  std::lock_guard lock(m.mu);
  return m.live.contains(&ctx);
}

store::sqlitedb::Conn& Library::rd(const core::Context& ctx) const {
  if (back_ != nullptr && isBackground(ctx)) return *back_;
  return *reader_;
}

std::string Library::Readable(std::string_view path) const {
  if (path.empty()) return "";
  auto [rel, inside] = core::Rel(dir_, core::CleanPath(path));
  // Files outside the library are governed by trust, in FilePath.
  if (!inside) return std::string(path);
  if (!noLinks(dir_, path, true)) return "";
  return std::string(path);
}

std::string Library::ReadPath(const Item& item) const {
  std::string path = Readable(FilePath(item));
  if (path.empty()) return placeholder();
  return path;
}

bool Library::unreadable(const Item& item) const {
  return Readable(FilePath(item)).empty();
}

}  // namespace lumbra::library
