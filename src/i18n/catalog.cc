#include "i18n/catalog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "core/format.h"
#include "core/json.h"

namespace lumbra::i18n {
namespace {

enum class ReadStatus { kOk, kMissing, kFailed };

// Reads the whole file at path into out; errno_out holds the failure's errno.
ReadStatus ReadWhole(const std::string& path, std::string& out,
                     int& errno_out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    errno_out = errno;
    return errno_out == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      errno_out = errno;
      ::close(fd);
      return ReadStatus::kFailed;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadStatus::kOk;
}

}  // namespace

core::Result<Catalog> LoadCatalog(std::string_view locales_dir,
                                  std::string_view code) {
  const std::string name = std::string(code) + ".json";
  const std::string label = "i18n: locales/" + name + ": ";
  std::string path(locales_dir);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;

  Catalog catalog;
  catalog.tag = code;
  std::string text;
  int err = 0;
  switch (ReadWhole(path, text, err)) {
    case ReadStatus::kMissing:
      return catalog;
    case ReadStatus::kFailed:
      return core::Fail(label + std::strerror(err));
    case ReadStatus::kOk:
      break;
  }

  auto parsed = core::ParseJSON(text);
  if (!parsed)
    return core::Fail(
        core::Wrap(parsed.error(), label.substr(0, label.size() - 2)));
  const core::Json& doc = *parsed;
  if (!doc.is_object()) return core::Fail(label + "not a JSON object");
  catalog.messages.reserve(doc.size());
  for (const auto& [key, value] : doc.items()) {
    if (!value.is_string()) {
      return core::Fail(label + "the translation of " + core::Quote(key) +
                        " is not a text");
    }
    const std::string& translated = value.get_ref<const std::string&>();
    if (translated.empty()) continue;
    catalog.messages.insert_or_assign(key, translated);
  }
  return catalog;
}

}  // namespace lumbra::i18n
