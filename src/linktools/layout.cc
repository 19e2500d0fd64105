#include "linktools/layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/json.h"
#include "core/paths.h"

namespace lumbra::linktools::internal {

namespace fs = std::filesystem;

namespace {
constexpr int64_t kManifestLimit = 1 << 16;
constexpr std::string_view kFolderPrefix = "yt-dlp-";
}  // namespace

bool IsVersion(std::string_view v) {
  auto digits = [&](size_t at, size_t n) {
    if (v.size() < at + n) return false;
    for (size_t i = at; i < at + n; i++) {
      if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
    }
    return true;
  };
  if (!digits(0, 4) || v.size() < 10 || v[4] != '.' || !digits(5, 2) ||
      v[7] != '.' || !digits(8, 2)) {
    return false;
  }
  if (v.size() == 10) return true;
  return v[10] == '.' && v.size() > 11 && digits(11, v.size() - 11);
}

bool IsRegular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string InstalledVersion(const std::string& dir) {
  std::error_code ec;
  fs::path target = fs::read_symlink(fs::path(dir) / "yt-dlp", ec);
  if (ec) return "";
  const std::string t = target.string();
  const std::string tail = "/" + ReleaseName();
  if (!t.ends_with(tail)) return "";
  const std::string folder =
      core::CleanPath(t.substr(0, t.size() - tail.size()));
  if (!folder.starts_with(kFolderPrefix)) return "";
  const std::string v = folder.substr(kFolderPrefix.size());
  if (!IsVersion(v)) return "";
  if (!IsRegular(core::Join(dir, t))) return "";
  return v;
}

void Prune(const std::string& dir, const std::vector<std::string>& keep) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    bool drop = name.starts_with(".unpack-") || name.starts_with(".download-");
    if (!drop && name.starts_with(kFolderPrefix)) {
      std::error_code ec2;
      const std::string v = name.substr(kFolderPrefix.size());
      drop = e.is_directory(ec2) && IsVersion(v) &&
             std::find(keep.begin(), keep.end(), v) == keep.end();
    }
    if (drop) {
      std::error_code ec2;
      fs::remove_all(e.path(), ec2);
    }
  }
}

Manifest ReadManifest(const std::string& dir) {
  Manifest m;
  auto text =
      atomicfile::ReadSmall(core::Join(dir, "tools.json"), kManifestLimit);
  if (!text) return m;
  auto j = core::ParseJSON(*text);
  if (!j || !j->is_object()) return m;
  if (const core::Json* v = core::FindKey(*j, "ytdlp"); v && v->is_string()) {
    m.YtDlp = v->get<std::string>();
  }
  if (const core::Json* v = core::FindKey(*j, "quickjs"); v && v->is_string()) {
    m.QuickJS = v->get<std::string>();
  }
  if (const core::Json* v = core::FindKey(*j, "checked"); v && v->is_string()) {
    if (auto t = core::ParseRFC3339(v->get<std::string>())) m.Checked = *t;
  }
  return m;
}

core::Result<void> WriteManifest(const std::string& dir, const Manifest& m) {
  core::Json j = core::Json::object();
  if (!m.YtDlp.empty()) j["ytdlp"] = m.YtDlp;
  if (!m.QuickJS.empty()) j["quickjs"] = m.QuickJS;
  if (m.Checked != core::Time{}) j["checked"] = core::FormatRFC3339(m.Checked);
  return atomicfile::WriteJSON(core::Join(dir, "tools.json"), j, 0644);
}

}  // namespace lumbra::linktools::internal
