#include "library/catalogue/source.h"

#include <optional>

#include "core/format.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "library/catalogue/fields.h"
#include "library/catalogue/item_rows.h"
#include "library/model/kinds.h"
#include "urls/urls.h"

namespace lumbra::library {
namespace {

core::Error invalid(std::string_view what) {
  return core::Errorf("source address: %s%w", what, core::ErrInvalidRequest);
}

// True when the text holds a white space or control character.
bool hasSpace(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t r = core::DecodeRune(text.substr(i), &len);
    if (core::IsSpaceRune(r) || r < 0x20 || (r >= 0x7F && r <= 0x9F)) {
      return true;
    }
    i += len;
  }
  return false;
}

// The host of an authority without its port and without the brackets of an
// IPv6 address.
std::string_view hostName(std::string_view host) {
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    bool digits = true;
    for (char c : port) digits = digits && c >= '0' && c <= '9';
    if (digits) host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace

core::Result<std::string> CleanSourceURL(std::string_view text) {
  std::string_view url = core::TrimSpace(text);
  if (url.empty()) return std::string();
  if (url.size() > kSourceURLLimit) {
    return core::Fail(core::Errorf("source address: longer than %d bytes: %w",
                                   kSourceURLLimit, core::ErrInvalidRequest));
  }
  if (hasSpace(url)) return core::Fail(invalid("has spaces: "));
  // The parser's own message is not kept: it would only repeat the address.
  std::optional<urls::ParsedURL> parsed = urls::ParseURL(url);
  if (!parsed) return core::Fail(invalid(""));
  if ((parsed->scheme != "http" && parsed->scheme != "https") ||
      hostName(parsed->host).empty()) {
    return core::Fail(invalid("not an http or https address: "));
  }
  return std::string(url);
}

core::Result<void> SetSourceURL(Library& lib, const core::Context& ctx,
                                std::string_view id, std::string_view text) {
  auto url = CleanSourceURL(text);
  if (!url) return core::Fail(url.error());
  auto item = ItemByID(lib, ctx, id);
  if (!item) return core::Fail(item.error());
  if (item->Kind == kKindWeb && (item->Ext == "webloc" || item->Ext == "url")) {
    return core::Fail(core::Errorf(
        "a saved link's address is the item itself, not its source: %w",
        core::ErrInvalidRequest));
  }
  if (*url == item->SourceURL) return {};
  ItemPatch patch;
  patch.SourceURL = std::move(*url);
  return UpdateItem(lib, ctx, id, patch);
}

}  // namespace lumbra::library
