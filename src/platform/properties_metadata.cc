#include "platform/properties_metadata.h"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <nlohmann/json.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "core/format.h"
#include "core/utf8.h"

namespace lumbra::platform {
namespace {

using namespace std::string_view_literals;

// The XMP toolkit is started once and locked around every use, so that the
// metadata library may be used from several threads.
std::mutex& XMPMutex() {
  static auto* const mutex = new std::mutex();
  return *mutex;
}

void XMPLock(void* data, bool lock) {
  auto* mutex = static_cast<std::mutex*>(data);
  if (lock) {
    mutex->lock();
  } else {
    mutex->unlock();
  }
}

void StartMetadataLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Its warnings about odd files would go to standard error.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(XMPLock, &XMPMutex());
  });
}

const Exiv2::byte* Bytes(std::string_view data) {
  return reinterpret_cast<const Exiv2::byte*>(data.data());
}

// A text as it may stand in a property: NUL padding dropped, valid UTF-8.
std::string CleanText(std::string text) {
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) {
    text.pop_back();
  }
  return core::ToValidUTF8(text);
}

double RationalToDouble(const Exiv2::Rational& r) {
  return r.second == 0 ? 0 : static_cast<double>(r.first) / r.second;
}

// A numeric or text Exif value as JSON: one value, or a list when it holds
// several or `list` is set. nullopt for undefined bytes and other types.
std::optional<core::Json> PlainExif(const Exiv2::Exifdatum& d, bool list) {
  const long n = d.count();
  core::Json values = core::Json::array();
  switch (d.typeId()) {
    case Exiv2::asciiString:
      return core::Json(CleanText(d.toString()));
    case Exiv2::unsignedByte:
    case Exiv2::signedByte:
    case Exiv2::unsignedShort:
    case Exiv2::signedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedLong:
      for (long i = 0; i < n; ++i) values.push_back(int64_t{d.toLong(i)});
      break;
    case Exiv2::unsignedRational:
    case Exiv2::signedRational:
      for (long i = 0; i < n; ++i) {
        values.push_back(RationalToDouble(d.toRational(i)));
      }
      break;
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
      for (long i = 0; i < n; ++i) values.push_back(double{d.toFloat(i)});
      break;
    default:
      return std::nullopt;
  }
  if (values.empty()) return std::nullopt;
  if (values.size() == 1 && !list) return values[0];
  return values;
}

// The raw bytes of an undefined value.
std::string RawBytes(const Exiv2::Exifdatum& d) {
  std::string out(d.size(), '\0');
  if (!out.empty()) {
    d.copy(reinterpret_cast<Exiv2::byte*>(out.data()), Exiv2::invalidByteOrder);
  }
  return out;
}

// A version written as four digits ("0232") as its numbers: [2, 3, 2].
core::Json Version(std::string_view digits) {
  core::Json out = core::Json::array();
  if (digits.size() < 4) return out;
  auto digit = [&](size_t i) { return int64_t{digits[i] - '0'}; };
  out.push_back(digit(0) * 10 + digit(1));
  out.push_back(digit(2));
  if (digit(3) != 0) out.push_back(digit(3));
  return out;
}

// A text with an 8-byte character code in front (GPS processing method).
std::string CodedText(std::string_view raw) {
  if (raw.size() >= 8) raw.remove_prefix(8);
  return CleanText(std::string(raw));
}

// The baseline TIFF fields that describe the picture rather than its layout.
const std::set<std::string_view>& TIFFKeys() {
  static const auto* const keys = new std::set<std::string_view>{
      "Compression",   "PhotometricInterpretation", "DocumentName",
      "ImageDescription", "Make",                   "Model",
      "Orientation",   "XResolution",               "YResolution",
      "ResolutionUnit", "Software",                 "TransferFunction",
      "DateTime",      "Artist",                    "HostComputer",
      "Copyright",     "WhitePoint",                "PrimaryChromaticities",
      "TileWidth",     "TileLength"};
  return *keys;
}

// Exif keys whose value is a list even when it holds one number.
bool AlwaysList(std::string_view key) {
  return key == "ISOSpeedRatings" || key == "SubjectArea" ||
         key == "LensSpecification" || key == "SubjectLocation";
}

std::string ExifKey(const std::string& tag) {
  static const auto* const renamed = new std::map<std::string_view, std::string_view>{
      {"FlashpixVersion", "FlashPixVersion"},
      {"FocalLengthIn35mmFilm", "FocalLenIn35mmFilm"},
      {"SubSecTime", "SubsecTime"},
      {"SubSecTimeOriginal", "SubsecTimeOriginal"},
      {"SubSecTimeDigitized", "SubsecTimeDigitized"},
  };
  const auto it = renamed->find(tag);
  return it != renamed->end() ? std::string(it->second) : tag;
}

void AddPhoto(const Exiv2::Exifdatum& d, core::Json& exif) {
  const std::string tag = d.tagName();
  const std::string key = ExifKey(tag);
  if (tag == "InteroperabilityTag" || tag == "MakerNote") return;
  if (tag == "ExifVersion" || tag == "FlashpixVersion") {
    exif[key] = Version(RawBytes(d));
  } else if (tag == "ComponentsConfiguration") {
    core::Json list = core::Json::array();
    for (char c : RawBytes(d)) list.push_back(int64_t{static_cast<uint8_t>(c)});
    exif[key] = list;
  } else if (tag == "SceneType" || tag == "FileSource") {
    const std::string raw = RawBytes(d);
    if (!raw.empty()) exif[key] = int64_t{static_cast<uint8_t>(raw[0])};
  } else if (tag == "UserComment") {
    if (const auto* comment =
            dynamic_cast<const Exiv2::CommentValue*>(&d.value())) {
      exif[key] = CleanText(comment->comment());
    }
  } else if (auto value = PlainExif(d, AlwaysList(key))) {
    exif[key] = std::move(*value);
  }
}

void AddGPS(const Exiv2::Exifdatum& d, core::Json& gps) {
  const std::string tag = d.tagName();
  if (tag == "GPSVersionID") {
    if (auto value = PlainExif(d, true)) gps["GPSVersion"] = std::move(*value);
    return;
  }
  std::string key = tag.starts_with("GPS") ? tag.substr(3) : tag;
  if (key == "Differential") key = "Differental";  // the name readers expect
  if ((key == "Latitude" || key == "Longitude" || key == "DestLatitude" ||
       key == "DestLongitude") &&
      d.count() == 3) {
    // Degrees, minutes and seconds as decimal degrees; the hemisphere stays
    // in the letter of the matching ref.
    gps[key] = RationalToDouble(d.toRational(0)) +
               RationalToDouble(d.toRational(1)) / 60 +
               RationalToDouble(d.toRational(2)) / 3600;
  } else if (key == "TimeStamp" && d.count() == 3) {
    gps[key] = core::Sprintf("%02d:%02d:%05.2f",
                             static_cast<int>(RationalToDouble(d.toRational(0))),
                             static_cast<int>(RationalToDouble(d.toRational(1))),
                             RationalToDouble(d.toRational(2)));
  } else if (key == "ProcessingMethod" || key == "AreaInformation") {
    gps[key] = CodedText(RawBytes(d));
  } else if (auto value = PlainExif(d, false)) {
    gps[key] = std::move(*value);
  }
}

// The object props[name], made when missing.
core::Json& Sub(core::Json& props, std::string_view name) {
  core::Json& sub = props[std::string(name)];
  if (!sub.is_object()) sub = core::Json::object();
  return sub;
}

void AddExif(const Exiv2::ExifData& data, core::Json& props) {
  for (const Exiv2::Exifdatum& d : data) {
    const std::string group = d.groupName();
    if (group == "Image") {
      if (TIFFKeys().contains(d.tagName())) {
        if (auto value = PlainExif(d, false)) {
          Sub(props, "{TIFF}")[d.tagName()] = std::move(*value);
        }
      }
    } else if (group == "Photo") {
      AddPhoto(d, Sub(props, "{Exif}"));
    } else if (group == "GPSInfo") {
      AddGPS(d, Sub(props, "{GPS}"));
    }
  }
}

// The IPTC datasets and the keys readers know them by; the repeatable ones
// that readers take as lists are marked.
struct IPTCKey {
  std::string_view key;
  bool list = false;
};

const std::map<std::string_view, IPTCKey>& IPTCKeys() {
  static const auto* const keys = new std::map<std::string_view, IPTCKey>{
      {"ObjectName", {"ObjectName"}},
      {"EditStatus", {"EditStatus"}},
      {"Urgency", {"Urgency"}},
      {"Category", {"Category"}},
      {"SuppCategory", {"SupplementalCategory", true}},
      {"Keywords", {"Keywords", true}},
      {"LocationName", {"ContentLocationName"}},
      {"SpecialInstructions", {"SpecialInstructions"}},
      {"DateCreated", {"DateCreated"}},
      {"TimeCreated", {"TimeCreated"}},
      {"DigitizationDate", {"DigitalCreationDate"}},
      {"DigitizationTime", {"DigitalCreationTime"}},
      {"Program", {"OriginatingProgram"}},
      {"ProgramVersion", {"ProgramVersion"}},
      {"ObjectCycle", {"ObjectCycle"}},
      {"Byline", {"Byline"}},
      {"BylineTitle", {"BylineTitle"}},
      {"City", {"City"}},
      {"SubLocation", {"SubLocation"}},
      {"ProvinceState", {"Province/State"}},
      {"CountryCode", {"Country/PrimaryLocationCode"}},
      {"CountryName", {"Country/PrimaryLocationName"}},
      {"TransmissionReference", {"OriginalTransmissionReference"}},
      {"Headline", {"Headline"}},
      {"Credit", {"Credit"}},
      {"Source", {"Source"}},
      {"Copyright", {"CopyrightNotice"}},
      {"Contact", {"Contact", true}},
      {"Caption", {"Caption/Abstract"}},
      {"Writer", {"Writer/Editor"}},
  };
  return *keys;
}

// An IPTC text as UTF-8: files that do not declare UTF-8 are mostly Latin-1.
std::string IPTCText(const std::string& raw, bool utf8) {
  if (utf8 || core::ValidUTF8(raw)) return CleanText(raw);
  std::string out;
  for (char c : raw) core::AppendUTF8(out, static_cast<uint8_t>(c));
  return CleanText(out);
}

// IIM dates and times as the datasets store them: 20210501, 103000+0200.
std::string IIMForm(const Exiv2::Iptcdatum& d) {
  std::string text = d.toString();
  if (d.typeId() == Exiv2::date || d.typeId() == Exiv2::time) {
    std::erase(text, '-');
    std::erase(text, ':');
    // A negative offset lost its sign with the dashes of the date form.
    if (d.typeId() == Exiv2::time && text.size() == 10 &&
        d.toString().size() == 14 && d.toString()[8] == '-') {
      text.insert(6, "-");
    }
  }
  return text;
}

void AddIPTC(const Exiv2::IptcData& data, core::Json& props) {
  bool utf8 = false;
  for (const Exiv2::Iptcdatum& d : data) {
    if (d.recordName() == "Envelope" && d.tagName() == "CharacterSet") {
      utf8 = d.toString() == "\x1b%G";
    }
  }
  for (const Exiv2::Iptcdatum& d : data) {
    if (d.recordName() != "Application2") continue;
    const auto it = IPTCKeys().find(d.tagName());
    if (it == IPTCKeys().end()) continue;
    const std::string key(it->second.key);
    const std::string text = IPTCText(IIMForm(d), utf8);
    core::Json& iptc = Sub(props, "{IPTC}");
    if (it->second.list) {
      if (!iptc[key].is_array()) iptc[key] = core::Json::array();
      iptc[key].push_back(text);
    } else if (!iptc.contains(key)) {
      iptc[key] = text;
    }
  }
}

// The texts of an XMP property: each item of an array, the default
// language of a language alternative, or the one value.
std::vector<std::string> XMPTexts(const Exiv2::Xmpdatum& d) {
  std::vector<std::string> out;
  if (const auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&d.value())) {
    const auto def = alt->value_.find("x-default");
    if (def != alt->value_.end()) {
      out.push_back(def->second);
    } else if (!alt->value_.empty()) {
      out.push_back(alt->value_.begin()->second);
    }
  } else if (d.typeId() == Exiv2::xmpBag || d.typeId() == Exiv2::xmpSeq ||
             d.typeId() == Exiv2::xmpAlt) {
    for (long i = 0; i < d.count(); ++i) out.push_back(d.toString(i));
  } else {
    out.push_back(d.toString());
  }
  for (auto& text : out) text = CleanText(text);
  std::erase_if(out, [](const std::string& t) { return t.empty(); });
  return out;
}

// XMP properties that stand for IPTC fields.
struct XMPToIPTC {
  std::string_view xmp;
  std::string_view key;
  bool list;
};

constexpr XMPToIPTC kXMPToIPTC[] = {
    {"Xmp.dc.subject", "Keywords", true},
    {"Xmp.dc.title", "ObjectName", false},
    {"Xmp.dc.description", "Caption/Abstract", false},
    {"Xmp.dc.creator", "Byline", false},
    {"Xmp.dc.rights", "CopyrightNotice", false},
    {"Xmp.photoshop.City", "City", false},
    {"Xmp.photoshop.State", "Province/State", false},
    {"Xmp.photoshop.Country", "Country/PrimaryLocationName", false},
    {"Xmp.photoshop.Headline", "Headline", false},
    {"Xmp.photoshop.Credit", "Credit", false},
    {"Xmp.photoshop.Source", "Source", false},
    {"Xmp.Iptc4xmpCore.Location", "SubLocation", false},
    {"Xmp.Iptc4xmpCore.CountryCode", "Country/PrimaryLocationCode", false},
};

// The camera's auxiliary fields, by their XMP name.
constexpr std::pair<std::string_view, std::string_view> kXMPToAux[] = {
    {"Xmp.aux.Lens", "LensModel"},
    {"Xmp.aux.LensID", "LensID"},
    {"Xmp.aux.LensSerialNumber", "LensSerialNumber"},
    {"Xmp.aux.SerialNumber", "SerialNumber"},
    {"Xmp.aux.ImageNumber", "ImageNumber"},
    {"Xmp.aux.FlashCompensation", "FlashCompensation"},
    {"Xmp.aux.OwnerName", "OwnerName"},
    {"Xmp.aux.Firmware", "Firmware"},
};

void AddXMP(const Exiv2::XmpData& data, core::Json& props) {
  for (const Exiv2::Xmpdatum& d : data) {
    const std::string key = d.key();
    for (const auto& map : kXMPToIPTC) {
      if (map.xmp != key) continue;
      const std::vector<std::string> texts = XMPTexts(d);
      if (texts.empty()) break;
      core::Json& iptc = Sub(props, "{IPTC}");
      const std::string name(map.key);
      // The IPTC block, when the file has one, speaks first.
      if (iptc.contains(name)) break;
      iptc[name] = map.list ? core::Json(texts) : core::Json(texts[0]);
    }
    for (const auto& [xmp, name] : kXMPToAux) {
      if (xmp != key) continue;
      const std::vector<std::string> texts = XMPTexts(d);
      if (!texts.empty()) Sub(props, "{ExifAux}")[std::string(name)] = texts[0];
    }
  }
}

// Runs fn, which uses the metadata library; its exceptions end the block.
template <typename F>
void Guarded(F&& fn) {
  StartMetadataLibrary();
  try {
    fn();
  } catch (const std::exception&) {
    // A damaged block adds what was converted before it failed.
  }
}

}  // namespace

void AddExifBlock(std::string_view block, core::Json& props) {
  // The TIFF structure may stand after "Exif\0\0" and, as HEIF stores it,
  // after an offset in front of that.
  const size_t exif = block.substr(0, 16).find("Exif\0\0"sv);
  if (exif != std::string_view::npos) block.remove_prefix(exif + 6);
  if (!block.starts_with("II\x2a\0"sv) && !block.starts_with("MM\0\x2a"sv)) {
    return;
  }
  Guarded([&] {
    Exiv2::ExifData data;
    Exiv2::ExifParser::decode(data, Bytes(block),
                              static_cast<uint32_t>(block.size()));
    AddExif(data, props);
  });
}

void AddIPTCBlock(std::string_view block, core::Json& props) {
  if (block.starts_with("Photoshop 3.0\0"sv)) block.remove_prefix(14);
  if (block.empty()) return;
  Guarded([&] {
    if (block.starts_with("8BIM")) {
      const Exiv2::byte* record = nullptr;
      uint32_t header = 0;
      uint32_t size = 0;
      if (Exiv2::Photoshop::locateIptcIrb(Bytes(block),
                                          static_cast<long>(block.size()),
                                          &record, &header, &size) != 0) {
        return;
      }
      block = std::string_view(reinterpret_cast<const char*>(record) + header,
                               size);
    }
    Exiv2::IptcData data;
    if (Exiv2::IptcParser::decode(data, Bytes(block),
                                  static_cast<uint32_t>(block.size())) != 0) {
      return;
    }
    AddIPTC(data, props);
  });
}

void AddXMPPacket(std::string_view packet, core::Json& props) {
  if (packet.empty()) return;
  Guarded([&] {
    Exiv2::XmpData data;
    if (Exiv2::XmpParser::decode(data, std::string(packet)) != 0) return;
    AddXMP(data, props);
  });
}

void AddFileMetadata(const std::string& path, core::Json& props) {
  Guarded([&] {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    if (image.get() == nullptr) return;
    image->readMetadata();
    AddExif(image->exifData(), props);
    AddIPTC(image->iptcData(), props);
    AddXMP(image->xmpData(), props);
  });
}

}  // namespace lumbra::platform
