#include "core/paths.h"

#include <sys/stat.h>

#include <cctype>
#include <vector>

#include "core/strings.h"
#include "core/utf8.h"

namespace lumbra::core {
namespace {

std::vector<std::string_view> Split(std::string_view p) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    if (end > start) parts.push_back(p.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool OneName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> out;
  for (std::string_view part : Split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(part);
      }
      continue;
    }
    out.push_back(part);
  }
  std::string result = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += "/";
    result += out[i];
  }
  if (result.empty()) return ".";
  return result;
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string Dir(std::string_view path) {
  size_t slash = path.rfind('/');
  return CleanPath(slash == std::string_view::npos ? ""
                                                   : path.substr(0, slash + 1));
}

std::string Join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return name.empty() ? "" : CleanPath(name);
  if (name.empty()) return CleanPath(dir);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return CleanPath(joined);
}

bool Exists(std::string_view path) {
  struct stat st;
  return ::lstat(std::string(path).c_str(), &st) == 0;
}

bool ExistsFollowingLinks(std::string_view path) {
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0;
}

std::pair<std::string, bool> Rel(std::string_view folder, std::string_view path) {
  std::string base = CleanPath(folder);
  std::string target = CleanPath(path);
  if ((base.front() == '/') != (target.front() == '/')) return {"", false};
  if (base == target) return {"", true};
  if (base == ".") base.clear();
  if (target == ".") target.clear();
  auto b = Split(base);
  auto t = Split(target);
  size_t i = 0;
  while (i < b.size() && i < t.size() && b[i] == t[i]) ++i;
  if (i < b.size()) return {"", false};  // climbs out of the folder
  std::string rel;
  for (size_t k = i; k < t.size(); ++k) {
    if (!rel.empty()) rel += "/";
    rel += t[k];
  }
  if (rel.empty() || rel == ".." || rel.starts_with("../")) return {"", false};
  return {rel, true};
}

bool Within(std::string_view folder, std::string_view path) {
  auto [rel, ok] = Rel(folder, path);
  return ok && !rel.empty();
}

bool WithinOrSame(std::string_view folder, std::string_view path) {
  return Rel(folder, path).second;
}

std::string SafeFileName(std::string_view name, char replacement,
                         std::string_view fallback, int max_chars) {
  std::string_view trimmed = TrimSpace(name);
  std::string out;
  for (size_t i = 0; i < trimmed.size();) {
    size_t len;
    char32_t r = DecodeRune(trimmed.substr(i), &len);
    bool control = r < 0x20 || (r >= 0x7f && r <= 0x9f);
    if (len == 1 && r == kRuneError) control = false;  // keep stray bytes
    if (r == '/' || r == '\\' || r == ':' || control) {
      out.push_back(replacement);
    } else {
      out.append(trimmed.substr(i, len));
    }
    i += len;
  }
  size_t dots = 0;
  while (dots < out.size() && out[dots] == '.') ++dots;
  out.erase(0, dots);
  if (max_chars > 0 && RuneCount(out) > static_cast<size_t>(max_chars)) {
    out = std::string(RunePrefix(out, max_chars));
  }
  std::string result(TrimSpace(out));
  if (result.empty()) return std::string(fallback);
  return result;
}

std::string FreeName(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : last.substr(dot);
  return FreeNameExt(path, ext);
}

std::string FreeNameExt(std::string_view path, std::string_view ext) {
  std::string p(path);
  if (!Exists(p)) return p;
  std::string_view stem = path;
  if (!ext.empty() && path.ends_with(ext)) stem.remove_suffix(ext.size());
  for (int n = 2;; ++n) {
    std::string candidate =
        std::string(stem) + " " + std::to_string(n) + std::string(ext);
    if (!Exists(candidate)) return candidate;
  }
}

bool IsHexColor(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string LinkHost(std::string_view link) {
  std::string_view s = TrimSpace(link);
  size_t colon = s.find(':');
  std::string_view rest = s;
  if (colon != std::string_view::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(s[0]))) {
    bool scheme = true;
    for (char c : s.substr(0, colon)) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
          c != '.') {
        scheme = false;
      }
    }
    if (scheme) rest = s.substr(colon + 1);
  }
  if (!rest.starts_with("//")) return "";
  rest.remove_prefix(2);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  for (char c : authority) {
    if (c == ' ' || c < 0x20) return "";
  }
  if (authority.starts_with("www.")) authority.remove_prefix(4);
  return std::string(authority);
}

}  // namespace lumbra::core
