#include "atomicfile/write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "atomicfile/read.h"

namespace lumbra::atomicfile {
namespace {

// Names tried for the temporary file before giving up; a clash is a
// one-in-four-billion event, so reaching the end means something else is wrong.
constexpr int kTempNameTries = 100;

// The folder and the base name of path, as the file system sees them.
std::pair<std::string, std::string> Split(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return {".", p};
  std::string folder = slash == 0 ? "/" : p.substr(0, slash);
  return {folder, p.substr(slash + 1)};
}

// The longest file name most Linux file systems take, in bytes.
constexpr size_t kNameMax = 255;
// The most digits of the random number: 2^32 - 1 has ten.
constexpr size_t kTempDigits = 10;
constexpr std::string_view kTempEnd = ".tmp";
// What a temporary name adds to the base: "." before it and "." + ten digits
// + ".tmp" after it.
constexpr size_t kTempNameExtra = 1 + 1 + kTempDigits + kTempEnd.size();
// The longest base a temporary name holds.
constexpr size_t kTempBaseMax = kNameMax - kTempNameExtra;
static_assert(kTempBaseMax == 239);

// The base as the temporary name holds it: cut so that the whole name stays
// within kNameMax, never inside a UTF-8 sequence.
std::string TempBase(const std::string& base) {
  if (base.size() <= kTempBaseMax) return base;
  size_t n = kTempBaseMax;
  while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;
  return base.substr(0, n);
}

uint32_t RandomNumber() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return static_cast<uint32_t>(rng());
}

// A temporary path in folder for the target named base, with a new number.
std::string TempIn(const std::string& folder, const std::string& base) {
  std::string sep = folder.ends_with('/') ? "" : "/";
  return folder + sep + "." + TempBase(base) + "." +
         std::to_string(RandomNumber()) + std::string(kTempEnd);
}

// Creates the temporary file exclusively, so two writers never share one.
core::Result<std::unique_ptr<File>> CreateTemp(const std::string& folder,
                                               const std::string& base) {
  int code = EEXIST;
  std::string temp;
  for (int i = 0; i < kTempNameTries && code == EEXIST; ++i) {
    temp = TempIn(folder, base);
    int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::make_unique<File>(fd, temp);
    code = errno;
  }
  return core::Fail(PathError("open", temp, code));
}

// The folder flush: failures are of no consequence to the write, which has
// already replaced the target.
void FlushFolder(const std::string& folder, const FlushFunc& flush) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  File dir(fd, folder);
  if (flush) {
    (void)flush(dir);
  } else {
    (void)FullSync(dir);
  }
}

WriteOptions Durable() {
  return WriteOptions{.flush = FullSync,
                      .flush_folder = true,
                      .keep_mode = false,
                      .create_folder = true};
}

WriteOptions Runtime() { return WriteOptions{.create_folder = true}; }

}  // namespace

bool IsTempName(std::string_view name) {
  if (name.size() > kNameMax || !name.starts_with('.') ||
      !name.ends_with(kTempEnd) || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  std::string_view middle =
      name.substr(1, name.size() - 1 - kTempEnd.size());  // base.number
  size_t dot = middle.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view base = middle.substr(0, dot);
  std::string_view digits = middle.substr(dot + 1);
  if (base.empty() || base.size() > kTempBaseMax) return false;
  if (digits.empty() || digits.size() > kTempDigits) return false;
  if (digits.size() > 1 && digits.front() == '0') return false;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value <= UINT32_MAX;
}

std::string TempPath(std::string_view path) {
  auto [folder, base] = Split(path);
  return TempIn(folder, base);
}

core::Result<void> WriteFrom(std::string_view path, mode_t perm,
                             const WriteFunc& write,
                             const WriteOptions& options) {
  auto [folder, base] = Split(path);
  const std::string target(path);

  if (options.create_folder) {
    if (auto r = MkdirAll(folder, 0755); !r) return r;
  }

  mode_t mode = perm & 07777;
  if (options.keep_mode) {
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 0777;
  }

  auto created = CreateTemp(folder, base);
  if (!created) return core::Fail(created.error());
  File& temp = **created;
  const std::string temp_path = temp.Path();

  // The first failure wins; every failure removes the temporary file.
  std::optional<core::Error> failure;
  if (auto r = write(temp); !r) failure = r.error();
  // The permission bits are set before the flush so that they are flushed
  // with the content.
  if (!failure && ::fchmod(temp.Fd(), mode) != 0) {
    failure = PathError("chmod", temp_path, errno);
  }
  if (!failure && options.flush) {
    if (auto r = options.flush(temp); !r) failure = r.error();
  }
  if (auto r = temp.Close(); !r && !failure) failure = r.error();
  if (!failure && ::rename(temp_path.c_str(), target.c_str()) != 0) {
    failure = PathError("rename", temp_path, errno);
  }
  if (failure) {
    ::unlink(temp_path.c_str());
    return core::Fail(*failure);
  }

  if (options.flush_folder) FlushFolder(folder, options.flush);
  return {};
}

core::Result<void> Write(std::string_view path, std::string_view data,
                         mode_t perm) {
  return WriteFrom(
      path, perm, [&](File& f) { return f.Write(data); }, Durable());
}

core::Result<void> WriteRuntime(std::string_view path, std::string_view data,
                                mode_t perm) {
  return WriteFrom(
      path, perm, [&](File& f) { return f.Write(data); }, Runtime());
}

core::Result<void> WriteJSON(std::string_view path, const core::Json& value,
                             mode_t perm) {
  return Write(path, core::EncodeJSONFile(value), perm);
}

core::Result<void> WriteRuntimeJSON(std::string_view path,
                                    const core::Json& value, mode_t perm) {
  return WriteRuntime(path, core::EncodeJSONFile(value), perm);
}

core::Result<void> Copy(std::string_view source, std::string_view target,
                        mode_t perm, const WriteOptions& options) {
  const std::string from(source);
  auto copy = [&](File& out) -> core::Result<void> {
    // Only a regular file is copied, and a pipe is refused without waiting.
    auto fd = OpenRegular(from, /*no_follow=*/false);
    if (!fd) return core::Fail(fd.error());
    File in(*fd, from);
    std::vector<char> buf(64 * 1024);
    for (;;) {
      ssize_t n = ::read(in.Fd(), buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return core::Fail(PathError("read", from, errno));
      }
      if (n == 0) return {};
      if (auto r = out.Write(std::string_view(buf.data(), n)); !r) return r;
    }
  };
  return WriteFrom(target, perm, copy, options);
}

}  // namespace lumbra::atomicfile
