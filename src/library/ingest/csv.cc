#include "library/ingest/csv.h"
#include "library/ingest/csv_internal.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>

#include "core/format.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The bytes gathered before they go to the output.
constexpr size_t kCSVBuffer = 4096;

const std::vector<std::string> kHeader = {
    "Name", "Path",    "Kind",   "Format", "Width", "Height", "Duration", "Size",
    "Tags", "Folders", "Rating", "Note",   "Source", "Added", "Colour"};

std::string csvUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string csvNumber(int64_t n, bool empty_zero) {
  return empty_zero && n == 0 ? "" : std::to_string(n);
}

std::string csvJoined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

core::Error writeFailed() {
  return core::Error("csv: writing: the output refused the bytes");
}

// Writes gathered text to the output, keeping the first failure.
class Sink {
 public:
  explicit Sink(std::ostream& out) : out_(out) {}
  core::Result<void> Put(std::string_view text) {
    buf_ += text;
    if (buf_.size() >= kCSVBuffer) return Flush();
    return {};
  }
  core::Result<void> Flush() {
    if (!buf_.empty()) out_.write(buf_.data(), std::streamsize(buf_.size()));
    buf_.clear();
    out_.flush();
    if (!out_) {
      return core::Fail(writeFailed());
    }
    return {};
  }

 private:
  std::ostream& out_;
  std::string buf_;
};

}  // namespace

std::string csvDefused(std::string_view text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) !=
                           std::string_view::npos) {
    return "'" + std::string(text);
  }
  return std::string(text);
}

std::string csvField(std::string_view field) {
  bool quote = field == "\\." ||
               field.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quote && !field.empty()) {
    size_t len = 0;
    quote = core::IsSpaceRune(core::DecodeRune(field, &len));
  }
  if (!quote) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += csvField(fields[i]);
  }
  out += '\n';
  return out;
}

std::string csvDuration(double seconds) {
  if (!(seconds > 0)) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", seconds);
  return buf;
}

std::string csvTime(core::Time t) {
  if (t == core::Time{}) return "";
  time_t secs = static_cast<time_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
  struct tm local;
  if (::localtime_r(&secs, &local) == nullptr) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

core::Result<void> WriteCSV(const Library& lib, const core::Context& ctx,
                            const std::vector<Item>& items, std::ostream& out) {
  sqlitedb::Conn& conn = internal::Reader(lib, ctx);
  std::map<std::string, std::string> folder_names;
  auto folders = conn.QueryEach(ctx, "SELECT id, name FROM folders", {},
                                [&](const sqlitedb::Row& row) {
                                  folder_names[row.Text(0)] = row.Text(1);
                                  return core::Result<void>();
                                });
  if (!folders) return core::Fail(sqlitedb::Wrap("csv", folders.error()));

  // The byte-order mark goes out before anything is gathered.
  out.write("\xEF\xBB\xBF", 3);
  if (!out) {
    return core::Fail(writeFailed());
  }
  Sink sink(out);
  if (auto r = sink.Put(csvRecord(kHeader)); !r) return r;
  for (const Item& it : items) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    std::vector<std::string> folder_list;
    auto held = conn.QueryEach(
        ctx,
        "SELECT folder_id FROM item_folders WHERE item_id = ? ORDER BY "
        "folder_id",
        {sqlitedb::Value(it.ID)}, [&](const sqlitedb::Row& row) {
          auto found = folder_names.find(row.Text(0));
          if (found != folder_names.end() && !found->second.empty()) {
            folder_list.push_back(found->second);
          }
          return core::Result<void>();
        });
    if (!held) return core::Fail(sqlitedb::Wrap("csv", held.error()));
    std::vector<std::string> tags;
    auto tagged = conn.QueryEach(
        ctx,
        "SELECT t.name FROM item_tags x JOIN tags t ON t.id = x.tag_id "
        "WHERE x.item_id = ? AND x.state = 'accepted' "
        "ORDER BY t.name COLLATE NOCASE, t.name",
        {sqlitedb::Value(it.ID)}, [&](const sqlitedb::Row& row) {
          std::string name = row.Text(0);
          if (std::find(tags.begin(), tags.end(), name) == tags.end()) {
            tags.push_back(std::move(name));
          }
          return core::Result<void>();
        });
    if (!tagged) return core::Fail(sqlitedb::Wrap("csv", tagged.error()));

    std::vector<std::string> record = {
        csvDefused(it.Name),
        csvDefused(lib.FilePath(it)),
        csvDefused(it.Kind),
        csvDefused(csvUpper(it.Ext)),
        csvNumber(it.Width, true),
        csvNumber(it.Height, true),
        csvDuration(it.Duration),
        csvNumber(it.Size, false),
        csvDefused(csvJoined(tags)),
        csvDefused(csvJoined(folder_list)),
        csvNumber(it.Rating, true),
        csvDefused(it.Note),
        csvDefused(it.SourceURL),
        csvTime(it.AddedAt),
        csvDefused(csvUpper(it.PrimaryColor)),
    };
    if (auto r = sink.Put(csvRecord(record)); !r) return r;
  }
  return sink.Flush();
}

}  // namespace lumbra::library
