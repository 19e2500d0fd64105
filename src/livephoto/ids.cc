#include "livephoto/ids.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "core/strings.h"
#include "livephoto/boxes.h"
#include "sniff/tiff.h"

namespace lumbra::livephoto {

namespace {

using internal::BigEndian;
using internal::Box;
using internal::Boxes;
using internal::First;
using internal::Payload;
using internal::Slice;
using internal::Source;

constexpr int64_t kInfoLimit = 1 << 20;  // "iinf" and "iloc" payloads
constexpr int64_t kExifMin = 8;          // the HEIF Exif item
constexpr int64_t kExifMax = 8 << 20;
constexpr int64_t kMoovLimit = 8 << 20;  // the "moov" payload
constexpr int kJPEGSegments = 64;
constexpr uint64_t kILocItems = 10'000;
constexpr int kExifIFDTag = 0x8769;
constexpr int kMakerNoteTag = 0x927C;
constexpr int kAppleContentIDTag = 0x0011;
constexpr std::string_view kQuickTimeKey =
    "com.apple.quicktime.content.identifier";

core::Error Errno(std::string_view what, std::string_view path) {
  return core::Error(std::string(what) + " " + std::string(path) + ": " +
                     std::strerror(errno));
}

int64_t FileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// The text of Apple's maker note entry 17, trailing NULs and spaces cut.
std::string AppleContentID(std::string_view note) {
  if (note.size() < 16 || !note.starts_with("Apple iOS")) return "";
  std::string_view mark = note.substr(12, 2);
  if (note.size() < 20 || (mark != "II" && mark != "MM")) return "";
  sniff::TIFF t(note, mark == "II" ? sniff::TIFF::ByteOrder::kLittleEndian
                                   : sniff::TIFF::ByteOrder::kBigEndian);
  int64_t e = t.Entry(14, kAppleContentIDTag);
  if (e < 0 || t.U16(e + 2) != 2) return "";
  int64_t count = t.U32(e + 4);
  if (count <= 0) return "";
  int64_t at = count <= 4 ? e + 8 : t.U32(e + 8);
  if (at < 0 || at + count > static_cast<int64_t>(note.size())) return "";
  std::string_view id = note.substr(at, count);
  while (!id.empty() && (id.back() == '\0' || id.back() == ' ')) {
    id.remove_suffix(1);
  }
  return std::string(id);
}

// The identifier in the maker note of Exif TIFF data; "" when none.
std::string MakerContentID(std::string_view tiff) {
  if (tiff.size() < 8) return "";
  auto t = sniff::TIFF::FromMark(tiff);
  if (!t) return "";
  int64_t e = t->Entry(t->U32(4), kExifIFDTag);
  if (e < 0) return "";
  int64_t note = t->Entry(t->U32(e + 8), kMakerNoteTag);
  if (note < 0) return "";
  int64_t count = t->U32(note + 4);
  int64_t off = t->U32(note + 8);
  if (count <= 0 || off < 0 ||
      off + count > static_cast<int64_t>(tiff.size())) {
    return "";
  }
  return AppleContentID(tiff.substr(off, count));
}

// The TIFF data of a JPEG's Exif segment.
core::Result<std::string> JPEGExif(const Source& src) {
  int64_t pos = 2;
  for (int i = 0; i < kJPEGSegments; ++i) {
    auto head = src.ReadFull(pos, 4);
    if (!head) return head;
    auto code = static_cast<uint8_t>((*head)[1]);
    int64_t len = static_cast<int64_t>(BigEndian(*head, 2, 2)) - 2;
    if (static_cast<uint8_t>((*head)[0]) != 0xFF || code == 0xDA ||
        code == 0xD9 || len < 0) {
      break;
    }
    pos += 4;
    if (code == 0xE1) {
      auto payload = src.ReadFull(pos, len);
      if (!payload) return payload;
      if (payload->size() >= 6 && payload->starts_with("Exif") &&
          (*payload)[4] == 0 && (*payload)[5] == 0) {
        return payload->substr(6);
      }
    }
    pos += len;
  }
  return core::Fail(ErrNoContentID);
}

// The id of the "Exif" item of an "iinf" payload.
std::optional<uint32_t> ExifItem(std::string_view iinf) {
  if (iinf.size() < 6) return std::nullopt;
  Slice s(iinf);
  int64_t first = iinf[0] == 0 ? 6 : 8;
  for (const Box& b : Boxes(s, first, static_cast<int64_t>(iinf.size()))) {
    std::string_view p = iinf.substr(b.start, b.end - b.start);
    if (b.typ != "infe" || p.size() < 12 || static_cast<uint8_t>(p[0]) < 2) {
      continue;
    }
    if (p[0] == 2) {
      if (p.substr(8, 4) == "Exif") return BigEndian(p, 4, 2);
    } else if (p.size() >= 14 && p.substr(10, 4) == "Exif") {
      return BigEndian(p, 4, 4);
    }
  }
  return std::nullopt;
}

// The offset and length of item `want` in an "iloc" payload.
std::optional<std::pair<uint64_t, uint64_t>> ItemPlace(std::string_view iloc,
                                                       uint64_t want) {
  const auto n = static_cast<int64_t>(iloc.size());
  if (n <= 7) return std::nullopt;
  int v = static_cast<uint8_t>(iloc[0]);
  int off_size = static_cast<uint8_t>(iloc[4]) >> 4;
  int len_size = static_cast<uint8_t>(iloc[4]) & 15;
  int base_size = static_cast<uint8_t>(iloc[5]) >> 4;
  int index_size = (v == 1 || v == 2) ? static_cast<uint8_t>(iloc[5]) & 15 : 0;
  uint64_t count = 0;
  int64_t pos = 0;
  if (v >= 2) {
    if (n < 10) return std::nullopt;
    count = BigEndian(iloc, 6, 4);
    pos = 10;
  } else {
    count = BigEndian(iloc, 6, 2);
    pos = 8;
  }
  // Passes over size bytes when they lie inside; their value, else 0.
  auto skip = [&](int size) -> uint64_t {
    if (pos + size > n) return 0;
    uint64_t value = BigEndian(iloc, pos, size);
    pos += size;
    return value;
  };
  int id_size = v >= 2 ? 4 : 2;
  for (uint64_t i = 0; i < std::min(count, kILocItems); ++i) {
    if (pos + id_size > n) return std::nullopt;
    uint64_t id = BigEndian(iloc, pos, id_size);
    pos += id_size;
    if (v == 1 || v == 2) skip(2);  // construction method
    skip(2);                        // data reference index
    uint64_t base = skip(base_size);
    if (pos + 2 > n) return std::nullopt;
    uint64_t extents = BigEndian(iloc, pos, 2);
    pos += 2;
    std::optional<std::pair<uint64_t, uint64_t>> place;
    for (uint64_t x = 0; x < extents; ++x) {
      if (pos + index_size + off_size + len_size > n) return std::nullopt;
      pos += index_size;
      uint64_t off = BigEndian(iloc, pos, off_size);
      pos += off_size;
      uint64_t len = BigEndian(iloc, pos, len_size);
      pos += len_size;
      if (x == 0) place = {base + off, len};
    }
    if (id == want) return place;
  }
  return std::nullopt;
}

// The TIFF data of a HEIF's Exif item.
core::Result<std::string> HEIFExif(const Source& src, int64_t size) {
  auto meta = First(Boxes(src, 0, size), "meta");
  if (!meta) return core::Fail(ErrNoContentID);
  auto kids = Boxes(src, meta->start + 4, meta->end);
  auto iinf = First(kids, "iinf");
  auto iloc = First(kids, "iloc");
  if (!iinf || !iloc) return core::Fail(ErrNoContentID);
  auto info = Payload(src, *iinf, kInfoLimit);
  auto id = info ? ExifItem(*info) : std::nullopt;
  if (!id) return core::Fail(ErrNoContentID);
  auto locs = Payload(src, *iloc, kInfoLimit);
  auto place = locs ? ItemPlace(*locs, *id) : std::nullopt;
  if (!place) return core::Fail(ErrNoContentID);
  auto [off, len] = *place;
  if (len < kExifMin || len > kExifMax || off > INT64_MAX) {
    return core::Fail(ErrNoContentID);
  }
  auto item =
      src.ReadFull(static_cast<int64_t>(off), static_cast<int64_t>(len));
  if (!item) return item;
  uint64_t h = BigEndian(*item, 0, 4);
  if (h + 4 > len) return core::Fail(ErrNoContentID);
  return item->substr(h + 4);
}

core::Result<std::string> ReadStill(const Source& src, int64_t size) {
  auto head = src.ReadFull(0, 12);
  if (!head) return head;
  core::Result<std::string> tiff;
  if (static_cast<uint8_t>((*head)[0]) == 0xFF &&
      static_cast<uint8_t>((*head)[1]) == 0xD8) {
    tiff = JPEGExif(src);
  } else if (head->substr(4, 4) == "ftyp") {
    tiff = HEIFExif(src, size);
  } else {
    return core::Fail(ErrNoContentID);
  }
  if (!tiff) return tiff;
  return MakerContentID(*tiff);
}

// The value under key of a QuickTime "meta" box inside moov; "" when none.
std::string MetaValue(const Slice& moov, const Box& meta,
                      std::string_view key) {
  auto kids = Boxes(moov, meta.start, meta.end);
  if (!First(kids, "hdlr")) kids = Boxes(moov, meta.start + 4, meta.end);
  auto keys = First(kids, "keys");
  auto ilst = First(kids, "ilst");
  if (!keys || !ilst || keys->end - keys->start < 8) return "";
  std::string_view d = moov.Data();
  uint64_t count = BigEndian(d, keys->start + 4, 4);
  int64_t pos = keys->start + 8;
  uint64_t number = 0;
  for (uint64_t i = 1; i <= count; ++i) {
    if (keys->end - pos < 8) break;
    auto s = static_cast<int64_t>(BigEndian(d, pos, 4));
    if (s < 8 || pos + s > keys->end) return "";
    if (s == static_cast<int64_t>(key.size()) + 8 &&
        d.substr(pos + 8, s - 8) == key) {
      number = i;
    }
    pos += s;
  }
  if (number == 0) return "";
  for (const Box& item : Boxes(moov, ilst->start, ilst->end)) {
    if (BigEndian(item.typ, 0, 4) != number) continue;
    for (const Box& data : Boxes(moov, item.start, item.end)) {
      if (data.typ != "data" || data.end - data.start < 8) continue;
      std::string_view v = d.substr(data.start + 8, data.end - data.start - 8);
      while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
      return std::string(v);
    }
  }
  return "";
}

// The identifier and duration of a movie.
std::pair<std::string, double> ReadMotion(const Source& src, int64_t size) {
  auto moov_box = First(Boxes(src, 0, size), "moov");
  if (!moov_box) return {"", 0};
  auto payload = Payload(src, *moov_box, kMoovLimit);
  if (!payload) return {"", 0};
  Slice moov(*payload);
  auto kids = Boxes(moov, 0, static_cast<int64_t>(payload->size()));
  double duration = 0;
  for (const Box& b : kids) {
    if (b.typ != "mvhd" || b.end - b.start < 20) continue;
    std::string_view p =
        std::string_view(*payload).substr(b.start, b.end - b.start);
    uint64_t scale = 0, length = 0;
    if (p[0] != 1) {
      scale = BigEndian(p, 12, 4);
      length = BigEndian(p, 16, 4);
    } else if (p.size() >= 32) {
      scale = BigEndian(p, 20, 4);
      length = BigEndian(p, 24, 8);
    }
    if (scale != 0) {
      duration = static_cast<double>(length) / static_cast<double>(scale);
    }
    break;
  }
  std::string id;
  if (auto meta = First(kids, "meta"))
    id = MetaValue(moov, *meta, kQuickTimeKey);
  if (id.empty()) {
    if (auto udta = First(kids, "udta")) {
      if (auto meta = First(Boxes(moov, udta->start, udta->end), "meta")) {
        id = MetaValue(moov, *meta, kQuickTimeKey);
      }
    }
  }
  return {id, duration};
}

}  // namespace

int KindOf(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string_view::npos ||
      (slash != std::string_view::npos && slash > dot)) {
    return library::kNoHalf;
  }
  std::string ext = core::ToLowerASCII(path.substr(dot));
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".heic" || ext == ".heif") {
    return library::kStillHalf;
  }
  return ext == ".mov" ? library::kMotionHalf : library::kNoHalf;
}

core::Result<void> Read(std::string_view path, library::LiveInfo* info) {
  *info = {};
  int kind = KindOf(path);
  if (kind == library::kNoHalf) return core::Fail(ErrNoContentID);
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::Fail(Errno("open", path));
  internal::FileSource src(fd);
  int64_t size = FileSize(fd);
  info->Half = kind;
  std::string id;
  if (kind == library::kStillHalf) {
    auto still = ReadStill(src, size);
    ::close(fd);
    if (!still) return core::Fail(still.error());
    id = *std::move(still);
  } else {
    auto [motion, duration] = ReadMotion(src, size);
    ::close(fd);
    id = std::move(motion);
    info->Duration = duration;
  }
  if (id.empty()) return core::Fail(ErrNoContentID);
  info->ContentID = std::move(id);
  return {};
}

}  // namespace lumbra::livephoto
