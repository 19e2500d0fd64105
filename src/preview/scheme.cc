// The "lumbramedia" scheme: "/f/<token>/<name>" serves a whole file with
// byte ranges and conditions on its modification time; "/live/<token>"
// streams a copy that a re-encode is still writing.
#include "preview/scheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/strings.h"
#include "preview/internal.h"
#include "preview/service.h"
#include "tokentable/table.h"

namespace lumbra::preview {

namespace {

constexpr size_t kBufferSize = 256 * 1024;
constexpr auto kLivePoll = std::chrono::milliseconds(40);
constexpr std::string_view kNotFound = "404 page not found";

struct TypeRow {
  std::string_view ext;
  std::string_view type;
};
constexpr TypeRow kTypes[] = {
    {".mp4", "video/mp4"},        {".m4v", "video/mp4"},
    {".mov", "video/quicktime"},  {".webm", "video/webm"},
    {".mkv", "video/x-matroska"}, {".m4a", "audio/mp4"},
    {".m4b", "audio/mp4"},        {".mp3", "audio/mpeg"},
    {".aac", "audio/aac"},        {".wav", "audio/wav"},
    {".flac", "audio/flac"},      {".ogg", "audio/ogg"},
    {".oga", "audio/ogg"},        {".opus", "audio/ogg"},
    {".aif", "audio/aiff"},       {".aiff", "audio/aiff"},
    {".ac3", "audio/ac3"},        {".jpg", "image/jpeg"},
    {".png", "image/png"},        {".gif", "image/gif"},
    {".webp", "image/webp"},      {".svg", "image/svg+xml"},
    {".pdf", "application/pdf"},
};

// Types of the standard file response for names the table leaves out.
constexpr TypeRow kFallbackTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},
    {".jpeg", "image/jpeg"},
};

std::string Ext(std::string_view path) {
  std::string base = core::Base(path);
  auto dot = base.rfind('.');
  if (dot == std::string::npos) return "";
  return core::ToLowerASCII(std::string_view(base).substr(dot));
}

// The type of the first bytes of a file, as a browser would guess it.
std::string_view Sniff(std::string_view head) {
  auto starts = [&](std::string_view magic) {
    return head.substr(0, magic.size()) == magic;
  };
  std::string lower = core::ToLowerASCII(core::TrimSpace(head.substr(0, 64)));
  if (lower.starts_with("<!doctype html") || lower.starts_with("<html") ||
      lower.starts_with("<head") || lower.starts_with("<body") ||
      lower.starts_with("<script") || lower.starts_with("<svg")) {
    return "text/html; charset=utf-8";
  }
  if (starts("%PDF-")) return "application/pdf";
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  for (unsigned char c : head) {
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f' &&
        c != 0x1b) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

std::string HTTPDate(time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// An IMF-fixdate, the form RFC 9110 asks senders to use; other forms
// (obsolete ones included) read as no date, which voids the condition.
std::optional<time_t> ParseHTTPDate(std::string_view text) {
  std::string s(core::TrimSpace(text));
  struct tm tm {};
  const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return timegm(&tm);
}

void NotFound(ResponseWriter& w, std::string_view text) {
  w.SetHeader("Content-Type", "text/plain; charset=utf-8");
  w.SetHeader("X-Content-Type-Options", "nosniff");
  w.WriteHeader(404);
  (void)w.Write(std::string(text) + "\n");
}

// One byte range asked for, or why there is none.
struct Range {
  enum Kind { kWhole, kPart, kUnsatisfiable } kind = kWhole;
  int64_t first = 0;
  int64_t last = 0;
};

bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<int64_t> Number(std::string_view s) {
  if (!Digits(s) || s.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// One range or one suffix range of RFC 9110; several ranges, other units
// and malformed fields give the whole file.
Range ParseRange(std::string_view field, int64_t size) {
  field = core::TrimSpace(field);
  constexpr std::string_view kUnit = "bytes=";
  if (field.size() < kUnit.size() ||
      !core::EqualFoldASCII(field.substr(0, kUnit.size()), kUnit)) {
    return {};
  }
  std::string_view spec = core::TrimSpace(field.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return {};
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view a = core::TrimSpace(spec.substr(0, dash));
  std::string_view b = core::TrimSpace(spec.substr(dash + 1));
  Range r;
  if (a.empty()) {
    auto n = Number(b);
    if (!n) return {};
    if (*n == 0 || size == 0) return {Range::kUnsatisfiable};
    r.kind = Range::kPart;
    r.first = *n >= size ? 0 : size - *n;
    r.last = size - 1;
    return r;
  }
  auto first = Number(a);
  if (!first) return {};
  int64_t last = size - 1;
  if (!b.empty()) {
    auto n = Number(b);
    if (!n || *n < *first) return {};
    last = std::min(*n, size - 1);
  }
  if (*first >= size) return {Range::kUnsatisfiable};
  r.kind = Range::kPart;
  r.first = *first;
  r.last = last;
  return r;
}

// An open file and the hold on its path, both let go at the end of a
// response.
struct HeldFile {
  explicit HeldFile(std::function<void()> release)
      : release(std::move(release)) {}
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() {
    if (fd >= 0) ::close(fd);
    release();
  }
  int fd = -1;
  std::function<void()> release;
};

}  // namespace

std::string Request::Header(std::string_view name) const {
  for (const auto& [k, v] : Headers) {
    if (core::EqualFoldASCII(k, name)) return v;
  }
  return "";
}

std::string_view MediaType(std::string_view path) {
  const std::string ext = Ext(path);
  for (const auto& row : kTypes) {
    if (row.ext == ext) return row.type;
  }
  return "";
}

bool Sandboxed(std::string_view type) {
  if (type.starts_with("video/") || type.starts_with("audio/") ||
      type == "application/pdf") {
    return false;
  }
  return !(type.starts_with("image/") && type != "image/svg+xml");
}

std::string EscapeSegment(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:@").find(c) !=
                               std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

core::Result<std::string> Service::FileURL(const std::string& path) {
  auto token = tokens_->Token(path);
  if (!token) return core::Fail(token.error());
  return "lumbramedia://localhost/f/" + *token + "/" +
         EscapeSegment(core::Base(path));
}

void Service::Forget(std::string_view folder) { tokens_->ForgetUnder(folder); }

Handler Service::MakeHandler() {
  return [this](const Request& req, ResponseWriter& w) { Serve(req, w); };
}

void Service::Serve(const Request& req, ResponseWriter& w) {
  std::string_view rest = req.Path;
  if (rest.starts_with("/")) rest.remove_prefix(1);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return NotFound(w, kNotFound);
  std::string_view kind = rest.substr(0, slash);
  std::string_view token = rest.substr(slash + 1);
  token = token.substr(0, token.find('/'));
  auto path = tokens_->Key(token);
  if (!path) return NotFound(w, kNotFound);
  if (kind == "f") return ServeFile(req, w, *path);
  if (kind == "live") return ServeLive(req, w, *path);
  NotFound(w, kNotFound);
}

std::function<void()> Service::Hold(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    ++serving_[path];
  }
  return [this, path] {
    std::lock_guard lock(mu_);
    auto it = serving_.find(path);
    if (it != serving_.end() && --it->second < 1) {
      serving_.erase(it);
      UnheldLocked(path);
    }
  };
}

void Service::ServeFile(const Request& req, ResponseWriter& w,
                        const std::string& path) {
  HeldFile guard(Hold(path));
  guard.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (guard.fd < 0 || ::fstat(guard.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    return NotFound(w, kNotFound);
  }
  const int64_t size = st.st_size;
  const time_t mtime = st.st_mtim.tv_sec;
  const bool head = core::EqualFoldASCII(req.Method, "HEAD");
  const bool read_method = head || core::EqualFoldASCII(req.Method, "GET");

  std::string type(MediaType(path));
  w.SetHeader("X-Content-Type-Options", "nosniff");
  if (Sandboxed(type)) w.SetHeader("Content-Security-Policy", kSandboxPolicy);
  const std::string modified = HTTPDate(mtime);
  w.SetHeader("Last-Modified", modified);

  // Preconditions in the order of RFC 9110, 13.2.2. No entity tags are made,
  // so only "*" matches one.
  if (std::string m = req.Header("If-Match"); !m.empty()) {
    if (core::TrimSpace(m) != "*") return w.WriteHeader(412);
  } else if (auto t = ParseHTTPDate(req.Header("If-Unmodified-Since"))) {
    if (mtime > *t) return w.WriteHeader(412);
  }
  if (std::string m = req.Header("If-None-Match"); !m.empty()) {
    if (core::TrimSpace(m) == "*") {
      return w.WriteHeader(read_method ? 304 : 412);
    }
  } else if (read_method) {
    if (auto t = ParseHTTPDate(req.Header("If-Modified-Since"));
        t && mtime <= *t) {
      return w.WriteHeader(304);
    }
  }

  if (type.empty()) {
    const std::string ext = Ext(path);
    for (const auto& row : kFallbackTypes) {
      if (row.ext == ext) type = row.type;
    }
    if (type.empty()) {
      char head_bytes[512];
      ssize_t n = ::pread(guard.fd, head_bytes, sizeof head_bytes, 0);
      type = Sniff(std::string_view(head_bytes, n > 0 ? n : 0));
    }
  }
  w.SetHeader("Content-Type", type);
  w.SetHeader("Accept-Ranges", "bytes");

  Range range;
  if (read_method) {
    std::string field = req.Header("Range");
    std::string if_range = req.Header("If-Range");
    bool range_ok = true;
    if (!if_range.empty()) {
      auto t = ParseHTTPDate(if_range);
      range_ok = t && *t == mtime;
    }
    if (!field.empty() && range_ok) range = ParseRange(field, size);
  }
  int64_t first = 0;
  int64_t length = size;
  int status = 200;
  if (range.kind == Range::kUnsatisfiable) {
    w.SetHeader("Content-Range", "bytes */" + std::to_string(size));
    return w.WriteHeader(416);
  }
  if (range.kind == Range::kPart) {
    first = range.first;
    length = range.last - range.first + 1;
    status = 206;
    w.SetHeader("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                     std::to_string(range.last) + "/" +
                                     std::to_string(size));
  }
  w.SetHeader("Content-Length", std::to_string(length));
  w.WriteHeader(status);
  if (head) return;
  std::string buf(std::min<int64_t>(kBufferSize, std::max<int64_t>(length, 1)),
                  '\0');
  int64_t at = first;
  int64_t left = length;
  while (left > 0 && !req.Ctx.Done()) {
    ssize_t n = ::pread(guard.fd, buf.data(),
                        std::min<int64_t>(left, buf.size()), at);
    if (n <= 0) return;
    if (!w.Write(std::string_view(buf.data(), n))) return;
    at += n;
    left -= n;
  }
}

void Service::ServeLive(const Request& req, ResponseWriter& w,
                        const std::string& copy) {
  const std::string live = LiveName(copy);
  std::shared_ptr<Making> m;
  {
    std::lock_guard lock(mu_);
    if (auto it = making_.find(copy); it != making_.end()) m = it->second;
  }
  if (m && !WaitUntil(req.Ctx, [&] { return m->started; })) return;
  HeldFile guard(Hold(live));
  guard.fd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  if (guard.fd < 0) return NotFound(w, "the preview copy is not being made");
  w.SetHeader("Content-Type",
              copy.ends_with(".m4a") ? "audio/mp4" : "video/mp4");
  w.SetHeader("Cache-Control", "no-store");
  w.WriteHeader(200);
  std::string buf(kBufferSize, '\0');
  // Copies what the file holds now; false when the response is over.
  auto drain = [&]() -> std::optional<bool> {
    for (;;) {
      ssize_t n = ::read(guard.fd, buf.data(), buf.size());
      if (n < 0) return false;
      if (n == 0) return std::nullopt;  // caught up
      if (!w.Write(std::string_view(buf.data(), n))) return false;
      w.Flush();
    }
  };
  for (;;) {
    auto more = drain();
    if (more.has_value()) return;
    if (!m) return;  // the live file was complete
    bool ended = false;
    bool failed = false;
    {
      auto stop = req.Ctx.AfterDone([this] {
        { std::lock_guard lock(mu_); }
        cv_.notify_all();
      });
      {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, kLivePoll,
                     [&] { return m->done || req.Ctx.Done(); });
        ended = m->done;
        failed = m->done && m->err.has_value();
      }
      stop();
    }
    if (req.Ctx.Done() || failed) return;
    if (ended) {
      (void)drain();
      return;
    }
  }
}

}  // namespace lumbra::preview
