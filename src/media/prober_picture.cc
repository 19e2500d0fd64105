// Pictures: their property map, else their header, else (SVG) a scan of
// their text.
#include <fcntl.h>
#include <unistd.h>
#include <re2/re2.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "core/fd.h"
#include "core/format.h"
#include "core/strings.h"
#include "media/prober_internal.h"
#include "platform/properties.h"
#include "safeimage/decode.h"
#include "safeimage/reader.h"

namespace lumbra::media::internal {

namespace {

using Json = core::Json;

// A sub-map of the property map; null (empty) when missing or not a map.
const Json& Sub(const Json& props, const char* key) {
  static const Json kEmpty = Json::object();
  auto it = props.find(key);
  if (it == props.end() || !it->is_object()) return kEmpty;
  return *it;
}

const Json* Find(const Json& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

// Numbers are read leniently: integers and reals as they are, a text as the
// real number it spells (0 when it spells none), anything else 0.
double Real(const Json* v) {
  if (v == nullptr) return 0;
  if (v->is_number()) return v->get<double>();
  if (!v->is_string()) return 0;
  std::string_view text = core::TrimSpace(v->get_ref<const std::string&>());
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return out;
}

int64_t Int(const Json* v) {
  if (v == nullptr) return 0;
  if (v->is_number_integer()) return v->get<int64_t>();
  double r = Real(v);
  if (!(r > -9.2e18 && r < 9.2e18)) return 0;
  return static_cast<int64_t>(r);
}

// A text as it is; a number in its shortest form; anything else empty.
std::string Text(const Json* v) {
  if (v == nullptr) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  if (v->is_number_float()) return core::FormatFloat(v->get<double>(), 'g', -1);
  return "";
}

std::string Trimmed(const Json* v) {
  return std::string(core::TrimSpace(Text(v)));
}

void FillCamera(const Json& props, Meta& meta) {
  const Json& tiff = Sub(props, "{TIFF}");
  const Json& exif = Sub(props, "{Exif}");
  const Json& aux = Sub(props, "{ExifAux}");
  Camera cam;
  cam.Make = Trimmed(Find(tiff, "Make"));
  cam.Model = Trimmed(Find(tiff, "Model"));
  cam.Software = Trimmed(Find(tiff, "Software"));
  cam.Lens = Trimmed(Find(exif, "LensModel"));
  if (cam.Lens.empty()) cam.Lens = Trimmed(Find(aux, "LensModel"));
  for (const Json* taken :
       {Find(exif, "DateTimeOriginal"), Find(exif, "DateTimeDigitized"),
        Find(tiff, "DateTime")}) {
    cam.Taken = Text(taken);
    if (!cam.Taken.empty()) break;
  }
  cam.ExposureTime = Real(Find(exif, "ExposureTime"));
  cam.FNumber = Real(Find(exif, "FNumber"));
  const Json* iso = Find(exif, "ISOSpeedRatings");
  if (iso != nullptr && iso->is_array()) {
    iso = iso->empty() ? nullptr : &iso->front();
  }
  cam.ISO = static_cast<int>(Int(iso));
  cam.FocalLength = Real(Find(exif, "FocalLength"));
  cam.FocalLength35 = static_cast<int>(Int(Find(exif, "FocalLenIn35mmFilm")));
  cam.Flash = (Int(Find(exif, "Flash")) & 1) != 0;

  auto gps_it = props.find("{GPS}");
  if (gps_it != props.end()) {
    const Json& gps = Sub(props, "{GPS}");
    double lat = Real(Find(gps, "Latitude"));
    if (Text(Find(gps, "LatitudeRef")) == "S") lat = -lat;
    double lon = Real(Find(gps, "Longitude"));
    if (Text(Find(gps, "LongitudeRef")) == "W") lon = -lon;
    if (lat != 0 || lon != 0) {
      double alt = Real(Find(gps, "Altitude"));
      if (Real(Find(gps, "AltitudeRef")) == 1) alt = -alt;
      cam.GPS = GPS{.Lat = lat, .Lon = lon, .Alt = alt};
    }
  }
  if (!cam.Empty()) meta.Camera = std::move(cam);
}

void FillIPTC(const Json& props, Meta& meta) {
  if (props.find("{IPTC}") == props.end()) return;
  const Json& iptc = Sub(props, "{IPTC}");
  if (const Json* words = Find(iptc, "Keywords"); words != nullptr) {
    auto add = [&meta](const Json& word) {
      std::string w = Trimmed(&word);
      if (!w.empty()) meta.Keywords.push_back(std::move(w));
    };
    if (words->is_array()) {
      for (const Json& w : *words) add(w);
    } else {
      add(*words);
    }
  }
  struct Key {
    const char* key;
    const char* name;
  };
  static constexpr Key kKeys[] = {
      {"ObjectName", "title"},
      {"Caption/Abstract", "comment"},
      {"Byline", "artist"},
      {"CopyrightNotice", "copyright"},
      {"City", "city"},
      {"Country/PrimaryLocationName", "country"},
  };
  for (const Key& k : kKeys) {
    std::string v = Trimmed(Find(iptc, k.key));
    if (!v.empty()) meta.Tags.try_emplace(k.name, std::move(v));
  }
}

// The picture's header through the portable decoders.
core::Result<safeimage::Config> ReadHeader(const std::string& path) {
  core::UniqueFD fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return core::Fail(core::Errorf(
        "open %s: %s", path,
        std::error_code(errno, std::generic_category()).message()));
  }
  safeimage::FileReader reader(fd.get(), path);
  // Only the header is read: no pixel memory is at stake.
  return safeimage::DecodeConfig(reader, std::numeric_limits<int64_t>::max());
}

// The first kSVGHead bytes of the file ("" when it cannot be read).
std::string Head(const std::string& path) {
  core::UniqueFD fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return "";
  std::string out(kSVGHead, '\0');
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

// A size attribute's value in whole pixels (half up); 0 when unreadable.
int64_t Pixels(const std::string& text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || !(v < 9e18)) return 0;
  return static_cast<int64_t>(v + 0.5);
}

}  // namespace

std::pair<int64_t, int64_t> FillFromProperties(const Json& props, Meta& meta) {
  Image img;
  img.ColorModel = Text(Find(props, "ColorModel"));
  img.Profile = Text(Find(props, "ProfileName"));
  img.Depth = static_cast<int>(Int(Find(props, "Depth")));
  const Json* alpha = Find(props, "HasAlpha");
  img.Alpha = alpha != nullptr && alpha->is_boolean() && alpha->get<bool>();
  int64_t orientation = Int(Find(props, "Orientation"));
  img.Orientation = static_cast<int>(orientation);
  img.DPI = Real(Find(props, "DPIWidth"));
  img.Frames = static_cast<int>(Int(Find(props, "FrameCount")));
  if (img.Frames == 1) img.Frames = 0;
  if (img.Orientation == 1) img.Orientation = 0;
  meta.Image = img;

  int64_t w = Int(Find(props, "PixelWidth"));
  int64_t h = Int(Find(props, "PixelHeight"));
  // Orientations 5 to 8 turn the picture a quarter.
  if (orientation >= 5) std::swap(w, h);

  FillCamera(props, meta);
  FillIPTC(props, meta);
  return {w, h};
}

std::optional<std::pair<int64_t, int64_t>> SVGSize(std::string_view head) {
  static const RE2 kTag(R"((?s)(<svg\b[^>]*>))", RE2::Latin1);
  static const RE2 kWidth(
      R"(\swidth\s*=\s*["']\s*([0-9.]+)\s*(?:px)?\s*["'])", RE2::Latin1);
  static const RE2 kHeight(
      R"(\sheight\s*=\s*["']\s*([0-9.]+)\s*(?:px)?\s*["'])", RE2::Latin1);
  static const RE2 kViewBox(
      R"(\sviewBox\s*=\s*["']\s*-?[0-9.]+[\s,]+-?[0-9.]+[\s,]+([0-9.]+)[\s,]+([0-9.]+)\s*["'])",
      RE2::Latin1);
  re2::StringPiece input(head.data(), head.size());
  re2::StringPiece tag;
  if (!RE2::PartialMatch(input, kTag, &tag)) return std::nullopt;
  std::string w, h;
  if (RE2::PartialMatch(tag, kWidth, &w) && RE2::PartialMatch(tag, kHeight, &h)) {
    int64_t wp = Pixels(w), hp = Pixels(h);
    if (wp > 0 && hp > 0) return std::pair{wp, hp};
  }
  if (RE2::PartialMatch(tag, kViewBox, &w, &h)) {
    int64_t wp = Pixels(w), hp = Pixels(h);
    if (wp > 0 && hp > 0) return std::pair{wp, hp};
  }
  return std::nullopt;
}

void ProbePicture(const Prober& prober, const std::string& path,
                  const std::string& ext, Probed& out) {
  auto props = prober.ImageProperties ? prober.ImageProperties(path)
                                      : platform::ImageProperties(path);
  if (props) {
    out.Meta.Container = ext;
    std::tie(out.Width, out.Height) = FillFromProperties(*props, out.Meta);
    return;
  }
  if (ext == "svg" || ext == "svgz") {
    // An SVG always succeeds: a size it does not declare stays 0 × 0.
    out.Meta.Container = "svg";
    if (auto size = SVGSize(Head(path))) {
      std::tie(out.Width, out.Height) = *size;
    }
    return;
  }
  auto header = ReadHeader(path);
  if (header) {
    out.Meta.Container = header->format;
    out.Width = header->width;
    out.Height = header->height;
    return;
  }
  // The header's error tells more only where the platform has no reader.
  out.Err = core::Is(props.error(), core::ErrNotSupported) ? header.error()
                                                           : props.error();
}

}  // namespace lumbra::media::internal
