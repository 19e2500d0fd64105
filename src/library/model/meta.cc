#include "library/model/meta.h"
#include "library/model/meta_internal.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "atomicfile/file.h"
#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/strings.h"
#include "core/timeutil.h"
#include "core/format.h"
#include "core/paths.h"
#include "library/model/names.h"

namespace lumbra::library {

namespace {

core::Error badMeta(std::string_view dir) {
  return core::Errorf("library: %s: bad %s: %w", dir, kMetaFile,
                      core::ErrInvalidRequest);
}

// The text member `key` into out; false when present with another type.
bool readText(const core::Json& obj, std::string_view key, std::string& out) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

}  // namespace

core::Json metaJSON(const Meta& meta) {
  core::Json j = core::Json::object();
  j["schema"] = meta.Schema;
  j["id"] = meta.ID;
  j["name"] = meta.Name;
  j["createdAt"] = core::FormatRFC3339(meta.CreatedAt, /*utc=*/true);
  if (!meta.AppVersion.empty()) j["appVersion"] = meta.AppVersion;
  j["storage"] = meta.Storage;
  return j;
}

core::Result<Meta> ReadMeta(std::string_view dir) {
  std::string path = std::string(dir) + "/" + std::string(kMetaFile);
  auto text = atomicfile::ReadSmall(path, kMetaLimit);
  if (!text) {
    if (core::Is(text.error(), core::ErrNotFound)) {
      return core::Fail(core::Errorf("library: %s is not a Lumbra library: %w",
                                     dir, core::ErrNotFound));
    }
    return core::Fail(text.error());
  }
  auto parsed = core::ParseJSON(*text);
  if (!parsed || !parsed->is_object()) return core::Fail(badMeta(dir));
  const core::Json& obj = *parsed;

  Meta meta;
  if (const core::Json* v = core::FindKey(obj, "schema");
      v != nullptr && !v->is_null()) {
    if (!v->is_number_integer()) return core::Fail(badMeta(dir));
    meta.Schema = v->get<int64_t>();
  }
  std::string created;
  if (!readText(obj, "id", meta.ID) || !readText(obj, "name", meta.Name) ||
      !readText(obj, "createdAt", created) ||
      !readText(obj, "appVersion", meta.AppVersion) ||
      !readText(obj, "storage", meta.Storage)) {
    return core::Fail(badMeta(dir));
  }
  if (!created.empty()) {
    auto t = core::ParseRFC3339(created);
    if (!t) return core::Fail(badMeta(dir));
    meta.CreatedAt = *t;
  }
  if (meta.ID.empty()) return core::Fail(badMeta(dir));
  if (meta.Schema > kLayoutSchema) {
    return core::Fail(
        core::Errorf("library: %s is from a newer Lumbra (layout %d): %w", dir,
                     meta.Schema, core::ErrNotSupported));
  }
  if (meta.Storage != kLinked) meta.Storage = std::string(kManaged);
  meta.Name = CleanName(meta.Name, kNameLimit);
  return meta;
}

core::Result<void> writeFileAtomic(std::string_view path,
                                   std::string_view data) {
  return atomicfile::WriteFrom(
      path, 0644, [data](atomicfile::File& f) { return f.Write(data); },
      atomicfile::WriteOptions{.flush = atomicfile::FullSync});
}

core::Result<void> writeJSONAtomic(std::string_view path,
                                   const core::Json& value) {
  return writeFileAtomic(path, core::EncodeJSONFile(value));
}

core::Result<void> writeMeta(std::string_view dir, const Meta& meta) {
  return writeJSONAtomic(std::string(dir) + "/" + std::string(kMetaFile),
                         metaJSON(meta));
}

bool IsLibraryName(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view base =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = base.substr(dot);
  if (ext.size() != kLibraryExt.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(ext[i])) != kLibraryExt[i]) {
      return false;
    }
  }
  return true;
}

std::string TrimLibraryExt(std::string_view name) {
  if (!IsLibraryName(name)) return std::string(name);
  return std::string(
      core::TrimSpace(name.substr(0, name.size() - kLibraryExt.size())));
}

bool InLibraryFolder(std::string_view path) {
  std::string clean = core::CleanPath(path);
  size_t start = 0;
  while (start <= clean.size()) {
    size_t slash = clean.find('/', start);
    if (slash == std::string::npos) slash = clean.size();
    if (IsLibraryName(std::string_view(clean).substr(start, slash - start))) {
      return true;
    }
    start = slash + 1;
  }
  return false;
}

}  // namespace lumbra::library
