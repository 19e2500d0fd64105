// Read-only trees of files compiled into the program (the SQL migrations).
// cmake/sqlite.cmake's lumbra_embed_files() makes the list from files on disk.
#ifndef LUMBRA_STORE_SQLITEDB_EMBEDDED_H_
#define LUMBRA_STORE_SQLITEDB_EMBEDDED_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumbra::store::sqlitedb {

// One file: its path inside the tree ("migrations/001_init.sql") and content.
struct EmbeddedFile {
  std::string_view path;
  std::string_view data;
};

class FileTree {
 public:
  FileTree() = default;
  // A tree over files whose storage lives as long as the program.
  explicit FileTree(std::span<const EmbeddedFile> files) : files_(files) {}

  // The names of the entries directly inside folder ("" or "." is the top),
  // files and folders alike, in name order. A folder that holds nothing
  // gives "open %s: %w" with core::ErrNotFound.
  core::Result<std::vector<std::string>> ReadDir(std::string_view folder) const;

  // The content of the file at path, or "open %s: %w" with core::ErrNotFound.
  core::Result<std::string_view> ReadFile(std::string_view path) const;

 private:
  std::span<const EmbeddedFile> files_;
};

}  // namespace lumbra::store::sqlitedb

#endif  // LUMBRA_STORE_SQLITEDB_EMBEDDED_H_
