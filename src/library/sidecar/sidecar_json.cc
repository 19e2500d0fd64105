// The JSON form of item.json: writing a Sidecar and reading one back.
#include <nlohmann/json.hpp>

#include "atomicfile/read.h"
#include "core/format.h"
#include "library/model/item_json_internal.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/sidecar_internal.h"
#include "library/model/sidecar_keys_internal.h"

namespace lumbra::library {

namespace {

core::Json tagJSON(const SidecarTag& t) {
  core::Json o = core::Json::object();
  o["id"] = t.ID;
  o["name"] = t.Name;
  o["source"] = t.Source;
  o["state"] = t.State;
  o["confidence"] = t.Confidence;
  putTime(o, "addedAt", t.AddedAt);
  return o;
}

core::Json annotationJSON(const Annotation& a) {
  core::Json o = core::Json::object();
  o["id"] = a.ID;
  o["kind"] = a.Kind;
  core::PutOmitEmpty(o, "X", a.X);
  core::PutOmitEmpty(o, "Y", a.Y);
  core::PutOmitEmpty(o, "W", a.W);
  core::PutOmitEmpty(o, "H", a.H);
  core::PutOmitEmpty(o, "T0", a.T0);
  core::PutOmitEmpty(o, "T1", a.T1);
  core::PutOmitEmpty(o, "Page", a.Page);
  o["text"] = a.Text;
  putTime(o, "createdAt", a.CreatedAt);
  putTime(o, "updatedAt", a.UpdatedAt);
  return o;
}

core::Json highlightJSON(const Highlight& h) {
  core::Json o = core::Json::object();
  o["id"] = h.ID;
  o["color"] = h.Color;
  o["quote"] = h.Quote;
  core::PutOmitEmpty(o, "prefix", h.Prefix);
  core::PutOmitEmpty(o, "suffix", h.Suffix);
  o["start"] = h.Start;
  o["end"] = h.End;
  core::PutOmitEmpty(o, "page", h.Page);
  core::PutOmitEmpty(o, "note", h.Note);
  putTime(o, "createdAt", h.CreatedAt);
  putTime(o, "updatedAt", h.UpdatedAt);
  return o;
}

core::Json textJSON(const Text& t) {
  core::Json o = core::Json::object();
  o["kind"] = t.Kind;
  core::PutOmitEmpty(o, "lang", t.Lang);
  o["content"] = t.Content;
  core::PutOmitEmpty(o, "modelFP", t.ModelFP);
  putTime(o, "updatedAt", t.UpdatedAt);
  return o;
}

core::Result<core::Json> transcriptJSON(const SidecarText& t) {
  core::Json o = textJSON(t);
  // The segments are written whenever the stored text holds any, "[]" too.
  if (!t.Segments.empty()) {
    auto segments = core::ParseJSON(t.Segments);
    if (!segments) {
      return core::Fail(
          core::Errorf("transcript segments: %w", segments.error()));
    }
    o["segments"] = std::move(*segments);
  }
  return o;
}

}  // namespace

core::Json chaptersJSON(const Chapters& c) {
  core::Json o = core::Json::object();
  core::Json list = core::Json::array();
  for (const Chapter& ch : c.List) {
    core::Json e = core::Json::object();
    e["start"] = ch.Start;
    e["title"] = ch.Title;
    list.push_back(std::move(e));
  }
  o["list"] = std::move(list);
  core::PutOmitEmpty(o, "modelFP", c.ModelFP);
  putTime(o, "updatedAt", c.UpdatedAt);
  return o;
}

namespace {

core::Result<core::Json> versionJSON(const Version& v) {
  core::Json o = core::Json::object();
  o["id"] = v.ID;
  o["n"] = v.N;
  core::PutOmitEmpty(o, "label", v.Label);
  o["storage"] = v.Storage;
  core::PutOmitEmpty(o, "relPath", v.RelPath);
  core::PutOmitEmpty(o, "absPath", v.AbsPath);
  o["fileName"] = v.FileName;
  o["ext"] = v.Ext;
  core::PutOmitEmpty(o, "mime", v.MIME);
  o["size"] = v.Size;
  core::PutOmitEmpty(o, "hash", v.Hash);
  core::PutOmitEmpty(o, "width", v.Width);
  core::PutOmitEmpty(o, "height", v.Height);
  core::PutOmitEmpty(o, "duration", v.Duration);
  core::PutOmitEmpty(o, "plugin", v.Plugin);
  if (auto r = putRawOmitEmpty(o, "params", v.Params); !r) {
    return core::Fail(core::Errorf("version %s: %w", v.ID, r.error()));
  }
  putTime(o, "createdAt", v.CreatedAt);
  if (v.Kept) o["kept"] = true;
  return o;
}

// ---- Reading ----

// The members of a list key: nullptr when absent or null; a non-list is a
// fault of the reader.
const core::Json* listAt(jsonReader& r, std::string_view key) {
  const core::Json* v = r.find(key);
  if (v == nullptr) return nullptr;
  if (!v->is_array()) {
    r.fail(key, "want a list");
    return nullptr;
  }
  return v;
}

// Reads each object of the list key with read(reader, entry).
template <typename T, typename F>
std::vector<T> readList(jsonReader& r, std::string_view key, F read) {
  std::vector<T> out;
  const core::Json* list = listAt(r, key);
  if (list == nullptr) return out;
  for (size_t i = 0; i < list->size(); ++i) {
    const core::Json& e = (*list)[i];
    std::string where = core::Sprintf("%s entry %d", key, i + 1);
    if (!e.is_object()) {
      r.fail(key, where + " is not an object");
      return out;
    }
    jsonReader er(e, where);
    T value;
    read(er, value);
    if (auto ok = er.err(); !ok) {
      r.fail(key, ok.error().Message());
      return out;
    }
    out.push_back(std::move(value));
  }
  return out;
}

void readTag(jsonReader& r, SidecarTag& t) {
  r.text("id", t.ID);
  r.text("name", t.Name);
  r.text("source", t.Source);
  r.text("state", t.State);
  r.real("confidence", t.Confidence);
  r.time("addedAt", t.AddedAt);
}

void readAnnotation(jsonReader& r, Annotation& a) {
  r.text("id", a.ID);
  r.text("kind", a.Kind);
  r.real("X", a.X);
  r.real("Y", a.Y);
  r.real("W", a.W);
  r.real("H", a.H);
  r.real("T0", a.T0);
  r.real("T1", a.T1);
  r.integer("Page", a.Page);
  r.text("text", a.Text);
  r.time("createdAt", a.CreatedAt);
  r.time("updatedAt", a.UpdatedAt);
}

void readHighlight(jsonReader& r, Highlight& h) {
  r.text("id", h.ID);
  r.text("color", h.Color);
  r.text("quote", h.Quote);
  r.text("prefix", h.Prefix);
  r.text("suffix", h.Suffix);
  r.integer("start", h.Start);
  r.integer("end", h.End);
  r.integer("page", h.Page);
  r.text("note", h.Note);
  r.time("createdAt", h.CreatedAt);
  r.time("updatedAt", h.UpdatedAt);
}

void readText(jsonReader& r, Text& t) {
  r.text("kind", t.Kind);
  r.text("lang", t.Lang);
  r.text("content", t.Content);
  r.text("modelFP", t.ModelFP);
  r.time("updatedAt", t.UpdatedAt);
}

void readChapter(jsonReader& r, Chapter& c) {
  r.real("start", c.Start);
  r.text("title", c.Title);
}

void readVersion(jsonReader& r, Version& v) {
  r.text("id", v.ID);
  r.integer("n", v.N);
  r.text("label", v.Label);
  r.text("storage", v.Storage);
  r.text("relPath", v.RelPath);
  r.text("absPath", v.AbsPath);
  r.text("fileName", v.FileName);
  r.text("ext", v.Ext);
  r.text("mime", v.MIME);
  r.integer("size", v.Size);
  r.text("hash", v.Hash);
  r.integer("width", v.Width);
  r.integer("height", v.Height);
  r.real("duration", v.Duration);
  r.text("plugin", v.Plugin);
  r.raw("params", v.Params);
  r.time("createdAt", v.CreatedAt);
  r.flag("kept", v.Kept);
}

// An object member: nullptr when absent or null; a non-object is a fault.
const core::Json* objectAt(jsonReader& r, std::string_view key) {
  const core::Json* v = r.find(key);
  if (v == nullptr) return nullptr;
  if (!v->is_object()) {
    r.fail(key, "want an object");
    return nullptr;
  }
  return v;
}

core::Result<Sidecar> sidecarFromJSON(const core::Json& obj) {
  if (!obj.is_object()) return core::Fail(core::Error("not a JSON object"));
  Sidecar s;
  jsonReader r(obj, "sidecar");
  r.integer("version", s.Version);
  if (const core::Json* item = objectAt(r, "item")) {
    auto it = itemFromJSON(*item);
    if (!it) return core::Fail(it.error());
    s.Item = std::move(*it);
  }
  if (const core::Json* folders = listAt(r, "folders")) {
    for (const core::Json& f : *folders) {
      if (!f.is_string()) {
        r.fail("folders", "want a list of texts");
        break;
      }
      s.Folders.push_back(f.get<std::string>());
    }
  }
  if (const core::Json* positions = objectAt(r, "folderPositions")) {
    for (const auto& [folder, pos] : positions->items()) {
      // A position that could not be written as a number (null) reads as a
      // missing one: 0, so the membership itself is kept.
      if (pos.is_null()) {
        s.FolderPositions[folder] = 0;
        continue;
      }
      if (!pos.is_number()) {
        r.fail("folderPositions", "want numbers");
        break;
      }
      s.FolderPositions[folder] = pos.get<double>();
    }
  }
  s.Tags = readList<SidecarTag>(r, "tags", readTag);
  s.Annotations = readList<Annotation>(r, "annotations", readAnnotation);
  s.Highlights = readList<Highlight>(r, "highlights", readHighlight);
  s.Captions = readList<Text>(r, "captions", readText);
  s.Versions = readList<Version>(r, "versions", readVersion);
  if (const core::Json* t = objectAt(r, "transcript")) {
    jsonReader tr(*t, "transcript");
    SidecarText text;
    readText(tr, text);
    tr.raw("segments", text.Segments);
    if (auto ok = tr.err(); !ok) return core::Fail(ok.error());
    s.Transcript = std::move(text);
  }
  if (const core::Json* c = objectAt(r, "chapters")) {
    jsonReader cr(*c, "chapters");
    library::Chapters chapters;
    chapters.List = readList<Chapter>(cr, "list", readChapter);
    cr.text("modelFP", chapters.ModelFP);
    cr.time("updatedAt", chapters.UpdatedAt);
    if (auto ok = cr.err(); !ok) return core::Fail(ok.error());
    s.Chapters = std::move(chapters);
  }
  if (auto ok = r.err(); !ok) return core::Fail(ok.error());
  return s;
}

}  // namespace

core::Result<core::Json> sidecarJSON(const Sidecar& s) {
  core::Json o = core::Json::object();
  o["version"] = s.Version;
  o["item"] = itemJSON(s.Item);
  if (!s.Folders.empty()) o["folders"] = s.Folders;
  if (!s.FolderPositions.empty()) {
    // std::map walks its keys in byte order: the sorted keys of the file.
    core::Json positions = core::Json::object();
    for (const auto& [folder, pos] : s.FolderPositions) positions[folder] = pos;
    o["folderPositions"] = std::move(positions);
  }
  auto list = [&](std::string_view key, const auto& values, auto encode) {
    if (values.empty()) return;
    core::Json array = core::Json::array();
    for (const auto& v : values) array.push_back(encode(v));
    o[std::string(key)] = std::move(array);
  };
  list("tags", s.Tags, tagJSON);
  list("annotations", s.Annotations, annotationJSON);
  list("highlights", s.Highlights, highlightJSON);
  list("captions", s.Captions, textJSON);
  if (!s.Versions.empty()) {
    core::Json array = core::Json::array();
    for (const Version& v : s.Versions) {
      auto e = versionJSON(v);
      if (!e) return core::Fail(e.error());
      array.push_back(std::move(*e));
    }
    o["versions"] = std::move(array);
  }
  if (s.Transcript) {
    auto t = transcriptJSON(*s.Transcript);
    if (!t) return core::Fail(t.error());
    o["transcript"] = std::move(*t);
  }
  if (s.Chapters) o["chapters"] = chaptersJSON(*s.Chapters);
  return o;
}

core::Result<std::string> encodeSidecar(const Sidecar& s) {
  auto json = sidecarJSON(s);
  if (!json) return core::Fail(json.error());
  return core::EncodeJSONFile(*json);
}

core::Result<Sidecar> decodeSidecar(std::string_view text) {
  auto json = core::ParseJSON(text);
  if (!json) return core::Fail(core::Errorf("item.json: %w", json.error()));
  auto s = sidecarFromJSON(*json);
  if (!s) return core::Fail(core::Errorf("item.json: %w", s.error()));
  return s;
}

core::Result<Sidecar> ReadSidecar(std::string_view path) {
  auto text = atomicfile::ReadSmall(path, kSidecarLimit);
  if (!text) return core::Fail(text.error());
  return decodeSidecar(*text);
}

}  // namespace lumbra::library
