// PDF documents: the PDF reader's facts, else a page count by a scan of the
// document's text, read through a read-only map of the file.
#include <fcntl.h>
#include <re2/re2.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <charconv>
#include <string>
#include <system_error>

#include "atomicfile/errors.h"
#include "core/fd.h"
#include "core/format.h"
#include "media/prober_internal.h"

namespace lumbra::media::internal {

namespace {

core::Error SystemError(const char* op, const std::string& path) {
  return core::Errorf("%s %s: %s", op, path,
                      std::error_code(errno, std::generic_category()).message());
}

// A read-only map of a whole file, unmapped with its owner.
class Mapping {
 public:
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (addr_ != nullptr) ::munmap(addr_, size_);
  }

  core::Result<void> Map(const std::string& path, int64_t limit) {
    core::UniqueFD fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return core::Fail(SystemError("open", path));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return core::Fail(SystemError("stat", path));
    if (!S_ISREG(st.st_mode)) {
      return core::Fail(core::Errorf("read %s: not a regular file", path));
    }
    if (st.st_size > limit) {
      return core::Fail(core::Errorf("%s: %d bytes: %w", path,
                                     static_cast<int64_t>(st.st_size),
                                     atomicfile::ErrTooLarge));
    }
    if (st.st_size == 0) return {};
    void* addr = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                        MAP_PRIVATE, fd.get(), 0);
    if (addr == MAP_FAILED) return core::Fail(SystemError("mmap", path));
    addr_ = addr;
    size_ = static_cast<size_t>(st.st_size);
    // The scan reads the document once from start to end.
    ::madvise(addr_, size_, MADV_SEQUENTIAL);
    return {};
  }

  std::string_view Data() const {
    return {static_cast<const char*>(addr_), size_};
  }

 private:
  void* addr_ = nullptr;
  size_t size_ = 0;
};

int64_t Count(re2::StringPiece digits) {
  int64_t v = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return v;
}

}  // namespace

core::Result<int64_t> CountPDFPagesIn(std::string_view data) {
  // Leading blanks may stand before the header within its first 1,024 bytes.
  size_t start = 0;
  while (start < data.size() && start < 1024) {
    char c = data[start];
    if (c != '\0' && c != '\r' && c != '\n' && c != '\t' && c != ' ') break;
    ++start;
  }
  if (data.substr(start).substr(0, 4) != "%PDF") {
    return core::Fail(core::Error("not a PDF"));
  }
  // Bytes, not UTF-8: a binary stream must not stop a class like [^>].
  RE2::Options opts;
  opts.set_encoding(RE2::Options::EncodingLatin1);
  opts.set_max_mem(int64_t{64} << 20);
  static const RE2 kTree(
      R"(/Type\s*/Pages\b[^>]*?/Count\s+(\d+)|/Count\s+(\d+)[^>]*?/Type\s*/Pages\b)",
      opts);
  static const RE2 kPage(R"(/Type\s*/Page\b)", opts);
  int64_t most = 0;
  re2::StringPiece input(data.data(), data.size());
  re2::StringPiece a, b;
  while (RE2::FindAndConsume(&input, kTree, &a, &b)) {
    int64_t n = Count(a.empty() ? b : a);
    if (n > most) most = n;
  }
  if (most > 0) return most;
  input = re2::StringPiece(data.data(), data.size());
  int64_t pages = 0;
  while (RE2::FindAndConsume(&input, kPage)) ++pages;
  return pages;
}

core::Result<int64_t> CountPDFPages(const std::string& path) {
  Mapping map;
  if (auto r = map.Map(path, kMaxPDFScan); !r) return core::Fail(r.error());
  return CountPDFPagesIn(map.Data());
}

void ProbePDF(const Prober& prober, const std::string& path, Probed& out) {
  out.Meta.Container = "pdf";
  auto info = prober.PDF ? prober.PDF(path) : platform::ReadPDF(path);
  if (!info) {
    if (!core::Is(info.error(), core::ErrNotSupported)) {
      out.Err = info.error();
      return;
    }
    auto pages = CountPDFPages(path);
    if (!pages) {
      out.Err = pages.error();
      return;
    }
    out.Pages = *pages;
    return;
  }
  out.Meta.PDF = PDF{.PageWidth = Round3(info->Width),
                     .PageHeight = Round3(info->Height),
                     .Encrypted = info->Encrypted};
  out.Width = static_cast<int64_t>(info->Width + 0.5);
  out.Height = static_cast<int64_t>(info->Height + 0.5);
  out.Pages = info->Pages;
}

}  // namespace lumbra::media::internal
