// "POST /v1/collect/sync": posts of a list a browser extension reads, saved
// into the list's folder or put there when the library has them.
#include "api/list_sync.h"

#include <nlohmann/json.hpp>

#include "api/add.h"
#include "api/server.h"
#include "collect/links.h"
#include "core/format.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "library/catalogue/access.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/item_rows.h"
#include "library/derived/agent_views.h"
#include "library/ingest/ingest.h"
#include "library/ingest/merge.h"
#include "library/library.h"

namespace lumbra::api {

namespace {

std::string text(const core::Json& obj, std::string_view key) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return "";
  if (!v->is_string()) throw std::invalid_argument(std::string(key) + ": want a text");
  return v->get<std::string>();
}

std::vector<std::string> texts(const core::Json& obj, std::string_view key) {
  std::vector<std::string> out;
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return out;
  if (!v->is_array()) throw std::invalid_argument(std::string(key) + ": want a list of texts");
  for (const auto& e : *v) {
    if (!e.is_string()) throw std::invalid_argument(std::string(key) + ": want a list of texts");
    out.push_back(e.get<std::string>());
  }
  return out;
}

bool flag(const core::Json& obj, std::string_view key) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return false;
  if (!v->is_boolean()) throw std::invalid_argument(std::string(key) + ": want true or false");
  return v->get<bool>();
}

int64_t number(const core::Json& obj, std::string_view key) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return 0;
  if (!v->is_number_integer()) throw std::invalid_argument(std::string(key) + ": want a whole number");
  return v->get<int64_t>();
}

std::string cut(std::string_view s, size_t n) {
  return std::string(core::RunePrefix(s, n));
}

core::Json resultJSON(const ListSyncResult& r) {
  core::Json j = core::Json::object();
  j["url"] = r.URL;
  j["state"] = r.State;
  if (!r.Item.empty()) j["item"] = r.Item;
  if (!r.Job.empty()) j["job"] = r.Job;
  if (!r.Error.empty()) j["error"] = r.Error;
  if (r.Translated) j["translated"] = true;
  return j;
}

// The list's folder under folder_id down the path, made where missing when
// create is set; "" when neither is given or (without create) one is missing.
core::Result<std::string> listFolder(library::Library& lib,
                                     const core::Context& ctx,
                                     const std::string& folder_id,
                                     const std::vector<std::string>& path,
                                     bool create) {
  if (!folder_id.empty()) {
    auto f = library::AgentFolder(lib, ctx, folder_id);
    if (!f) {
      if (core::Is(f.error(), core::ErrNotFound)) {
        return core::Fail(BadRequestError("unknown_folder", "no folder " + folder_id));
      }
      return core::Fail(f.error());
    }
  }
  std::vector<std::string> names;
  for (const auto& n : path) {
    std::string clean = CleanListFolderName(n);
    if (!clean.empty()) names.push_back(std::move(clean));
  }
  if (names.size() > kMaxSyncPath) {
    return core::Fail(BadRequestError(
        "bad_path", core::Sprintf("a path of at most %d folders", kMaxSyncPath)));
  }
  std::string parent = folder_id;
  for (const auto& name : names) {
    auto child = library::AgentChildFolder(lib, ctx, parent, name);
    if (!child) return core::Fail(child.error());
    if (child->second) {
      parent = child->first.ID;
      continue;
    }
    if (!create) return std::string();
    library::Folder want;
    want.Name = name;
    want.ParentID = parent;
    auto made = library::CreateFolderOnce(lib, ctx, want);
    if (!made) return core::Fail(made.error());
    parent = made->first.ID;
  }
  return parent;
}

ListSyncResult syncItem(library::Library& lib, const core::Context& ctx,
                        const library::Access& access, const std::string& folder,
                        const ListSyncRequest& req, const ListSyncItem& post) {
  ListSyncResult r;
  r.URL = post.URL;
  auto failed = [&r](std::string why) {
    r.State = "failed";
    r.Error = std::move(why);
    return r;
  };
  if (!collect::IsWebLink(post.URL)) return failed("url must be one http(s) address");
  auto found = library::ItemByHash(lib, ctx, collect::LinkHash(post.URL));
  if (!found) return failed(found.error().Message());
  if (!*found) return failed(ErrNoWebCapture.Message());
  const library::Item& item = **found;
  r.Item = item.ID;
  if (item.InTrash() || access.ItemHidden(item.ID)) {
    r.State = "skipped";
    return r;
  }
  auto folders = library::ItemFolders(lib, ctx, item.ID);
  if (!folders) return failed(folders.error().Message());
  if (folder.empty() ||
      std::find(folders->begin(), folders->end(), folder) != folders->end()) {
    r.State = "had";
    return r;
  }
  library::IngestOptions organise;
  organise.Folders = {folder};
  organise.Tags = req.Tags;
  auto merged = library::MergeInto(lib, ctx, item.ID, /*for_agent=*/true, organise);
  if (!merged) return failed(merged.error().Message());
  if (merged->Locked) {
    r.Item.clear();
    r.State = "skipped";
    return r;
  }
  r.State = "added";
  return r;
}

}  // namespace

std::string CleanListFolderName(std::string_view name) {
  std::string slashed;
  for (char c : name) {
    if (c == '/') {
      slashed += "／";
    } else {
      slashed += c;
    }
  }
  std::string joined;
  for (std::string_view f : core::Fields(slashed)) {
    if (!joined.empty()) joined += ' ';
    joined += f;
  }
  return cut(joined, kSyncNameChars);
}

core::Result<ListSyncRequest> DecodeListSyncRequest(const core::Json& obj) {
  if (!obj.is_object()) return core::Fail(core::Error("want a JSON object"));
  return core::Guard("list sync", [&]() -> core::Result<ListSyncRequest> {
    ListSyncRequest r;
    r.List = text(obj, "list");
    r.Title = text(obj, "title");
    r.Folder = text(obj, "folder");
    r.Path = texts(obj, "path");
    r.Tags = texts(obj, "tags");
    r.Quiet = flag(obj, "quiet");
    if (const core::Json* items = core::FindKey(obj, "items");
        items != nullptr && !items->is_null()) {
      if (!items->is_array()) throw std::invalid_argument("items: want a list");
      for (const auto& e : *items) {
        if (!e.is_object()) throw std::invalid_argument("items: want objects");
        ListSyncItem it;
        it.URL = text(e, "url");
        it.Name = text(e, "name");
        if (const core::Json* clip = core::FindKey(e, "clip");
            clip != nullptr && clip->is_object()) {
          it.Clip = clip->dump();
        }
        it.Video = flag(e, "video");
        it.AddedAt = text(e, "addedAt");
        r.Items.push_back(std::move(it));
      }
    }
    if (const core::Json* p = core::FindKey(obj, "progress");
        p != nullptr && p->is_object()) {
      r.Progress = ListSyncProgress{.State = text(*p, "state"),
                                    .Seen = number(*p, "seen"),
                                    .New = number(*p, "new"),
                                    .Message = text(*p, "message")};
    }
    return r;
  });
}

void Server::ListSync(Request& req, Response& res) {
  auto lib = Lib(res, req);
  if (lib == nullptr) return;
  auto body = ReadBody(req, kMaxSyncBody);
  core::Result<ListSyncRequest> sync =
      body ? [&]() -> core::Result<ListSyncRequest> {
        auto doc = core::ParseJSON(*body);
        if (!doc) return core::Fail(doc.error());
        return DecodeListSyncRequest(*doc);
      }()
           : core::Result<ListSyncRequest>(core::Fail(body.error()));
  if (!sync) {
    WriteError(res, 400, "bad_request",
               "the body is not the JSON of a ListSyncRequest: " +
                   sync.error().Message());
    return;
  }
  if (FromExtension(req)) sync->Origin = "extension";
  auto refuse = [&res](const core::Error& err) {
    if (const BadRequest* bad = err.As<BadRequest>()) {
      WriteError(res, 400, bad->Code, bad->Message);
    } else {
      WriteError(res, 500, "sync_failed", err.Message());
    }
  };
  if (sync->Items.size() > kMaxSyncItems) {
    return refuse(BadRequestError(
        "too_many_items", core::Sprintf("at most %d items a request", kMaxSyncItems)));
  }
  if (sync->Tags.size() > kMaxSyncTags) {
    return refuse(BadRequestError("too_many_tags",
                                  core::Sprintf("at most %d tags", kMaxSyncTags)));
  }
  sync->List = cut(core::TrimSpace(sync->List), kSyncNameChars);
  sync->Title = cut(core::TrimSpace(sync->Title), kSyncNameChars);
  std::string folder;
  core::Json results = core::Json::array();
  if (!sync->Items.empty()) {
    auto found = listFolder(*lib, req.ctx, sync->Folder, sync->Path, true);
    if (!found) return refuse(found.error());
    folder = *found;
    auto access = library::LockAccess(*lib, req.ctx);
    if (!access) return refuse(access.error());
    for (const auto& post : sync->Items) {
      results.push_back(
          resultJSON(syncItem(*lib, req.ctx, *access, folder, *sync, post)));
    }
  }
  if (sync->Progress && o_.OnListSync) {
    o_.OnListSync({.Library = lib->Meta().ID,
                   .List = sync->List,
                   .Title = sync->Title,
                   .State = sync->Progress->State,
                   .Seen = sync->Progress->Seen,
                   .New = sync->Progress->New,
                   .Message = cut(sync->Progress->Message, 300)});
  }
  core::Json j = core::Json::object();
  if (!folder.empty()) j["folder"] = folder;
  j["items"] = std::move(results);
  WriteJSON(res, 200, j);
}

}  // namespace lumbra::api
