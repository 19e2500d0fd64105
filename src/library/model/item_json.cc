#include "library/model/item_json_internal.h"

#include <nlohmann/json.hpp>

#include "library/model/sidecar_keys_internal.h"

namespace lumbra::library {

core::Json itemJSON(const Item& it) {
  core::Json o = core::Json::object();
  o["id"] = it.ID;
  o["kind"] = it.Kind;
  o["ext"] = it.Ext;
  o["mime"] = it.MIME;
  o["name"] = it.Name;
  o["fileName"] = it.FileName;
  o["storage"] = it.Storage;
  core::PutOmitEmpty(o, "relPath", it.RelPath);
  core::PutOmitEmpty(o, "absPath", it.AbsPath);
  o["size"] = it.Size;
  core::PutOmitEmpty(o, "hash", it.Hash);
  core::PutOmitEmpty(o, "fingerprint", it.Fingerprint);
  core::PutOmitEmpty(o, "width", it.Width);
  core::PutOmitEmpty(o, "height", it.Height);
  core::PutOmitEmpty(o, "duration", it.Duration);
  core::PutOmitEmpty(o, "pages", it.Pages);
  core::PutOmitEmpty(o, "rating", it.Rating);
  core::PutOmitEmpty(o, "note", it.Note);
  core::PutOmitEmpty(o, "sourceURL", it.SourceURL);
  core::PutOmitEmpty(o, "sourceApp", it.SourceApp);
  putTimeOmitZero(o, "fileCTime", it.FileCTime);
  putTimeOmitZero(o, "fileMTime", it.FileMTime);
  putTime(o, "addedAt", it.AddedAt);
  putTime(o, "updatedAt", it.UpdatedAt);
  putTimeOmitZero(o, "deletedAt", it.DeletedAt);
  putTimeOmitZero(o, "pinnedAt", it.PinnedAt);
  core::PutOmitEmpty(o, "cover", it.Cover);
  core::PutOmitEmpty(o, "live", it.Live);
  core::PutOmitEmpty(o, "liveID", it.LiveID);
  core::PutOmitEmpty(o, "liveDuration", it.LiveDuration);
  putTimeOmitZero(o, "originalAddedAt", it.OriginalAddedAt);
  putTimeOmitZero(o, "archivedAt", it.ArchivedAt);
  core::PutOmitEmpty(o, "stackId", it.StackID);
  core::PutOmitEmpty(o, "stackPos", it.StackPos);
  return o;
}

core::Result<Item> itemFromJSON(const core::Json& obj) {
  if (!obj.is_object()) {
    return core::Fail(core::Error("item: not a JSON object"));
  }
  Item it;
  jsonReader r(obj, "item");
  r.text("id", it.ID);
  r.text("kind", it.Kind);
  r.text("ext", it.Ext);
  r.text("mime", it.MIME);
  r.text("name", it.Name);
  r.text("fileName", it.FileName);
  r.text("storage", it.Storage);
  r.text("relPath", it.RelPath);
  r.text("absPath", it.AbsPath);
  r.integer("size", it.Size);
  r.text("hash", it.Hash);
  r.text("fingerprint", it.Fingerprint);
  r.integer("width", it.Width);
  r.integer("height", it.Height);
  r.real("duration", it.Duration);
  r.integer("pages", it.Pages);
  r.integer("rating", it.Rating);
  r.text("note", it.Note);
  r.text("sourceURL", it.SourceURL);
  r.text("sourceApp", it.SourceApp);
  r.time("fileCTime", it.FileCTime);
  r.time("fileMTime", it.FileMTime);
  r.time("addedAt", it.AddedAt);
  r.time("updatedAt", it.UpdatedAt);
  r.time("deletedAt", it.DeletedAt);
  r.time("pinnedAt", it.PinnedAt);
  r.text("cover", it.Cover);
  r.text("live", it.Live);
  r.text("liveID", it.LiveID);
  r.real("liveDuration", it.LiveDuration);
  r.time("originalAddedAt", it.OriginalAddedAt);
  r.time("archivedAt", it.ArchivedAt);
  r.text("stackId", it.StackID);
  r.integer("stackPos", it.StackPos);
  if (auto ok = r.err(); !ok) return core::Fail(ok.error());
  return it;
}

}  // namespace lumbra::library
