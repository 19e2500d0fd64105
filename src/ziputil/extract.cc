#include "ziputil/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "core/paths.h"
#include "ziputil/entry_path.h"
#include "ziputil/errors.h"

namespace lumbra::ziputil {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using EntryStream = std::unique_ptr<zip_file_t, EntryCloser>;

// MS-DOS attribute bits, which archives made on Windows carry instead of a
// Unix mode.
constexpr zip_uint32_t kDosReadOnly = 0x01;
constexpr zip_uint32_t kDosFolder = 0x10;

// What an entry is, from its recorded mode and its name.
struct EntryType {
  bool folder = false;
  bool regular = false;
  mode_t perm = 0;
};

EntryType TypeOf(zip_t* za, zip_uint64_t index, std::string_view name) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attr) != 0) {
    opsys = 0xff;  // unknown: neither a Unix mode nor DOS bits
  }
  mode_t type = 0;
  mode_t perm = 0;
  switch (opsys) {
    case ZIP_OPSYS_UNIX:
    case ZIP_OPSYS_OS_X:
      type = (attr >> 16) & S_IFMT;
      perm = (attr >> 16) & 0777;
      break;
    case ZIP_OPSYS_DOS:
    case ZIP_OPSYS_WINDOWS_NTFS:
    case ZIP_OPSYS_VFAT:
      if (attr & kDosFolder) type = S_IFDIR;
      perm = (attr & kDosReadOnly) ? 0444 : 0666;
      break;
    default:
      break;
  }
  EntryType t;
  t.folder = type == S_IFDIR || name.ends_with('/');
  // No type recorded counts as a plain file; any other type is refused.
  t.regular = !t.folder && (type == 0 || type == S_IFREG);
  t.perm = perm;
  return t;
}

// Every failure of Extract wraps ErrUnpack; system failures keep their
// text and their PathFailure details.
core::Error Unpack(const core::Error& failure) {
  if (failure.Is(ErrUnpack)) return failure;
  core::Error err = core::Errorf("%w: %v", ErrUnpack, failure);
  if (const auto* d = failure.As<atomicfile::PathFailure>()) {
    err = err.WithDetails(*d);
  }
  return err;
}

struct Written {
  int64_t bytes = 0;
  std::optional<core::Error> failure;
};

// Writes one entry to dest, a new file with the given mode, copying at most
// cap + 1 bytes so that an entry longer than its allowance shows itself.
// The entry stream checks the CRC at its end; the size it yielded is checked
// against the declared one here.
Written WriteEntry(zip_t* za, zip_uint64_t index, const std::string& name,
                   uint64_t declared, const std::string& dest, mode_t mode,
                   int64_t cap, std::vector<char>& buf) {
  Written out;
  if (auto r = atomicfile::MkdirAll(core::Dir(dest), 0755); !r) {
    out.failure = r.error();
    return out;
  }

  EntryStream stream(zip_fopen_index(za, index, 0));
  if (!stream) {
    out.failure = core::Errorf("%w: %q: %s", ErrUnpack, name, zip_strerror(za));
    return out;
  }

  int fd = ::open(dest.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    out.failure = atomicfile::PathError("open", dest, errno);
    return out;
  }

  std::optional<core::Error> read_failure;
  std::optional<core::Error> write_failure;
  // Under the largest limit there is no byte past the allowance to read.
  const int64_t most = cap < INT64_MAX ? cap + 1 : cap;
  bool ended = false;
  while (out.bytes < most) {
    const zip_uint64_t want = static_cast<zip_uint64_t>(
        std::min<int64_t>(static_cast<int64_t>(buf.size()), most - out.bytes));
    const zip_int64_t n = zip_fread(stream.get(), buf.data(), want);
    if (n < 0) {
      read_failure = core::Error(zip_file_strerror(stream.get()));
      break;
    }
    if (n == 0) {
      ended = true;
      break;
    }
    const char* p = buf.data();
    zip_int64_t left = n;
    while (left > 0) {
      ssize_t w = ::write(fd, p, static_cast<size_t>(left));
      if (w < 0) {
        if (errno == EINTR) continue;
        write_failure = atomicfile::PathError("write", dest, errno);
        break;
      }
      p += w;
      left -= w;
      out.bytes += w;
    }
    if (write_failure) break;
  }
  if (ended && static_cast<uint64_t>(out.bytes) != declared) {
    read_failure = core::Error(core::Sprintf(
        "the entry holds %d bytes but declares %d", out.bytes, declared));
  }

  std::optional<core::Error> close_failure;
  if (::close(fd) != 0 && errno != EINTR) {
    close_failure = atomicfile::PathError("close", dest, errno);
  }

  if (read_failure) {
    out.failure = core::Errorf("%w: %q: %v", ErrUnpack, name, *read_failure);
  } else if (write_failure) {
    out.failure = write_failure;
  } else if (close_failure) {
    out.failure = close_failure;
  }
  return out;
}

core::Result<Archive> Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::Fail(atomicfile::PathError("open", path, errno));
  int code = 0;
  zip_t* za = zip_fdopen(fd, 0, &code);
  if (za == nullptr) {
    // zip_fdopen leaves the descriptor to us when it fails.
    ::close(fd);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    core::Error err(path + ": " + zip_error_strerror(&error));
    zip_error_fini(&error);
    return core::Fail(err);
  }
  return Archive(za);
}

}  // namespace

core::Result<void> Extract(std::string_view archive, std::string_view folder,
                           int64_t byte_limit, int64_t entry_limit,
                           bool keep_exec, const SkipFunc& skip) {
  if (byte_limit <= 0) byte_limit = kDefaultByteLimit;
  if (entry_limit <= 0) entry_limit = kDefaultEntryLimit;

  auto opened = Open(std::string(archive));
  if (!opened) return core::Fail(Unpack(opened.error()));
  zip_t* za = opened->get();

  // The count comes from the central directory, so an archive that is too
  // large is refused before anything is written.
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count > entry_limit) {
    return core::Fail(core::Errorf("%v: %w (%d, at most %d)", ErrUnpack,
                                   ErrTooManyEntries, count, entry_limit));
  }

  // An empty folder means the current one, never the root of the disk.
  const std::string root = folder.empty() ? "." : std::string(folder);
  std::vector<char> buf(64 * 1024);
  int64_t left = byte_limit;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    // Names as stored: no guessing at their encoding.
    if (zip_stat_index(za, index, ZIP_FL_ENC_RAW, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
      return core::Fail(
          core::Errorf("%w: entry %d: %s", ErrUnpack, i, zip_strerror(za)));
    }
    const std::string name = st.name;

    std::string_view rel = name;
    if (rel.ends_with('/')) rel.remove_suffix(1);
    if (rel.substr(0, rel.find('/')) == "__MACOSX") continue;
    if (skip && skip(name)) continue;

    if (!StaysInside(rel)) {
      return core::Fail(
          core::Errorf("%v: %w: %q", ErrUnpack, ErrOutside, name));
    }
    const std::string dest = core::Join(root, rel);

    const EntryType type = TypeOf(za, index, name);
    if (type.folder) {
      if (auto r = atomicfile::MkdirAll(dest, 0755); !r) {
        return core::Fail(Unpack(r.error()));
      }
      continue;
    }
    if (!type.regular) {
      return core::Fail(
          core::Errorf("%v: %w: %q", ErrUnpack, ErrNotFileOrFolder, name));
    }
    if (st.size > static_cast<uint64_t>(left)) {
      return core::Fail(core::Errorf("%v: %w: %q says %d bytes", ErrUnpack,
                                     ErrUnpacksTooLarge, name, st.size));
    }

    const mode_t mode = keep_exec && (type.perm & 0111) ? 0755 : 0644;
    Written w = WriteEntry(za, index, name, st.size, dest, mode, left, buf);
    if (w.failure) return core::Fail(Unpack(*w.failure));
    left -= w.bytes;
    if (left < 0) {
      return core::Fail(core::Errorf("%v: %w: more than %d bytes", ErrUnpack,
                                     ErrUnpacksTooLarge, byte_limit));
    }
  }
  return {};
}

}  // namespace lumbra::ziputil
