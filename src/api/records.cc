#include "api/records.h"

#include <nlohmann/json.hpp>

#include "core/timeutil.h"

namespace lumbra::api {

core::Json ToItem(const library::Item& item,
                  const std::vector<std::string>& tags) {
  core::Json j = core::Json::object();
  j["id"] = item.ID;
  j["name"] = item.Name;
  j["kind"] = item.Kind;
  j["ext"] = item.Ext;
  if (!item.MIME.empty()) j["mime"] = item.MIME;
  j["size"] = item.Size;
  if (item.Width != 0) j["width"] = item.Width;
  if (item.Height != 0) j["height"] = item.Height;
  if (item.Duration != 0) j["duration"] = item.Duration;
  if (item.Pages != 0) j["pages"] = item.Pages;
  if (item.Rating != 0) j["rating"] = item.Rating;
  if (!item.Note.empty()) j["note"] = item.Note;
  if (!item.SourceURL.empty()) j["sourceURL"] = item.SourceURL;
  j["tags"] = tags;
  if (!item.PrimaryColor.empty()) j["color"] = item.PrimaryColor;
  j["addedAt"] = core::FormatRFC3339(item.AddedAt);
  j["updatedAt"] = core::FormatRFC3339(item.UpdatedAt);
  if (item.InTrash()) j["trashed"] = true;
  if (item.Archived()) j["archived"] = true;
  if (item.ThumbState == "ready") {
    j["thumbnail"] = "/v1/items/" + item.ID + "/thumbnail";
  }
  j["file"] = "/v1/items/" + item.ID + "/file";
  if (!item.Live.empty()) {
    core::Json live = core::Json::object();
    live["duration"] = item.LiveDuration;
    j["live"] = std::move(live);
  }
  return j;
}

core::Json ToFolders(const std::vector<library::FolderNode>& nodes,
                     const std::string& parent_path) {
  core::Json out = core::Json::array();
  for (const auto& n : nodes) {
    std::string path = parent_path.empty() ? n.Name : parent_path + "/" + n.Name;
    core::Json j = core::Json::object();
    j["id"] = n.ID;
    j["name"] = n.Name;
    if (!n.Color.empty()) j["color"] = n.Color;
    j["path"] = path;
    if (!n.Children.empty()) j["children"] = ToFolders(n.Children, path);
    out.push_back(std::move(j));
  }
  return out;
}

std::string TextField(const core::Json& obj, std::string_view key) {
  const core::Json* v = core::FindKey(obj, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : "";
}

core::Json ToTag(const library::Tag& tag) {
  core::Json j = core::Json::object();
  j["id"] = tag.ID;
  j["name"] = tag.Name;
  if (!tag.Color.empty()) j["color"] = tag.Color;
  j["count"] = tag.Count;
  return j;
}

}  // namespace lumbra::api
