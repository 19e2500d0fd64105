#include "thirdparty/notices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/format.h"
#include "core/strings.h"

namespace lumbra::thirdparty {
namespace {

const std::string kSeparator = "\n" + std::string(80, '#') + "\n";

std::string_view TrimLineFeeds(std::string_view s) {
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

void SetField(Component& c, std::string_view name, std::string_view value) {
  std::string* field = nullptr;
  if (name == "Name")
    field = &c.Name;
  else if (name == "Version")
    field = &c.Version;
  else if (name == "Source")
    field = &c.Source;
  else if (name == "Licence")
    field = &c.Licence;
  else if (name == "Use")
    field = &c.Use;
  else if (name == "Ships")
    field = &c.Ships;
  if (field != nullptr) *field = value;
}

Component ParseBlock(std::string_view block) {
  Component c;
  std::string_view header = block, text;
  if (size_t gap = block.find("\n\n"); gap != std::string_view::npos) {
    header = block.substr(0, gap);
    text = block.substr(gap + 2);
  }
  while (!header.empty()) {
    size_t nl = header.find('\n');
    std::string_view line = header.substr(0, nl);
    header = nl == std::string_view::npos ? std::string_view()
                                          : header.substr(nl + 1);
    if (size_t colon = line.find(": "); colon != std::string_view::npos) {
      SetField(c, line.substr(0, colon), line.substr(colon + 2));
    }
  }
  c.Text = TrimLineFeeds(text);
  return c;
}

}  // namespace

Notices Parse(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }

  Notices out;
  std::string_view rest = text;
  size_t sep = rest.find(kSeparator);
  out.preamble = core::TrimASCII(rest.substr(0, sep));
  while (sep != std::string_view::npos) {
    rest.remove_prefix(sep + kSeparator.size());
    sep = rest.find(kSeparator);
    Component c = ParseBlock(rest.substr(0, sep));
    if (!c.Name.empty()) out.components.push_back(std::move(c));
  }
  return out;
}

core::Result<Notices> Load(std::string_view resources_dir) {
  std::string path(resources_dir);
  if (!path.empty() && path.back() != '/') path += '/';
  path += kFileName;
  auto fail = [&](int err) {
    core::Error cause(std::strerror(err));
    if (err == ENOENT) cause = cause.WithCause(core::ErrNotFound);
    return core::Fail(core::Errorf("thirdparty: read %s: %w", path, cause));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return Parse(text);
}

}  // namespace lumbra::thirdparty
