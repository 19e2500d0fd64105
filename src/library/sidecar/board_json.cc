#include "library/sidecar/board_json.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <vector>

#include "atomicfile/errors.h"
#include "core/format.h"
#include "core/log.h"
#include "library/model/meta_internal.h"
#include "library/model/names.h"
#include "library/model/sidecar_keys_internal.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

constexpr std::string_view kJSONExt = ".json";

core::Json boardJSON(const Board& b) {
  core::Json o = core::Json::object();
  o["id"] = b.ID;
  o["name"] = b.Name;
  putTime(o, "createdAt", b.CreatedAt);
  putTime(o, "updatedAt", b.UpdatedAt);
  core::PutOmitEmpty(o, "bg", b.Bg);
  core::PutOmitEmpty(o, "viewX", b.ViewX);
  core::PutOmitEmpty(o, "viewY", b.ViewY);
  core::PutOmitEmpty(o, "zoom", b.Zoom);
  core::PutOmitEmpty(o, "coverCache", b.CoverCache);
  putTimeOmitZero(o, "pinnedAt", b.PinnedAt);
  core::PutOmitEmpty(o, "position", b.Position);
  putTimeOmitZero(o, "openedAt", b.OpenedAt);
  return o;
}

core::Json nodeJSON(const BoardNode& n) {
  core::Json o = core::Json::object();
  o["id"] = n.ID;
  o["kind"] = n.Kind;
  core::PutOmitEmpty(o, "itemId", n.ItemID);
  core::PutOmitEmpty(o, "parentId", n.ParentID);
  o["x"] = n.X;
  o["y"] = n.Y;
  o["w"] = n.W;
  o["h"] = n.H;
  core::PutOmitEmpty(o, "rotation", n.Rotation);
  o["z"] = n.Z;
  core::PutOmitEmpty(o, "locked", n.Locked);
  core::PutOmitEmpty(o, "hidden", n.Hidden);
  // Stored props are always JSON; a damaged row loses its props in the file
  // rather than keeping the whole board from being written.
  (void)putRawOmitEmpty(o, "props", n.Props);
  return o;
}

Board readBoard(jsonReader& r) {
  Board b;
  r.text("id", b.ID);
  r.text("name", b.Name);
  r.time("createdAt", b.CreatedAt);
  r.time("updatedAt", b.UpdatedAt);
  r.text("bg", b.Bg);
  r.real("viewX", b.ViewX);
  r.real("viewY", b.ViewY);
  r.real("zoom", b.Zoom);
  r.text("coverCache", b.CoverCache);
  r.time("pinnedAt", b.PinnedAt);
  r.integer("position", b.Position);
  r.time("openedAt", b.OpenedAt);
  return b;
}

BoardNode readNode(jsonReader& r) {
  BoardNode n;
  r.text("id", n.ID);
  r.text("kind", n.Kind);
  r.text("itemId", n.ItemID);
  r.text("parentId", n.ParentID);
  r.real("x", n.X);
  r.real("y", n.Y);
  r.real("w", n.W);
  r.real("h", n.H);
  r.real("rotation", n.Rotation);
  r.integer("z", n.Z);
  r.flag("locked", n.Locked);
  r.flag("hidden", n.Hidden);
  r.raw("props", n.Props);
  if (n.Props == "{}" || n.Props == "null") n.Props.clear();
  return n;
}

// The file's modification time to the millisecond; the zero time when it
// cannot be read.
core::Time modified(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return core::Time{};
  return core::FromUnixMilli(int64_t{st.st_mtim.tv_sec} * 1000 +
                             st.st_mtim.tv_nsec / 1000000);
}

void skipLog(std::string_view what, std::string_view why) {
  core::Log(core::kWarning,
            core::Sprintf("library: board sidecar %s skipped: %s", what, why));
}

}  // namespace

std::string BoardFilePath(std::string_view dir, std::string_view id) {
  return core::Sprintf("%s/%s/%s%s", dir, kBoardsDir, id, kJSONExt);
}

core::Json BoardDocJSON(const BoardDoc& doc) {
  core::Json nodes = core::Json::array();
  for (const BoardNode& n : doc.Nodes) nodes.push_back(nodeJSON(n));
  core::Json o = core::Json::object();
  o["version"] = doc.Version;
  o["board"] = boardJSON(doc.Board);
  o["nodes"] = std::move(nodes);
  return o;
}

std::string EncodeBoardDoc(const BoardDoc& doc) {
  return core::EncodeJSONFile(BoardDocJSON(doc));
}

core::Result<BoardDoc> DecodeBoardDoc(const core::Json& json,
                                      std::vector<std::string>* skipped) {
  if (!json.is_object()) return core::Fail("board sidecar: not a JSON object");
  BoardDoc doc;
  // The version is not looked at: every version so far reads the same.
  jsonReader top(json, "board sidecar");
  const core::Json* board = top.find("board");
  if (board == nullptr || !board->is_object()) {
    return core::Fail("board sidecar: key \"board\": want an object");
  }
  jsonReader rb(*board, "board");
  doc.Board = readBoard(rb);
  if (auto ok = rb.err(); !ok) return core::Fail(ok.error());
  const core::Json* nodes = top.find("nodes");
  if (nodes == nullptr || nodes->is_null()) return doc;
  if (!nodes->is_array()) {
    return core::Fail("board sidecar: key \"nodes\": want a list");
  }
  doc.Nodes.reserve(nodes->size());
  for (size_t i = 0; i < nodes->size(); ++i) {
    const core::Json& e = (*nodes)[i];
    std::string where = core::Sprintf("node %d", static_cast<int64_t>(i));
    if (!e.is_object()) {
      if (skipped) skipped->push_back(where + ": want an object");
      continue;
    }
    jsonReader rn(e, where);
    BoardNode n = readNode(rn);
    if (auto ok = rn.err(); !ok) {
      if (skipped) skipped->push_back(ok.error().Message());
      continue;
    }
    // The position in the file, kept for the restore's z.
    n.Z = static_cast<int64_t>(i);
    doc.Nodes.push_back(std::move(n));
  }
  return doc;
}

core::Result<std::optional<std::string>> BoardFileText(const RowQuery& query,
                                                       std::string_view id) {
  BoardDoc doc;
  auto board = BoardOn(query, id);
  if (!board) {
    if (core::Is(board.error(), core::ErrNotFound)) {
      return std::optional<std::string>();
    }
    return core::Fail(board.error());
  }
  doc.Board = std::move(*board);
  auto nodes = BoardNodesOn(query, id);
  if (!nodes) return core::Fail(nodes.error());
  doc.Nodes = std::move(*nodes);
  return std::optional<std::string>(EncodeBoardDoc(doc));
}

core::Result<void> PutBoardFile(std::string_view dir, std::string_view id,
                                const std::optional<std::string>& text) {
  if (auto valid = sqlitedb::ValidID(id); !valid) {
    return core::Fail(core::Errorf("board sidecar: %w", valid.error()));
  }
  const std::string path = BoardFilePath(dir, id);
  if (!text) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return core::Fail(atomicfile::PathError("remove", path, errno));
    }
    return {};
  }
  const std::string folder = core::Sprintf("%s/%s", dir, kBoardsDir);
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    return core::Fail(atomicfile::PathError("mkdir", folder, errno));
  }
  if (auto r = writeFileAtomic(path, *text); !r) {
    return core::Fail(core::Errorf("writing %s: %w", path, r.error()));
  }
  return {};
}

core::Result<int64_t> rebuildBoards(std::string_view dir,
                                    const StatementSink& add) {
  const std::string folder = core::Sprintf("%s/%s", dir, kBoardsDir);
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return 0;
  for (; !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    if (name.starts_with(".") || name.size() <= kJSONExt.size() ||
        !name.ends_with(kJSONExt)) {
      continue;
    }
    names.push_back(std::move(name));
  }
  if (ec) {
    return core::Fail(core::Errorf("library: boards: %w",
                                   atomicfile::PathError("list", folder,
                                                         ec.value())));
  }
  std::sort(names.begin(), names.end());

  int64_t restored = 0;
  std::set<std::string> node_ids;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const std::string shown = core::Sprintf("%s/%s", kBoardsDir, name);
    core::Json json;
    auto read = readJSON(path, kBoardFileLimit, json);
    if (!read || !*read) {
      skipLog(shown, read ? "gone" : read.error().Message());
      continue;
    }
    std::vector<std::string> bad_nodes;
    auto doc = DecodeBoardDoc(json, &bad_nodes);
    if (!doc) {
      skipLog(shown, doc.error().Message());
      continue;
    }
    Board& b = doc->Board;
    if (name != b.ID + std::string(kJSONExt)) {
      skipLog(shown, core::Sprintf("it holds board %q", b.ID));
      continue;
    }
    if (auto valid = sqlitedb::ValidID(b.ID); !valid) {
      skipLog(shown, valid.error().Message());
      continue;
    }
    if (CleanName(b.Name, kNameLimit).empty()) {
      skipLog(shown, "the board has no name");
      continue;
    }
    for (const std::string& why : bad_nodes) {
      skipLog(core::Sprintf("%s %s", shown, why), "not readable");
    }
    if (b.CreatedAt == core::Time{}) b.CreatedAt = b.UpdatedAt;
    if (b.UpdatedAt == core::Time{}) b.UpdatedAt = b.CreatedAt;
    if (b.CreatedAt == core::Time{}) {
      b.CreatedAt = b.UpdatedAt = modified(path);
    }
    add(InsertBoard(b));
    for (const BoardNode& n : doc->Nodes) {
      std::string why;
      if (auto valid = sqlitedb::ValidID(n.ID); !valid) {
        why = valid.error().Message();
      } else if (node_ids.contains(n.ID)) {
        why = "its id was restored already";
      } else if (auto ok = ValidNode(n); !ok) {
        why = ok.error().Message();
      }
      if (!why.empty()) {
        skipLog(core::Sprintf("%s node %d (%q)", shown, n.Z, n.ID), why);
        continue;
      }
      node_ids.insert(n.ID);
      add(InsertNode(b.ID, n));
    }
    ++restored;
  }
  return restored;
}

}  // namespace lumbra::library
