#include "sysinfo/sysinfo.h"

#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "core/paths.h"

namespace lumbra::sysinfo {
namespace {

constexpr size_t kMaxRead = 1 << 20;

std::string ReadSmallFile(std::string_view path) {
  std::ifstream in{std::string(path)};
  if (!in) return "";
  std::string out(kMaxRead, '\0');
  in.read(out.data(), kMaxRead);
  out.resize(in.gcount());
  return out;
}

// s without blanks and the double quotes of os-release values at either end,
// and without the "\r" of a CRLF line at its end.
std::string_view TrimBlanksAndQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '"' ||
                        s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The value of the first line "key<sep>value" of text.
std::string Field(std::string_view text, std::string_view key, char sep) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    size_t s = line.find(sep);
    if (s != std::string_view::npos &&
        TrimBlanksAndQuotes(line.substr(0, s)) == key) {
      return std::string(TrimBlanksAndQuotes(line.substr(s + 1)));
    }
    pos = end + 1;
  }
  return "";
}

std::string BuildArch() {
#if defined(__aarch64__)
  return "arm64";
#elif defined(__x86_64__)
  return "x86_64";
#else
  return "unknown";
#endif
}

int CoresAvailable() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

std::mutex& HookMu() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<VolumeAvailable>& Hook() {
  static std::shared_ptr<VolumeAvailable> hook;
  return hook;
}

// The folder to ask next when p cannot be asked: core::Dir, except "" for a
// name without "/", so that a relative climb ends at "/" as Disk's last
// resort rather than asking the working folder.
std::string ParentOrNone(std::string_view p) {
  if (p.find('/') == std::string_view::npos) return "";
  return core::Dir(p);
}

double PSIValue(std::string_view text, std::string_view kind) {
  std::string line = Field(text, kind, ' ');  // "avg10=1.00 avg60=..."
  size_t at = line.find("avg10=");
  if (at == std::string::npos) return 0;
  return std::strtod(line.c_str() + at + 6, nullptr);
}

}  // namespace

int64_t Info::MemoryGB() const {
  constexpr int64_t kGiB = int64_t{1} << 30;
  return (Memory + kGiB / 2) / kGiB;
}

int Info::MacOSMajor() const {
  std::string_view os = OS;
  if (!os.starts_with("macOS ")) return 0;
  os.remove_prefix(6);
  os = os.substr(0, os.find('.'));
  int major = 0;
  auto [ptr, ec] = std::from_chars(os.data(), os.data() + os.size(), major);
  if (ec != std::errc() || ptr != os.data() + os.size()) return 0;
  return major;
}

bool Info::AppleSilicon() const {
  return Arch == "arm64" && (Chip.empty() || Chip.starts_with("Apple"));
}

namespace internal {

Info ReadInfo(std::string_view os_release, std::string_view cpuinfo,
              std::string_view meminfo) {
  Info info;
  info.OS = Field(os_release, "PRETTY_NAME", '=');
  if (info.OS.empty()) {
    std::string name = Field(os_release, "NAME", '=');
    std::string version = Field(os_release, "VERSION_ID", '=');
    info.OS = version.empty() ? name : name + " " + version;
  }
  info.Chip = Field(cpuinfo, "model name", ':');
  if (info.Chip.empty()) info.Chip = Field(cpuinfo, "Model", ':');
  std::string mem = Field(meminfo, "MemTotal", ':');  // "16318264 kB"
  int64_t kb = 0;
  auto [ptr, ec] = std::from_chars(mem.data(), mem.data() + mem.size(), kb);
  if (ec == std::errc()) info.Memory = kb * 1024;
  info.Cores = CoresAvailable();
  info.Arch = BuildArch();
  return info;
}

}  // namespace internal

const Info& Get() {
  static const Info info = internal::ReadInfo(ReadSmallFile("/etc/os-release"),
                                              ReadSmallFile("/proc/cpuinfo"),
                                              ReadSmallFile("/proc/meminfo"));
  return info;
}

DiskSpace Disk(std::string_view path) {
  struct statvfs st;
  std::string candidate(path);
  bool found = false;
  while (true) {
    if (::statvfs(candidate.c_str(), &st) == 0) {
      found = true;
      break;
    }
    if (candidate.empty() || candidate == "/" || candidate == ".") break;
    candidate = ParentOrNone(candidate);
    if (candidate.empty()) break;
  }
  if (!found) {
    candidate = "/";
    if (::statvfs("/", &st) != 0) return {};
  }
  DiskSpace d;
  d.total = static_cast<int64_t>(st.f_frsize) * static_cast<int64_t>(st.f_blocks);
  d.free = static_cast<int64_t>(st.f_frsize) * static_cast<int64_t>(st.f_bavail);
  d.known = true;
  std::shared_ptr<VolumeAvailable> hook;
  {
    std::lock_guard lock(HookMu());
    hook = Hook();
  }
  if (hook && *hook) {
    auto [bytes, known] = (*hook)(candidate);
    if (known && bytes >= 0) d.free = bytes;
  }
  return d;
}

std::pair<int64_t, int64_t> Free(std::string_view path) {
  DiskSpace d = Disk(path);
  return {d.known ? d.free : -1, d.total};
}

std::pair<int64_t, int64_t> DiskFree(std::string_view path) {
  DiskSpace d = Disk(path);
  return {d.known ? d.free : 0, d.total};
}

void UseVolumeAvailable(VolumeAvailable hook) {
  auto p = hook ? std::make_shared<VolumeAvailable>(std::move(hook)) : nullptr;
  std::lock_guard lock(HookMu());
  Hook() = std::move(p);
}

std::string PressureLevelName(uint32_t level) {
  if (level > 3) return "critical";
  if (level < 2) return "normal";
  return "warning";
}

uint32_t PressureLevelFromPSI(std::string_view psi_text) {
  if (PSIValue(psi_text, "full") >= 10) return 4;
  if (PSIValue(psi_text, "some") >= 20) return 2;
  return 1;
}

core::Result<std::string> MemoryPressure() {
  std::string text = ReadSmallFile("/proc/pressure/memory");
  if (text.empty()) {
    return core::Fail("sysinfo: memory pressure: /proc/pressure/memory cannot be read");
  }
  return PressureLevelName(PressureLevelFromPSI(text));
}

}  // namespace lumbra::sysinfo
