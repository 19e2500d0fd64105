#include "library/model/schema.h"

#include "core/format.h"

namespace lumbra::library {

namespace {

core::Result<std::vector<store::sqlitedb::Migration>> Load() {
  auto loaded = store::sqlitedb::LoadMigrations(
      store::sqlitedb::FileTree(MigrationFiles()), "migrations");
  if (!loaded)
    return core::Fail(core::Errorf("library: schema: %w", loaded.error()));
  // LoadMigrations already refused gaps; a count other than the schema
  // version means a file was added or lost without the constant following.
  if (static_cast<int64_t>(loaded->size()) != kSchemaVersion) {
    return core::Fail(core::Sprintf("library: schema: %d migrations, want %d",
                                    loaded->size(), kSchemaVersion));
  }
  return loaded;
}

}  // namespace

core::Result<std::vector<store::sqlitedb::Migration>> Migrations() {
  // Read once: the files never change while the program runs.
  static const core::Result<std::vector<store::sqlitedb::Migration>> kLoaded =
      Load();
  return kLoaded;
}

int64_t TextSlot(std::string_view kind) {
  if (kind == "ocr") return 1;
  if (kind == "doc") return 2;
  if (kind == "transcript") return 3;
  if (kind == "caption") return 4;
  return 5;
}

}  // namespace lumbra::library
