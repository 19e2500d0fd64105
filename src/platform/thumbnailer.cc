#include "platform/thumbnailer.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/format.h"
#include "platform/thumbnailer_child.h"
#include "platform/thumbnailer_table.h"
#include "safeimage/decode.h"

namespace lumbra::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The MIME type of the file from its name and first bytes (shared-mime-info
// through GIO), or an error naming why the file cannot be read.
core::Result<std::string> MimeTypeOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return core::Fail(core::Sprintf("%s: %s", path, std::strerror(errno)));
  struct stat st {};
  std::string head(4096, '\0');
  ssize_t n = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    n = ::read(fd, head.data(), head.size());
  }
  ::close(fd);
  if (!S_ISREG(st.st_mode)) {
    return core::Fail(core::Sprintf("%s: not a regular file", path));
  }
  head.resize(static_cast<size_t>(std::max<ssize_t>(0, n)));
  gchar* type = g_content_type_guess(
      path.c_str(), reinterpret_cast<const guchar*>(head.data()), head.size(),
      nullptr);
  gchar* mime = type != nullptr ? g_content_type_get_mime_type(type) : nullptr;
  std::string out = mime != nullptr ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return out;
}

// A private folder for one thumbnail, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ec;
    std::string tmpl =
        (fs::temp_directory_path(ec) / "lumbra-thumb-XXXXXX").string();
    if (ec) tmpl = "/tmp/lumbra-thumb-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// One command to run and where its picture lands.
struct Plan {
  std::string name;  // reported as the result's Queue
  std::vector<std::string> argv;
  std::string output;
};

core::Result<Plan> PlanFor(const std::string& input, const std::string& mime,
                           int size, const std::string& scratch) {
  auto table = internal::Thumbnailers();
  const internal::ThumbnailerEntry* entry =
      internal::FindThumbnailer(*table, mime);
  Plan plan;
  if (entry == nullptr) {
    if (mime != "application/pdf") {
      return core::Fail(core::Sprintf("no thumbnailer for %s", mime));
    }
    // The first page, scaled so that its longer side is `size` pixels.
    plan.name = "pdftoppm";
    const std::string prefix = scratch + "/page";
    plan.output = prefix + ".png";
    plan.argv = {"pdftoppm", "-png", "-f", "1", "-l", "1", "-singlefile",
                 "-scale-to", std::to_string(size), input, prefix};
    return plan;
  }
  plan.name = entry->name;
  plan.output = scratch + "/thumbnail.png";
  internal::ExecValues values;
  values.input_path = input;
  gchar* uri = g_filename_to_uri(input.c_str(), nullptr, nullptr);
  values.input_uri = uri != nullptr ? uri : "";
  g_free(uri);
  values.output = plan.output;
  values.size = size;
  auto argv = internal::ExpandExec(entry->exec, values);
  if (!argv) {
    return core::Fail(core::Sprintf("thumbnailer %s: %s", entry->name,
                                    argv.error().Message()));
  }
  plan.argv = std::move(*argv);
  return plan;
}

// The picture a thumbnailer wrote, refused above the pixel limit before its
// pixels are decoded. Only a regular file is opened: a thumbnailer could leave
// a pipe there.
core::Result<safeimage::Picture> ReadOutput(const Plan& plan) {
  struct stat st {};
  if (::lstat(plan.output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return core::Fail(core::Sprintf("thumbnailer %s wrote no picture", plan.name));
  }
  auto decoded = safeimage::DecodeFile(plan.output, 0);
  if (!decoded) return core::Fail(decoded.error());
  return std::move(decoded->picture);
}

}  // namespace

QLResult QLThumbnailFile(const std::string& path, int /*types*/,
                         std::chrono::nanoseconds timeout, double width,
                         double /*height*/, double scale) {
  const Clock::time_point start = Clock::now();
  QLResult result;
  result.MainThread = ::gettid() == ::getpid();
  result.ThreadID = static_cast<uint64_t>(::gettid());
  auto finish = [&](std::string err) {
    result.Err = std::move(err);
    result.Elapsed = Clock::now() - start;
    return std::move(result);
  };

  std::error_code ec;
  const std::string input = path.empty() ? path : fs::absolute(path, ec).string();
  if (input.empty()) return finish("bad path");
  auto mime = MimeTypeOf(input);
  if (!mime) return finish(mime.error().Message());
  const double across = width * scale;
  const int size = static_cast<int>(
      std::clamp(std::round(std::isfinite(across) ? across : 0.0), 1.0, 65535.0));
  ScratchDir scratch;
  if (scratch.Path().empty()) {
    return finish(core::Sprintf("thumbnail folder: %s", std::strerror(errno)));
  }
  auto plan = PlanFor(input, *mime, size, scratch.Path());
  if (!plan) return finish(plan.error().Message());
  result.Queue = plan->name;

  const auto limit = std::chrono::ceil<std::chrono::milliseconds>(
      std::max(timeout, std::chrono::nanoseconds(0)));
  auto end = internal::RunChild(plan->argv, limit);
  if (!end) {
    return finish(core::Sprintf("thumbnailer %s: %s", plan->name,
                                end.error().Message()));
  }
  if (end->timed_out) return finish("timeout");
  if (end->signal != 0) {
    return finish(core::Sprintf("thumbnailer %s was killed by signal %d",
                                plan->name, end->signal));
  }
  if (end->exit_code != 0) {
    return finish(core::Sprintf("thumbnailer %s failed with exit status %d",
                                plan->name, end->exit_code));
  }
  auto picture = ReadOutput(*plan);
  if (!picture) return finish(picture.error().Message());
  result.Image = std::move(*picture);
  result.Type = 2;
  return finish("");
}

}  // namespace lumbra::platform
