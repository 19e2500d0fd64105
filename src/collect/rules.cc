#include "collect/rules.h"

#include <array>
#include <regex>
#include <utility>

#include "core/paths.h"
#include "core/strings.h"
#include "library/model/kinds.h"

namespace lumbra::collect {

namespace {

constexpr std::array<std::string_view, 8> kDeveloperFolders = {
    "node_modules", "bower_components", "venv",     "site-packages",
    "__pycache__",  "DerivedData",      "Pods",     "Carthage"};

constexpr std::array<std::string_view, 8> kOtherLibraries = {
    "library",   "photoslibrary", "app",       "fcpbundle",
    "aplibrary", "musiclibrary",  "tvlibrary", "lrdata"};

constexpr std::array<std::string_view, 15> kKeyExtensions = {
    "pem", "key", "p12", "pfx", "keystore", "jks", "ppk", "kdbx",
    "gpg", "asc", "crt", "cer", "der",      "p8",  "mobileprovision"};

constexpr std::array<std::string_view, 12> kSecretPrefixes = {
    "id_rsa",     "id_dsa", "id_ecdsa", "id_ed25519", ".env",     "secret",
    "credential", ".netrc", ".npmrc",   ".pypirc",    "htpasswd", ".htpasswd"};

constexpr std::array<std::string_view, 6> kPartialExtensions = {
    "crdownload", "download", "part", "partial", "opdownload", "tmp"};

constexpr std::array<std::string_view, 10> kCameraPrefixes = {
    "img", "dsc",   "pxl",      "mvimg",     "vid",
    "gopr", "dji", "photo", "whatsapp", "screenshot"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 27>
    kMediaKinds = {{{"jpg", "image"},  {"jpeg", "image"}, {"png", "image"},
                    {"gif", "image"},  {"webp", "image"}, {"heic", "image"},
                    {"heif", "image"}, {"avif", "image"}, {"bmp", "image"},
                    {"tif", "image"},  {"tiff", "image"}, {"mp4", "video"},
                    {"m4v", "video"},  {"mov", "video"},  {"mkv", "video"},
                    {"webm", "video"}, {"avi", "video"},  {"mp3", "audio"},
                    {"wav", "audio"},  {"m4a", "audio"},  {"aac", "audio"},
                    {"flac", "audio"}, {"ogg", "audio"},  {"opus", "audio"},
                    {"aiff", "audio"}, {"aif", "audio"},  {"caf", "audio"}}};

template <size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view s) {
  for (std::string_view x : list) {
    if (x == s) return true;
  }
  return false;
}

template <size_t N>
bool beginsWithOne(const std::array<std::string_view, N>& list,
                   std::string_view s) {
  for (std::string_view x : list) {
    if (s.starts_with(x)) return true;
  }
  return false;
}

// The last path element of a name or path ("" for a path ending in "/").
std::string_view lastElement(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The lower-cased text after the last dot of the last path element; "" when
// it has no dot.
std::string lowerExt(std::string_view path) {
  std::string_view name = lastElement(path);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  return core::ToLowerASCII(name.substr(dot + 1));
}

std::string_view stemOf(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace

std::string SkipFolder(std::string_view name) {
  if (name.starts_with('.')) return "hidden";
  if (among(kDeveloperFolders, name)) return "developer folder";
  if (name.ends_with(".noindex")) return ".noindex folder";
  std::string ext = lowerExt(name);
  if (ext == "lumbralib" || among(kOtherLibraries, ext)) return "another library";
  if (IsPartial(name)) return "still downloading";
  return "";
}

std::string SkipFile(std::string_view path,
                     const std::optional<FileInfo>& info) {
  std::string_view name = lastElement(path);
  if (name.size() >= 7 && name.starts_with('.') && name.ends_with(".icloud")) {
    return "iCloud placeholder";
  }
  if (name.starts_with('.') || name.starts_with("~$")) return "hidden";
  if (IsSecret(name)) return "key or password file";
  if (IsPartial(name)) return "still downloading";
  if (!info) return "";
  if ((info->Flags & kDatalessFlag) != 0) return "iCloud placeholder";
  if (info->Regular && info->Size == 0) return "empty";
  return "";
}

bool IsSecret(std::string_view name) {
  std::string lower = core::ToLowerASCII(lastElement(name));
  return among(kKeyExtensions, lowerExt(lower)) ||
         beginsWithOne(kSecretPrefixes, lower);
}

bool IsPartial(std::string_view name) {
  return among(kPartialExtensions, lowerExt(name));
}

std::string Completed(std::string_view name) {
  if (!IsPartial(name)) return std::string(name);
  return std::string(name.substr(0, name.rfind('.')));
}

bool Supported(std::string_view path) {
  if (library::KindOfExt(path) != library::kKindOther) return true;
  std::string ext = lowerExt(path);
  return !ext.empty() && library::HookKindOfExt(ext).has_value();
}

std::string_view MediaKind(std::string_view path) {
  std::string ext = lowerExt(path);
  for (const auto& [e, kind] : kMediaKinds) {
    if (e == ext) return kind;
  }
  return "";
}

bool LooksMachineNamed(std::string_view stem) {
  static const std::regex kHex("^[0-9a-f]{8,}([-_][0-9a-f]{4,})*$");
  static const std::regex kCounted("^[a-z]{0,16}[-_. ]?[0-9]{3,}([-_.][0-9]+)*$");
  std::string lower = core::ToLowerASCII(stem);
  if (beginsWithOne(kCameraPrefixes, lower)) return false;
  return std::regex_match(lower, kHex) || std::regex_match(lower, kCounted);
}

std::map<std::string, int> Datasets(
    const std::vector<std::string>& paths,
    const std::vector<std::string>& never_count) {
  struct Group {
    int files = 0;
    int machine = 0;
  };
  std::map<std::pair<std::string, std::string_view>, Group> groups;
  for (const std::string& path : paths) {
    std::string_view kind = MediaKind(path);
    if (kind.empty()) continue;
    std::string dir = core::Dir(path);
    bool skipped = false;
    for (const std::string& never : never_count) {
      if (core::CleanPath(never) == dir) skipped = true;
    }
    if (skipped) continue;
    Group& g = groups[{dir, kind}];
    ++g.files;
    if (LooksMachineNamed(stemOf(lastElement(path)))) ++g.machine;
  }
  std::map<std::string, int> out;
  for (const auto& [key, g] : groups) {
    if (g.files >= kDatasetMinFiles &&
        g.machine >= kDatasetMachineShare * g.files) {
      out[key.first] += g.files;
    }
  }
  return out;
}

}  // namespace lumbra::collect
