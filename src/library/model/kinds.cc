#include "library/model/kinds.h"
#include "library/model/kinds_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/strings.h"
#include "library/model/kinds_mime.h"
#include "library/model/kinds_sniff_internal.h"
#include "sniff/picture.h"

namespace lumbra::library {
namespace {

using namespace std::string_view_literals;

// The extensions of each kind; no extension stands in two lists.
struct KindExts {
  std::string_view kind;
  std::string_view exts;  // separated by single spaces
};

constexpr KindExts kExtensions[] = {
    {kKindImage,
     "jpg jpeg png gif webp heic heif avif bmp tif tiff svg ico icns psd raw "
     "dng cr2 cr3 nef arw raf orf rw2 jxl tga exr hdr"},
    {kKindVideo,
     "mp4 m4v mov mkv webm avi wmv flv mpg mpeg ts mts m2ts 3gp ogv"},
    {kKindAudio,
     "mp3 m4a aac wav aif aiff flac ogg oga opus wma caf alac amr mid midi"},
    {kKindPDF, "pdf"},
    {kKindOffice,
     "doc docx xls xlsx ppt pptx pages numbers key odt ods odp csv tsv"},
    {kKindText,
     "txt md markdown rtf rtfd json yaml yml xml toml ini log go swift py js "
     "tsx jsx css scss c h cpp hpp java kt rs rb sh sql lua"},
    {kKindWeb, "html htm mhtml webarchive webloc url"},
    {kKindFont, "ttf otf woff woff2 ttc otc dfont"},
    {kKindColor, "ase aco clr"},
};

// MIME types of fonts that the system's table may lack.
constexpr std::pair<std::string_view, std::string_view> kFontMIME[] = {
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttc", "font/collection"},
    {"otc", "font/collection"},
    {"dfont", "application/x-dfont"},
};

// The extension table as one lookup, built once.
const std::unordered_map<std::string_view, std::string_view>& extTable() {
  static const auto* const kTable = [] {
    auto* table = new std::unordered_map<std::string_view, std::string_view>;
    for (const KindExts& k : kExtensions) {
      for (std::string_view ext : core::Fields(k.exts)) {
        // Invariant: an extension has one kind; a second list naming it
        // would make the table's answer depend on its order.
        if (!table->emplace(ext, k.kind).second) std::abort();
      }
    }
    return table;
  }();
  return *kTable;
}

std::string_view fontMIME(std::string_view ext) {
  for (const auto& [e, mime] : kFontMIME) {
    if (e == ext) return mime;
  }
  return "";
}

// The MIME type cut before its parameters.
std::string_view bareMIME(std::string_view mime) {
  return mime.substr(0, mime.find(';'));
}

// The hook, swapped whole under the mutex; detection takes a copy of the
// pointer, so a hook may be replaced while another thread runs it.
std::mutex ext_hook_mu;
std::shared_ptr<const ExtKindHook> ext_hook;

std::shared_ptr<const ExtKindHook> currentHook() {
  std::lock_guard lock(ext_hook_mu);
  return ext_hook;
}

bool bytesAt(std::string_view head, size_t offset, std::string_view lit) {
  return head.size() >= offset + lit.size() &&
         head.substr(offset, lit.size()) == lit;
}

uint8_t byteAt(std::string_view head, size_t offset) {
  return static_cast<uint8_t>(head[offset]);
}

// Up to kSniffBytes of the file; whatever could be read before a failure.
std::string readHead(std::string_view path) {
  std::string p(path);
  // Without O_NONBLOCK, opening a pipe would wait for a writer forever.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return "";
  std::string head(kSniffBytes, '\0');
  size_t got = 0;
  while (got < head.size()) {
    ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  return head;
}

}  // namespace

std::optional<Kind> kindInTable(std::string_view ext) {
  const auto& table = extTable();
  auto it = table.find(ext);
  if (it == table.end()) return std::nullopt;
  return Kind(it->second);
}

std::string extOf(std::string_view path) {
  std::string_view base = path.substr(path.rfind('/') + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  return core::ToLowerASCII(base.substr(dot + 1));
}

Kind KindOfExt(std::string_view name) {
  std::string ext = extOf(name);
  if (ext.empty()) return Kind(kKindOther);
  return kindInTable(ext).value_or(Kind(kKindOther));
}

void SetExtKindHook(ExtKindHook fn) {
  std::shared_ptr<const ExtKindHook> next;
  if (fn) next = std::make_shared<const ExtKindHook>(std::move(fn));
  std::lock_guard lock(ext_hook_mu);
  ext_hook = std::move(next);
}

Detection Detect(std::string_view path) {
  return detectFrom(extOf(path), readHead(path));
}

Detection detectFrom(std::string_view ext, std::string_view head) {
  return detectWith(MimeTable::System(), ext, head);
}

std::optional<Kind> HookKindOfExt(std::string_view ext) {
  auto h = currentHook();
  if (h == nullptr || ext.empty()) return std::nullopt;
  auto kind = (*h)(ext);
  if (!kind || kind->empty()) return std::nullopt;
  return kind;
}

Detection detectWith(const MimeTable& types, std::string_view ext,
                     std::string_view head) {
  Detection sniffed = sniffHead(head);
  if (auto kind = kindInTable(ext)) {
    std::string mime = types.lookup(ext);
    if (mime.empty()) mime = fontMIME(ext);
    if (mime.empty() && (sniffed.Kind == *kind ||
                         (sniffed.Kind.empty() && *kind != kKindFont))) {
      mime = sniffed.MIME;
    }
    return {*kind, std::string(bareMIME(mime))};
  }
  if (auto h = currentHook(); h != nullptr && !ext.empty()) {
    // A hook answering with no kind is taken as not knowing the extension:
    // every detection names a kind.
    if (auto kind = (*h)(ext); kind && !kind->empty()) {
      return {*kind, sniffed.MIME};
    }
  }
  if (!sniffed.Kind.empty()) return sniffed;
  return {Kind(kKindOther), sniffed.MIME};
}

Detection sniffHead(std::string_view head) {
  auto of = [](std::string_view kind, std::string_view mime) {
    return Detection{Kind(kind), std::string(mime)};
  };
  if (auto picture = sniff::Picture(head); !picture.empty()) {
    return of(kKindImage, picture);
  }
  if (bytesAt(head, 4, "ftyp")) {
    if (head.size() >= 12) {
      std::string_view brand = head.substr(8, 4);
      if (brand == "qt  ") return of(kKindVideo, "video/quicktime");
      if (brand == "M4A " || brand == "M4B ")
        return of(kKindAudio, "audio/mp4");
    }
    return of(kKindVideo, "video/mp4");
  }
  if (bytesAt(head, 0, "\x1A\x45\xDF\xA3"sv)) {
    return of(kKindVideo, "video/x-matroska");
  }
  if (bytesAt(head, 0, "RIFF")) {
    if (bytesAt(head, 8, "AVI ")) return of(kKindVideo, "video/x-msvideo");
    if (bytesAt(head, 8, "WAVE")) return of(kKindAudio, "audio/wav");
  }
  if (bytesAt(head, 0, "FORM") &&
      (bytesAt(head, 8, "AIFF") || bytesAt(head, 8, "AIFC"))) {
    return of(kKindAudio, "audio/aiff");
  }
  // FF FE is the byte-order mark of UTF-16 text (little-endian) far more
  // often than the header of an MPEG layer I frame with a checksum: it is
  // left to the content sniffing below, which calls it text.
  if (bytesAt(head, 0, "ID3") ||
      (head.size() >= 2 && byteAt(head, 0) == 0xFF && byteAt(head, 1) >= 0xE0 &&
       byteAt(head, 1) != 0xFE)) {
    return of(kKindAudio, "audio/mpeg");
  }
  if (bytesAt(head, 0, "fLaC")) return of(kKindAudio, "audio/flac");
  if (bytesAt(head, 0, "OggS")) return of(kKindAudio, "audio/ogg");
  if (bytesAt(head, 0, "caff")) return of(kKindAudio, "audio/x-caf");
  if (bytesAt(head, 0, "%PDF-")) return of(kKindPDF, "application/pdf");
  if (bytesAt(head, 0, "wOFF") || bytesAt(head, 0, "wOF2") ||
      bytesAt(head, 0, "OTTO") || bytesAt(head, 0, "ttcf") ||
      bytesAt(head, 0, "\x00\x01\x00\x00\x00"sv)) {
    return of(kKindFont, "font/sfnt");
  }
  if (bytesAt(head, 0, "ASEF"))
    return of(kKindColor, "application/x-adobe-ase");
  if (bytesAt(head, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) {
    return of(kKindOffice, "application/x-ole-storage");
  }
  if (head.empty()) return {};
  std::string_view type = bareMIME(sniffContent(head));
  if (type == "text/html") return of(kKindWeb, type);
  if (type.starts_with("text/")) return of(kKindText, type);
  return of("", type);
}

}  // namespace lumbra::library
