// The item edit routes: fields, tags and folders of one item, the Trash,
// and new folders. Only the main token reaches them.
#include <nlohmann/json.hpp>

#include "api/item_of.h"
#include "api/records.h"
#include "api/server.h"
#include "core/format.h"
#include "core/strings.h"
#include "library/catalogue/fields.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/tags.h"
#include "library/derived/agent_views.h"
#include "library/library.h"
#include "library/upkeep/trash.h"

namespace lumbra::api {

namespace {

constexpr int64_t kEditBody = 1 << 20;
constexpr int64_t kFolderBody = 64 << 10;

// The body of an item edit; an absent key changes nothing.
struct EditRequest {
  library::ItemPatch Fields;  // name, note, rating, sourceURL
  std::vector<std::string> AddTags, RemoveTags, AddFolders, RemoveFolders;
};

// Decodes an EditRequest, keys in any letter case, other keys ignored.
core::Result<EditRequest> DecodeEdit(std::string_view body) {
  auto doc = core::ParseJSON(body);
  if (!doc) return core::Fail(doc.error());
  if (!doc->is_object()) return core::Fail(core::Error("not a JSON object"));
  EditRequest out;
  auto text = [&](std::string_view key) -> core::Result<std::optional<std::string>> {
    const core::Json* v = core::FindKey(*doc, key);
    if (v == nullptr || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) {
      return core::Fail(core::Errorf("%q is not a text", key));
    }
    return std::optional<std::string>(v->get<std::string>());
  };
  auto list = [&](std::string_view key,
                  std::vector<std::string>& into) -> core::Result<void> {
    const core::Json* v = core::FindKey(*doc, key);
    if (v == nullptr || v->is_null()) return {};
    if (!v->is_array()) return core::Fail(core::Errorf("%q is not a list of texts", key));
    for (const auto& e : *v) {
      if (!e.is_string()) return core::Fail(core::Errorf("%q is not a list of texts", key));
      into.push_back(e.get<std::string>());
    }
    return {};
  };
  for (auto [key, field] : {std::pair{"name", &out.Fields.Name},
                            std::pair{"note", &out.Fields.Note},
                            std::pair{"sourceURL", &out.Fields.SourceURL}}) {
    auto v = text(key);
    if (!v) return core::Fail(v.error());
    *field = std::move(*v);
  }
  if (const core::Json* r = core::FindKey(*doc, "rating"); r != nullptr && !r->is_null()) {
    if (!r->is_number_integer() && !r->is_number_unsigned()) {
      return core::Fail(core::Error("\"rating\" is not a whole number"));
    }
    out.Fields.Rating = r->get<int64_t>();
  }
  for (auto [key, into] : {std::pair{"addTags", &out.AddTags},
                           std::pair{"removeTags", &out.RemoveTags},
                           std::pair{"addFolders", &out.AddFolders},
                           std::pair{"removeFolders", &out.RemoveFolders}}) {
    if (auto ok = list(key, *into); !ok) return core::Fail(ok.error());
  }
  return out;
}


}  // namespace

void Server::EditItem(Request& req, Response& res) {
  auto lib = Lib(res, req);
  if (lib == nullptr) return;
  auto item = ItemOf(*lib, req, res);
  if (!item) return;
  auto body = ReadBody(req, kEditBody);
  auto edit = body ? DecodeEdit(*body) : core::Result<EditRequest>(core::Fail(body.error()));
  if (!edit) {
    WriteError(res, 400, "bad_request",
               "the body is not the JSON of an EditRequest: " + edit.error().Message());
    return;
  }
  // Every folder is checked before anything changes.
  for (const auto* ids : {&edit->AddFolders, &edit->RemoveFolders}) {
    for (const auto& id : *ids) {
      auto f = library::AgentFolder(*lib, req.ctx, id);
      if (f) continue;
      if (core::Is(f.error(), core::ErrNotFound)) {
        WriteError(res, 400, "unknown_folder", "no folder " + id);
      } else {
        WriteError(res, 500, "edit_failed", f.error().Message());
      }
      return;
    }
  }
  auto failed = [&res](const core::Error& err) {
    WriteError(res, 400, "edit_failed", err.Message());
  };
  const auto& p = edit->Fields;
  if (p.Name || p.Note || p.Rating || p.SourceURL) {
    if (auto ok = library::UpdateItem(*lib, req.ctx, item->ID, p); !ok) {
      return failed(ok.error());
    }
  }
  if (auto names = library::CleanTagNames(edit->AddTags); !names.empty()) {
    if (auto ok = library::TagItems(*lib, req.ctx, {item->ID}, names, "user"); !ok) {
      return failed(ok.error());
    }
  }
  if (!edit->RemoveTags.empty()) {
    auto found = library::AgentTagIDs(*lib, req.ctx, edit->RemoveTags);
    if (!found) return failed(found.error());
    if (!found->IDs.empty()) {
      if (auto ok = library::UntagItems(*lib, req.ctx, {item->ID}, found->IDs); !ok) {
        return failed(ok.error());
      }
    }
  }
  for (const auto& id : edit->AddFolders) {
    if (auto ok = library::AddToFolder(*lib, req.ctx, id, {item->ID}); !ok) {
      return failed(ok.error());
    }
  }
  for (const auto& id : edit->RemoveFolders) {
    if (auto ok = library::RemoveFromFolder(*lib, req.ctx, id, {item->ID}); !ok) {
      return failed(ok.error());
    }
  }
  auto again = ItemOf(*lib, req, res);
  if (!again) return;
  WriteJSON(res, 200, ItemAnswer(*lib, req.ctx, *again));
}

// Moves the request's item into the Trash or out of it.
void Server::SetTrashed(Request& req, Response& res, bool trashed) {
  auto lib = Lib(res, req);
  if (lib == nullptr) return;
  auto item = ItemOf(*lib, req, res);
  if (!item) return;
  auto ok = trashed ? library::Trash(*lib, req.ctx, {item->ID})
                    : library::Restore(*lib, req.ctx, {item->ID});
  if (!ok) {
    WriteError(res, 500, trashed ? "trash_failed" : "restore_failed",
               ok.error().Message());
    return;
  }
  core::Json j = core::Json::object();
  j["id"] = item->ID;
  j["trashed"] = trashed;
  WriteJSON(res, 200, j);
}

void Server::TrashItem(Request& req, Response& res) { SetTrashed(req, res, true); }

void Server::RestoreItem(Request& req, Response& res) {
  SetTrashed(req, res, false);
}

void Server::CreateFolder(Request& req, Response& res) {
  auto lib = Lib(res, req);
  if (lib == nullptr) return;
  auto bad = [&res] {
    WriteError(res, 400, "bad_request",
               "send {\"name\": \"…\", \"parent\": \"<folder id>\"}");
  };
  auto body = ReadBody(req, kFolderBody);
  if (!body) return bad();
  auto doc = core::ParseJSON(*body);
  if (!doc || !doc->is_object()) return bad();
  std::string name = TextField(*doc, "name");
  std::string parent = TextField(*doc, "parent");
  if (core::TrimSpace(name).empty()) return bad();
  if (name.find('/') != std::string::npos) {
    WriteError(res, 400, "bad_request",
               "a name without \"/\" (parent puts it inside another folder)");
    return;
  }
  library::Folder want;
  want.Name = name;
  want.ParentID = parent;
  auto made = library::CreateFolderOnce(*lib, req.ctx, want);
  if (!made) {
    bool invalid = core::Is(made.error(), core::ErrInvalidRequest) ||
                   core::Is(made.error(), core::ErrNotFound);
    WriteError(res, invalid ? 400 : 500, "create_failed", made.error().Message());
    return;
  }
  const auto& [folder, existing] = *made;
  std::string path = folder.Name;
  if (!parent.empty()) {
    auto above = library::FolderPath(*lib, req.ctx, parent);
    if (above && !above->empty()) path = *above + "/" + folder.Name;
  }
  core::Json j = core::Json::object();
  j["id"] = folder.ID;
  j["name"] = folder.Name;
  if (!folder.Color.empty()) j["color"] = folder.Color;
  j["path"] = path;
  j["existing"] = existing;
  WriteJSON(res, existing ? 200 : 201, j);
}

}  // namespace lumbra::api
