#include "library/ingest/notes.h"
#include "library/ingest/notes_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "atomicfile/mkdir_all.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "library/ingest/attachments.h"
#include "library/library.h"
#include "library/model/links_internal.h"
#include "library/ingest/text_rules_internal.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "library/library_internal.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

bool badFileRune(char32_t r) {
  return r < 0x20 || r == '\\' || r == '/' || r == ':' || r == '*' ||
         r == '?' || r == '"' || r == '<' || r == '>' || r == '|';
}

std::string_view trimChars(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos)
    s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos)
    s.remove_suffix(1);
  return s;
}

// The LIKE pattern of names that begin with name and a space.
std::string likePrefix(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out + " %";
}

}  // namespace

std::string NoteTitleLine(std::string_view text) {
  std::string line = foldSpaces(text);
  // The folded ends are trimmed first: a heading's closing "#" run followed
  // by a line break or blanks is still at the end of the title.
  std::string_view s = core::TrimSpace(line);
  while (!s.empty() && s.back() == '#') s.remove_suffix(1);
  s = core::TrimSpace(s);
  s = core::TrimSpace(trimChars(s, "*_`"));
  return cutChars(s, kNoteTitleLimit, true);
}

std::string NoteFileName(std::string_view name) {
  std::string out;
  bool in_bad = false;
  std::string_view rest = name;
  while (!rest.empty()) {
    size_t n = 0;
    char32_t r = core::DecodeRune(rest, &n);
    if (n == 0) n = 1;
    if (r == ':') {
      out.push_back('-');
      in_bad = false;
    } else if (badFileRune(r)) {
      if (!in_bad) out.push_back(' ');
      in_bad = true;
    } else {
      out.append(rest.substr(0, n));
      in_bad = false;
    }
    rest.remove_prefix(n);
  }
  std::string folded = foldSpaces(core::TrimSpace(out));
  std::string_view s = folded;
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  s = core::TrimSpace(s);
  std::string stem = cutChars(s, kFileStemLimit, false);
  if (stem.empty()) stem = "Note";
  return stem + ".md";
}

std::string freeTextName(const Library& lib, const core::Context& ctx,
                         std::string_view name) {
  auto rows = internal::Reader(lib, ctx).Query(
      ctx,
      "SELECT name FROM items WHERE kind = 'text' AND deleted_at IS NULL AND "
      "(name = ? OR name LIKE ? ESCAPE '\\')",
      {sqlitedb::Value(name), sqlitedb::Value(likePrefix(name))});
  if (!rows) return std::string(name);
  std::vector<std::string> taken;
  for (const auto& row : rows->rows)
    taken.push_back(sqlitedb::AsString(row[0]));
  auto free = [&](const std::string& n) {
    return std::find(taken.begin(), taken.end(), n) == taken.end();
  };
  std::string candidate(name);
  for (int i = 2; !free(candidate); ++i)
    candidate = std::string(name) + " " + std::to_string(i);
  return candidate;
}

std::string noteMarkdown(std::string_view name, std::string_view body) {
  std::string md = "# " + std::string(name) + "\n\n";
  std::string_view text = core::TrimSpace(body);
  if (!text.empty()) {
    md.append(text);
    md.push_back('\n');
  }
  return md;
}

core::Result<Item> NewNote(Library& lib, const core::Context& ctx,
                           const NoteOptions& note) {
  std::string title = NoteTitleLine(note.Title);
  if (title.empty()) title = "Untitled";
  std::string name = freeTextName(lib, ctx, title);
  IngestOptions opts;
  opts.Name = name;
  opts.SourceApp = "Lumbra";
  opts.Folders = note.Folders;
  return ingestMarkdown(lib, ctx, NoteFileName(name),
                        noteMarkdown(name, note.Body), std::move(opts));
}

core::Result<Item> ingestMarkdown(Library& lib, const core::Context& ctx,
                                  std::string_view file_name,
                                  std::string_view markdown,
                                  IngestOptions opts) {
  if (!core::OneName(file_name)) {
    return core::Fail(
        core::Errorf("note file %q: %w", file_name, core::ErrInvalidRequest));
  }
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) {
    return core::Fail(
        core::Errorf("note: temporary folder: %s", ec.message()));
  }
  std::string tmpl = (tmp / "kov-note-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return core::Fail(
        core::Errorf("note: temporary folder: %s", std::strerror(errno)));
  }
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{tmpl};
  std::string path = tmpl + "/" + std::string(file_name);
  if (auto r = atomicfile::WriteRuntime(path, markdown, 0644); !r)
    return core::Fail(r.error());
  opts.Storage = std::string(kManaged);
  opts.AllowDuplicate = true;
  opts.NoPair = true;
  auto res = Ingest(lib, ctx, path, opts);
  if (!res) return core::Fail(res.error());
  return std::move(res->Item);
}

core::Result<void> WriteAttachment(const Library& lib, std::string_view id,
                                   std::string_view name,
                                   std::string_view bytes) {
  if (!core::OneName(name)) {
    return core::Fail(
        core::Errorf("attachment %q: %w", name, core::ErrInvalidRequest));
  }
  if (auto r = sqlitedb::ValidID(id); !r) return core::Fail(r.error());
  std::string item_dir = lib.ItemDir(id);
  struct stat st;
  if (::lstat(item_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return core::Fail(core::Errorf("item %s: %w", id, core::ErrNotFound));
  }
  std::string dir = AttachmentsDir(lib, id);
  if (dir != item_dir + "/attachments") {
    // A link on the way: the placeholder is never made nor written.
    return core::Fail(core::Errorf("item %s: attachments: %w", id, notItemFile()));
  }
  std::string path = dir + "/" + std::string(name);
  std::function<void()> unlock = LockAttachments(lib, id);
  struct Unlock {
    std::function<void()>& f;
    ~Unlock() { f(); }
  } unlocking{unlock};
  if (auto r = atomicfile::MkdirAll(dir, 0755); !r)
    return core::Fail(r.error());
  // Nothing on the way may be a link that leads out of the item's folder.
  if (auto r = internal::OwnedPath(lib, id, path); !r)
    return core::Fail(r.error());
  return atomicfile::Write(path, bytes, 0644);
}

}  // namespace lumbra::library
