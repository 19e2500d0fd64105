#include "library/ingest/jobspec.h"
#include "library/ingest/jobspec_internal.h"

#include <nlohmann/json.hpp>

#include "jobs/params.h"

namespace lumbra::library {

namespace {

// The template of both library jobs.
jobs::Spec libraryJob(std::string_view kind, std::string_view lane,
                      std::string_view title, std::string_view library) {
  jobs::Spec s;
  s.Kind = std::string(kind);
  s.Lane = std::string(lane);
  s.Priority = 0;
  s.Title = std::string(title);
  s.Idempotent = true;
  s.Owner = std::string(kOwnerPrefix) + std::string(library);
  return s;
}

core::Json strings(const std::vector<std::string>& list) {
  core::Json out = core::Json::array();
  for (const auto& s : list) out.push_back(s);
  return out;
}

}  // namespace

core::Json ingestParamsJSON(const IngestParams& p) {
  core::Json obj = core::Json::object();
  obj["library"] = p.Library;
  obj["path"] = p.Path;
  core::PutOmitEmpty(obj, "storage", p.Storage);
  core::PutOmitEmpty(obj, "name", p.Name);
  core::PutOmitEmpty(obj, "sourceURL", p.SourceURL);
  core::PutOmitEmpty(obj, "sourceApp", p.SourceApp);
  core::PutOmitEmpty(obj, "note", p.Note);
  core::PutOmitEmpty(obj, "folders", strings(p.Folders));
  core::PutOmitEmpty(obj, "tags", strings(p.Tags));
  core::PutOmitEmpty(obj, "tagSource", p.TagSource);
  core::PutOmitEmpty(obj, "allowDuplicate", p.AllowDuplicate);
  core::PutOmitEmpty(obj, "noPair", p.NoPair);
  core::PutOmitEmpty(obj, "merge", p.Merge);
  core::PutOmitEmpty(obj, "mergeForAgent", p.MergeForAgent);
  core::PutOmitEmpty(obj, "origin", p.Origin);
  core::PutOmitEmpty(obj, "moveSource", p.MoveSource);
  core::PutOmitEmpty(obj, "noFollow", p.NoFollow);
  core::PutOmitEmpty(obj, "quiet", p.Quiet);
  return obj;
}

core::Json thumbParamsJSON(const ThumbParams& p) {
  core::Json obj = core::Json::object();
  obj["library"] = p.Library;
  obj["item"] = p.Item;
  return obj;
}

core::Result<void> ReadParams(const core::Json& obj, IngestParams& out) {
  struct TextField {
    std::string_view key;
    std::string* field;
  };
  struct FlagField {
    std::string_view key;
    bool* field;
  };
  for (const TextField& t : {
           TextField{"library", &out.Library},
           TextField{"path", &out.Path},
           TextField{"storage", &out.Storage},
           TextField{"name", &out.Name},
           TextField{"sourceURL", &out.SourceURL},
           TextField{"sourceApp", &out.SourceApp},
           TextField{"note", &out.Note},
           TextField{"tagSource", &out.TagSource},
           TextField{"origin", &out.Origin},
       }) {
    if (auto r = jobs::ReadField(obj, t.key, *t.field); !r) return r;
  }
  if (auto r = jobs::ReadField(obj, "folders", out.Folders); !r) return r;
  if (auto r = jobs::ReadField(obj, "tags", out.Tags); !r) return r;
  for (const FlagField& f : {
           FlagField{"allowDuplicate", &out.AllowDuplicate},
           FlagField{"noPair", &out.NoPair},
           FlagField{"merge", &out.Merge},
           FlagField{"mergeForAgent", &out.MergeForAgent},
           FlagField{"moveSource", &out.MoveSource},
           FlagField{"noFollow", &out.NoFollow},
           FlagField{"quiet", &out.Quiet},
       }) {
    if (auto r = jobs::ReadField(obj, f.key, *f.field); !r) return r;
  }
  return {};
}

core::Result<void> ReadParams(const core::Json& obj, ThumbParams& out) {
  if (auto r = jobs::ReadField(obj, "library", out.Library); !r) return r;
  return jobs::ReadField(obj, "item", out.Item);
}

jobs::Spec IngestSpec(std::string_view library, std::string_view path,
                      const IngestOptions& options) {
  IngestParams p{options};
  p.Library = std::string(library);
  p.Path = std::string(path);
  jobs::Spec s = libraryJob(kIngestKind, jobs::kLaneIO, "Import", library);
  s.Params = core::EncodeJSON(ingestParamsJSON(p));
  return s;
}

jobs::Spec ThumbSpec(std::string_view library, std::string_view item) {
  jobs::Spec s = libraryJob(kThumbKind, jobs::kLaneThumb, "Thumbnail", library);
  s.Params = core::EncodeJSON(
      thumbParamsJSON({.Library = std::string(library), .Item = std::string(item)}));
  return s;
}

std::string errString(const std::optional<core::Error>& err) {
  return err ? err->Message() : std::string();
}

}  // namespace lumbra::library
