#include "library/model/stamp.h"
#include "library/model/stamp_internal.h"

#include <nlohmann/json.hpp>

#include "core/format.h"

namespace lumbra::library {

FileStamp StampOf(const struct stat& info) {
  FileStamp s;
  s.Dev = static_cast<uint64_t>(info.st_dev);
  s.Ino = static_cast<uint64_t>(info.st_ino);
  s.Size = static_cast<int64_t>(info.st_size);
  s.Mod = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
          static_cast<int64_t>(info.st_mtim.tv_nsec);
  return s;
}

bool FileStamp::Same(const struct stat* info) const {
  if (info == nullptr || !S_ISREG(info->st_mode)) return false;
  return StampOf(*info) == *this;
}

core::Json stampJSON(const FileStamp& stamp) {
  core::Json out = core::Json::object();
  if (stamp.Dev != 0) out["dev"] = stamp.Dev;
  if (stamp.Ino != 0) out["ino"] = stamp.Ino;
  out["size"] = stamp.Size;
  out["mod"] = stamp.Mod;
  return out;
}

core::Result<FileStamp> stampFromJSON(const core::Json& json) {
  auto bad = [] {
    return core::Fail(core::Errorf("file stamp: %w", core::ErrInvalidRequest));
  };
  if (!json.is_object()) return bad();
  FileStamp s;
  auto unsignedKey = [&](const char* key, uint64_t& into) {
    auto it = json.find(key);
    if (it == json.end()) return true;
    if (!it->is_number_unsigned()) return false;
    into = it->get<uint64_t>();
    return true;
  };
  auto signedKey = [&](const char* key, int64_t& into) {
    auto it = json.find(key);
    if (it == json.end()) return true;
    if (!it->is_number_integer()) return false;
    if (it->is_number_unsigned() &&
        it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return false;
    }
    into = it->get<int64_t>();
    return true;
  };
  if (!unsignedKey("dev", s.Dev) || !unsignedKey("ino", s.Ino) ||
      !signedKey("size", s.Size) || !signedKey("mod", s.Mod)) {
    return bad();
  }
  return s;
}

}  // namespace lumbra::library
