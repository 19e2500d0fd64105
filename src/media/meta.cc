#include "media/meta.h"

#include <sys/stat.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "core/format.h"
#include "core/json.h"

namespace lumbra::media {

namespace {

using Json = core::Json;

// Writers: "always" keys are set directly; the others go through Put,
// which leaves out zero, false and empty values.
void Put(Json& obj, const char* key, const std::string& v) {
  if (!v.empty()) obj[key] = v;
}
void Put(Json& obj, const char* key, int64_t v) {
  if (v != 0) obj[key] = v;
}
void Put(Json& obj, const char* key, int v) {
  Put(obj, key, static_cast<int64_t>(v));
}
void Put(Json& obj, const char* key, double v) {
  if (v != 0) obj[key] = v;
}
void Put(Json& obj, const char* key, bool v) {
  if (v) obj[key] = true;
}

Json PlanJSON(const Plan& p) {
  Json j = Json::object();
  j["action"] = p.Action;
  Put(j, "container", p.Container);
  Put(j, "why", p.Why);
  Put(j, "video", p.Video);
  Put(j, "audio", p.Audio);
  Put(j, "forced", p.Forced);
  Put(j, "error", p.Error);
  return j;
}

Json VideoJSON(const Video& v) {
  Json j = Json::object();
  j["codec"] = v.Codec;
  Put(j, "tag", v.Tag);
  Put(j, "profile", v.Profile);
  Put(j, "pixFmt", v.PixFmt);
  j["width"] = v.Width;
  j["height"] = v.Height;
  Put(j, "fps", Round3(v.FPS));
  Put(j, "bitRate", v.BitRate);
  Put(j, "rotation", v.Rotation);
  Put(j, "hdr", v.HDR);
  Put(j, "transfer", v.Transfer);
  Put(j, "primaries", v.Primaries);
  return j;
}

Json AudioJSON(const Audio& a) {
  Json j = Json::object();
  j["codec"] = a.Codec;
  Put(j, "sampleRate", a.SampleRate);
  Put(j, "channels", a.Channels);
  Put(j, "bits", a.Bits);
  Put(j, "bitRate", a.BitRate);
  Put(j, "language", a.Language);
  return j;
}

Json ImageJSON(const Image& i) {
  Json j = Json::object();
  Put(j, "colorModel", i.ColorModel);
  Put(j, "profile", i.Profile);
  Put(j, "depth", i.Depth);
  Put(j, "alpha", i.Alpha);
  Put(j, "orientation", i.Orientation == 1 ? 0 : i.Orientation);
  Put(j, "dpi", i.DPI);
  Put(j, "frames", i.Frames == 1 ? 0 : i.Frames);
  return j;
}

Json CameraJSON(const Camera& c) {
  Json j = Json::object();
  Put(j, "make", c.Make);
  Put(j, "model", c.Model);
  Put(j, "lens", c.Lens);
  Put(j, "taken", c.Taken);
  Put(j, "exposureTime", c.ExposureTime);
  Put(j, "fNumber", c.FNumber);
  Put(j, "iso", c.ISO);
  Put(j, "focalLength", c.FocalLength);
  Put(j, "focalLength35", c.FocalLength35);
  Put(j, "flash", c.Flash);
  Put(j, "software", c.Software);
  if (c.GPS) {
    Json g = Json::object();
    g["lat"] = c.GPS->Lat;
    g["lon"] = c.GPS->Lon;
    Put(g, "alt", c.GPS->Alt);
    j["gps"] = std::move(g);
  }
  return j;
}

// Readers: a key that is missing or null leaves the field alone; a value of
// the wrong type makes the whole record unreadable.
struct BadRecord : std::runtime_error {
  BadRecord() : std::runtime_error("bad record") {}
};

const Json* Field(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}
const Json* Object(const Json& obj, const char* key) {
  const Json* v = Field(obj, key);
  if (v != nullptr && !v->is_object()) throw BadRecord();
  return v;
}
void Get(const Json& obj, const char* key, std::string* out) {
  if (const Json* v = Field(obj, key)) {
    if (!v->is_string()) throw BadRecord();
    *out = v->get<std::string>();
  }
}
void Get(const Json& obj, const char* key, double* out) {
  if (const Json* v = Field(obj, key)) {
    if (!v->is_number()) throw BadRecord();
    *out = v->get<double>();
  }
}
template <typename Int>
requires std::is_integral_v<Int> &&
    (!std::is_same_v<Int, bool>)void Get(const Json& obj, const char* key,
                                         Int* out) {
  if (const Json* v = Field(obj, key)) {
    if (!v->is_number_integer()) throw BadRecord();
    *out = v->get<Int>();
  }
}
void Get(const Json& obj, const char* key, bool* out) {
  if (const Json* v = Field(obj, key)) {
    if (!v->is_boolean()) throw BadRecord();
    *out = v->get<bool>();
  }
}

Plan PlanOf(const Json& j) {
  Plan p;
  Get(j, "action", &p.Action);
  Get(j, "container", &p.Container);
  Get(j, "why", &p.Why);
  Get(j, "video", &p.Video);
  Get(j, "audio", &p.Audio);
  Get(j, "forced", &p.Forced);
  Get(j, "error", &p.Error);
  return p;
}

Meta MetaOf(const Json& j) {
  if (!j.is_object()) throw BadRecord();
  Meta m;
  m.V = 0;  // a record without a version is not one
  Get(j, "v", &m.V);
  if (const Json* s = Object(j, "source")) {
    Get(*s, "size", &m.Source.Size);
    Get(*s, "mtime", &m.Source.MTime);
  }
  Get(j, "container", &m.Container);
  Get(j, "bitRate", &m.BitRate);
  if (const Json* v = Object(j, "video")) {
    Video& x = m.Video.emplace();
    Get(*v, "codec", &x.Codec);
    Get(*v, "tag", &x.Tag);
    Get(*v, "profile", &x.Profile);
    Get(*v, "pixFmt", &x.PixFmt);
    Get(*v, "width", &x.Width);
    Get(*v, "height", &x.Height);
    Get(*v, "fps", &x.FPS);
    Get(*v, "bitRate", &x.BitRate);
    Get(*v, "rotation", &x.Rotation);
    Get(*v, "hdr", &x.HDR);
    Get(*v, "transfer", &x.Transfer);
    Get(*v, "primaries", &x.Primaries);
  }
  if (const Json* a = Object(j, "audio")) {
    Audio& x = m.Audio.emplace();
    Get(*a, "codec", &x.Codec);
    Get(*a, "sampleRate", &x.SampleRate);
    Get(*a, "channels", &x.Channels);
    Get(*a, "bits", &x.Bits);
    Get(*a, "bitRate", &x.BitRate);
    Get(*a, "language", &x.Language);
  }
  Get(j, "videoStreams", &m.VideoStreams);
  Get(j, "audioStreams", &m.AudioStreams);
  if (const Json* i = Object(j, "image")) {
    Image& x = m.Image.emplace();
    Get(*i, "colorModel", &x.ColorModel);
    Get(*i, "profile", &x.Profile);
    Get(*i, "depth", &x.Depth);
    Get(*i, "alpha", &x.Alpha);
    Get(*i, "orientation", &x.Orientation);
    Get(*i, "dpi", &x.DPI);
    Get(*i, "frames", &x.Frames);
  }
  if (const Json* p = Object(j, "pdf")) {
    PDF& x = m.PDF.emplace();
    Get(*p, "pageWidth", &x.PageWidth);
    Get(*p, "pageHeight", &x.PageHeight);
    Get(*p, "encrypted", &x.Encrypted);
  }
  if (const Json* c = Object(j, "camera")) {
    Camera& x = m.Camera.emplace();
    Get(*c, "make", &x.Make);
    Get(*c, "model", &x.Model);
    Get(*c, "lens", &x.Lens);
    Get(*c, "taken", &x.Taken);
    Get(*c, "exposureTime", &x.ExposureTime);
    Get(*c, "fNumber", &x.FNumber);
    Get(*c, "iso", &x.ISO);
    Get(*c, "focalLength", &x.FocalLength);
    Get(*c, "focalLength35", &x.FocalLength35);
    Get(*c, "flash", &x.Flash);
    Get(*c, "software", &x.Software);
    if (const Json* g = Object(*c, "gps")) {
      GPS& y = x.GPS.emplace();
      Get(*g, "lat", &y.Lat);
      Get(*g, "lon", &y.Lon);
      Get(*g, "alt", &y.Alt);
    }
  }
  if (const Json* t = Object(j, "tags")) {
    for (const auto& [key, value] : t->items()) {
      if (!value.is_string()) throw BadRecord();
      m.Tags[key] = value.get<std::string>();
    }
  }
  if (const Json* k = Field(j, "keywords")) {
    if (!k->is_array()) throw BadRecord();
    for (const Json& word : *k) {
      if (!word.is_string()) throw BadRecord();
      m.Keywords.push_back(word.get<std::string>());
    }
  }
  if (const Json* p = Object(j, "preview")) m.Preview = PlanOf(*p);
  Get(j, "error", &m.Error);
  return m;
}

}  // namespace

std::chrono::system_clock::time_point Stamp::Time() const {
  return std::chrono::system_clock::time_point(
      std::chrono::milliseconds(MTime));
}

bool Camera::Empty() const { return *this == Camera{}; }

double Round3(double value) { return std::trunc(value * 1000 + 0.5) / 1000; }

std::string Meta::Encode() const {
  Json j = Json::object();
  j["v"] = 1;
  j["source"] = Json{{"size", Source.Size}, {"mtime", Source.MTime}};
  Put(j, "container", Container);
  Put(j, "bitRate", BitRate);
  if (Video) j["video"] = VideoJSON(*Video);
  if (Audio) j["audio"] = AudioJSON(*Audio);
  Put(j, "videoStreams", VideoStreams);
  Put(j, "audioStreams", AudioStreams);
  if (Image) j["image"] = ImageJSON(*Image);
  if (PDF) {
    Json p = Json::object();
    Put(p, "pageWidth", Round3(PDF->PageWidth));
    Put(p, "pageHeight", Round3(PDF->PageHeight));
    Put(p, "encrypted", PDF->Encrypted);
    j["pdf"] = std::move(p);
  }
  if (Camera && !Camera->Empty()) j["camera"] = CameraJSON(*Camera);
  if (!Tags.empty()) {
    Json t = Json::object();
    for (const auto& [key, value] : Tags) t[key] = value;
    j["tags"] = std::move(t);
  }
  if (!Keywords.empty()) j["keywords"] = Keywords;
  if (Preview) j["preview"] = PlanJSON(*Preview);
  Put(j, "error", Error);
  return core::EncodeJSON(j);
}

std::optional<Meta> DecodeMeta(std::string_view data) {
  if (data.empty()) return std::nullopt;
  auto parsed = core::ParseJSON(data);
  if (!parsed) return std::nullopt;
  try {
    Meta m = MetaOf(*parsed);
    if (m.V != 1) return std::nullopt;
    return m;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

core::Result<Stamp> StampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return core::Fail(core::Errorf(
        "stat %s: %s", path,
        std::error_code(errno, std::generic_category()).message()));
  }
  Stamp s;
  s.Size = st.st_size;
  s.MTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 +
            st.st_mtim.tv_nsec / 1000000;
  return s;
}

}  // namespace lumbra::media
