// The item read routes: the item list and search, one item, its thumbnail
// and file, the folder tree and the tags, all as agents see the library.
#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>

#include <nlohmann/json.hpp>

#include "api/file_serve.h"
#include "api/item_of.h"
#include "api/records.h"
#include "api/server.h"
#include "core/paths.h"
#include "core/strings.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/tags.h"
#include "library/derived/agent_views.h"
#include "library/ingest/page_meta_store.h"
#include "library/library.h"

namespace lumbra::api {

namespace {

constexpr int64_t kDefaultLimit = 50;
constexpr int64_t kMaxLimit = 500;
constexpr int64_t kMaxHits = 1000;

std::optional<int64_t> Int(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string> Kinds(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view k = core::TrimSpace(text.substr(start, comma - start));
    if (!k.empty()) out.emplace_back(k);
    start = comma + 1;
  }
  return out;
}

// The text as one percent-encoded URL path segment: only unreserved
// characters stay.
std::string EscapeSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A linked item's file lies outside the library; it is served only when
// the user trusts the library with outside files.
bool BlockedFile(const library::Library& lib, const library::Item& item,
                 Response& res) {
  if (item.Storage != library::kLinked || lib.Trust() == library::TrustGranted) {
    return false;
  }
  WriteError(res, 403, "untrusted_library",
             "the item's file is outside a library the user does not trust");
  return true;
}

std::vector<std::string> TagsOf(
    const std::map<std::string, std::vector<std::string>>& names,
    const std::string& id) {
  auto it = names.find(id);
  return it == names.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace

std::optional<library::Item> ItemOf(const library::Library& lib,
                                    const Request& req, Response& res) {
  auto item = library::AgentItem(lib, req.ctx, req.params.at(0));
  if (!item) {
    if (core::Is(item.error(), core::ErrNotFound)) {
      WriteError(res, 404, "not_found", "no such item");
    } else {
      WriteError(res, 500, "read_failed", item.error().Message());
    }
    return std::nullopt;
  }
  return std::move(*item);
}

core::Json ItemAnswer(const library::Library& lib, const core::Context& ctx,
                      const library::Item& item) {
  auto names = library::AcceptedTagNames(lib, ctx, {item.ID});
  core::Json j = ToItem(item, names ? TagsOf(*names, item.ID)
                                    : std::vector<std::string>{});
  if (auto folders = library::ItemFolders(lib, ctx, item.ID);
      folders && !folders->empty()) {
    // Inserted after "tags" to keep the record's key order.
    core::Json ordered = core::Json::object();
    for (auto& [k, v] : j.items()) {
      ordered[k] = v;
      if (k == "tags") ordered["folders"] = *folders;
    }
    j = std::move(ordered);
  }
  if (auto meta = library::PageMetaOf(lib, item.ID)) {
    if (auto doc = core::ParseJSON(library::PageMetaText(*meta))) {
      j["source"] = std::move(*doc);
    }
  }
  return j;
}

void Server::ListItems(Request& req, Response& res) {
  auto lib = Lib(res, req);
  if (lib == nullptr) return;
  int64_t limit = kDefaultLimit;
  if (req.HasQuery("limit")) {
    auto v = Int(req.Query("limit"));
    limit = !v ? kDefaultLimit : std::clamp<int64_t>(*v, 1, kMaxLimit);
  }
  int64_t offset = std::max<int64_t>(Int(req.Query("offset")).value_or(0), 0);

  library::AgentPageRequest ask;
  auto& q = ask.Scope;
  q.Folder = req.Query("folder");
  q.Subfolders = req.Query("subfolders") != "false";
  for (auto& k : Kinds(req.Query("kind"))) q.Kinds.push_back(std::move(k));
  if (std::string tag = req.Query("tag"); !tag.empty()) {
    auto found = library::TagByName(*lib, req.ctx, tag);
    q.Tag = found && found->Name == tag ? found->ID : tag;
  }
  q.Sort = req.Query("sort");
  q.Asc = req.Query("order") == "asc";
  std::string archived = req.Query("include_archived");
  q.Archived = archived == "1" || archived == "true" ? library::ArchiveInclude
                                                     : library::ArchiveExclude;
  ask.Text = req.Query("q");
  ask.Offset = offset;
  ask.Limit = limit;
  ask.Max = kMaxHits;
  if (o_.Vector) ask.Vector = o_.Vector;

  auto page = library::AgentPageOf(*lib, req.ctx, ask);
  bool search = !core::TrimSpace(ask.Text).empty();
  if (!page) {
    WriteError(res, 500, search ? "search_failed" : "list_failed",
               page.error().Message());
    return;
  }
  std::vector<std::string> ids;
  for (const auto& it : page->Items) ids.push_back(it.ID);
  for (const auto& h : page->Hits) ids.push_back(h.Item.ID);
  auto names = library::AcceptedTagNames(*lib, req.ctx, ids);
  if (!names) {
    WriteError(res, 500, search ? "search_failed" : "list_failed",
               names.error().Message());
    return;
  }
  core::Json items = core::Json::array();
  for (const auto& it : page->Items) items.push_back(ToItem(it, TagsOf(*names, it.ID)));
  for (const auto& h : page->Hits) {
    core::Json j = ToItem(h.Item, TagsOf(*names, h.Item.ID));
    if (!h.Reasons.empty()) j["reasons"] = h.Reasons;
    if (!h.Excerpt.empty()) j["excerpt"] = h.Excerpt;
    items.push_back(std::move(j));
  }
  core::Json out = core::Json::object();
  out["items"] = std::move(items);
  out["limit"] = limit;
  out["offset"] = offset;
  out["total"] = page->Total;
  WriteJSON(res, 200, out);
}

void Server::GetItem(Request& req, Response& res) {
  auto lib = Lib(res, req);
  if (lib == nullptr) return;
  auto item = ItemOf(*lib, req, res);
  if (!item) return;
  WriteJSON(res, 200, ItemAnswer(*lib, req.ctx, *item));
}

void Server::Thumbnail(Request& req, Response& res) {
  auto lib = Lib(res, req);
  if (lib == nullptr) return;
  auto item = ItemOf(*lib, req, res);
  if (!item || BlockedFile(*lib, *item, res)) return;
  auto none = [&res] {
    WriteError(res, 404, "no_thumbnail", "the item has no thumbnail (yet)");
  };
  if (item->ThumbState != "ready" || item->ThumbExt.empty()) return none();
  std::string path =
      lib->Readable(lib->ThumbBase(item->ID) + "." + item->ThumbExt);
  if (path.empty()) return none();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return none();
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return none();
  }
  res.Set("Cache-Control", "private, max-age=60");
  ServeFile(req, res, fd, st.st_size,
            std::chrono::system_clock::from_time_t(st.st_mtime),
            TypeOfName(path));
}

void Server::File(Request& req, Response& res) {
  auto lib = Lib(res, req);
  if (lib == nullptr) return;
  auto item = ItemOf(*lib, req, res);
  if (!item || BlockedFile(*lib, *item, res)) return;
  std::string path = lib->ReadPath(*item);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    WriteError(res, 404, "file_missing", "the item's file is not where it was");
    return;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    WriteError(res, 500, "read_failed", "stat " + path + ": " + why);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    WriteError(res, 404, "file_missing", "the item's file is not where it was");
    return;
  }
  std::string name = item->FileName.empty() ? core::Base(path) : item->FileName;
  res.Set("Content-Disposition",
          "attachment; filename*=UTF-8''" + EscapeSegment(name));
  std::string type = item->MIME.empty() ? TypeOfName(name) : item->MIME;
  ServeFile(req, res, fd, st.st_size,
            std::chrono::system_clock::from_time_t(st.st_mtime), type);
}

void Server::ListFolders(Request& req, Response& res) {
  auto lib = Lib(res, req);
  if (lib == nullptr) return;
  auto tree = library::AgentFolderTree(*lib, req.ctx);
  if (!tree) {
    WriteError(res, 500, "read_failed", tree.error().Message());
    return;
  }
  core::Json out = core::Json::object();
  out["folders"] = ToFolders(*tree);
  WriteJSON(res, 200, out);
}

void Server::ListTags(Request& req, Response& res) {
  auto lib = Lib(res, req);
  if (lib == nullptr) return;
  auto tags = library::AgentTags(*lib, req.ctx);
  if (!tags) {
    WriteError(res, 500, "read_failed", tags.error().Message());
    return;
  }
  core::Json list = core::Json::array();
  for (const auto& t : *tags) list.push_back(ToTag(t));
  core::Json out = core::Json::object();
  out["tags"] = std::move(list);
  WriteJSON(res, 200, out);
}

}  // namespace lumbra::api
