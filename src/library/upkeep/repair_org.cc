// The organisation a rebuild reads from the library-wide sidecars: the tag
// groups and tags of tags.json, the folders and folder passwords of
// folders.json.
#include "library/upkeep/repair_org_internal.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/log.h"
#include "library/catalogue/folder_locks_internal.h"
#include "library/catalogue/folders_internal.h"
#include "library/catalogue/tag_groups_internal.h"
#include "library/catalogue/tags_internal.h"
#include "library/model/sidecar_keys_internal.h"

namespace lumbra::library {

namespace {

// The objects of the list under key; nothing when it is missing or no list.
std::vector<const core::Json*> entries(const core::Json& doc,
                                       std::string_view key) {
  std::vector<const core::Json*> out;
  const core::Json* list = core::FindKey(doc, key);
  if (list == nullptr || !list->is_array()) return out;
  for (const core::Json& e : *list) {
    if (e.is_object()) out.push_back(&e);
  }
  return out;
}

// Logs an entry of a sidecar that a rebuild leaves out.
void logLeftOut(std::string_view file, const core::Error& err) {
  core::Log(core::kWarning,
            core::Sprintf("library: repair: %s: an entry left out: %v", file,
                          err));
}

}  // namespace

OrgRebuild rebuildTags(const core::Json& doc, const StatementSink& add) {
  OrgRebuild out;
  std::set<std::string> groups;
  for (const core::Json* e : entries(doc, "groups")) {
    TagGroup g;
    jsonReader r(*e, "tags.json group");
    r.text("id", g.ID);
    r.text("name", g.Name);
    r.text("color", g.Color);
    r.integer("position", g.Position);
    r.time("createdAt", g.CreatedAt);
    if (!r.err()) {
      logLeftOut("tags.json", r.err().error());
      continue;
    }
    if (g.ID.empty() || !groups.insert(g.ID).second) continue;
    add(insertTagGroup(g));
  }
  for (const core::Json* e : entries(doc, "tags")) {
    Tag t;
    jsonReader r(*e, "tags.json tag");
    r.text("id", t.ID);
    r.text("name", t.Name);
    r.text("pinyin", t.Pinyin);
    r.text("glossEn", t.GlossEN);
    r.text("color", t.Color);
    r.flag("starred", t.Starred);
    r.text("groupId", t.GroupID);
    r.time("createdAt", t.CreatedAt);
    r.time("updatedAt", t.UpdatedAt);
    if (!r.err()) {
      logLeftOut("tags.json", r.err().error());
      continue;
    }
    if (t.ID.empty() || out.ids.contains(t.ID)) continue;
    if (!groups.contains(t.GroupID)) t.GroupID.clear();
    out.ids.insert(t.ID);
    add(insertTag(t));
  }
  return out;
}

OrgRebuild rebuildFolders(const core::Json& doc,
                          const std::set<std::string>& items,
                          const StatementSink& add) {
  OrgRebuild out;
  for (const core::Json* e : entries(doc, "folders")) {
    ++out.count;
    Folder f;
    jsonReader r(*e, "folders.json folder");
    r.text("id", f.ID);
    r.text("parentId", f.ParentID);
    r.integer("position", f.Position);
    r.text("name", f.Name);
    r.text("pinyin", f.Pinyin);
    r.text("description", f.Description);
    r.text("icon", f.Icon);
    r.text("color", f.Color);
    r.text("coverItemId", f.CoverItemID);
    r.text("sort", f.Sort);
    r.time("createdAt", f.CreatedAt);
    r.time("updatedAt", f.UpdatedAt);
    if (const core::Json* tags = r.find("autoTags");
        tags != nullptr && tags->is_array()) {
      for (const core::Json& t : *tags) {
        if (t.is_string()) f.AutoTags.push_back(t.get<std::string>());
      }
    }
    if (!r.err()) {
      logLeftOut("folders.json", r.err().error());
      continue;
    }
    if (f.ID.empty() || out.ids.contains(f.ID)) continue;
    // The writer lists parents before their children: a parent not seen yet
    // is gone, or would make a loop.
    if (!out.ids.contains(f.ParentID)) f.ParentID.clear();
    if (!items.contains(f.CoverItemID)) f.CoverItemID.clear();
    out.ids.insert(f.ID);
    add(insertFolder(f));
  }
  for (const core::Json* e : entries(doc, "locks")) {
    FolderLock l;
    jsonReader r(*e, "folders.json lock");
    r.text("folderId", l.FolderID);
    r.text("hash", l.Hash);
    r.text("hint", l.Hint);
    r.flag("agent", l.Agent);
    r.time("createdAt", l.CreatedAt);
    r.time("updatedAt", l.UpdatedAt);
    if (!r.err()) {
      logLeftOut("folders.json", r.err().error());
      continue;
    }
    if (!out.ids.contains(l.FolderID) || l.Hash.empty()) continue;
    add(insertLockSQL(l));
  }
  return out;
}

}  // namespace lumbra::library
