// The source address of an item: where it came from, cleaned and checked
// before it is stored. A saved link refuses one: its own address is its
// content.
#ifndef LUMBRA_LIBRARY_CATALOGUE_SOURCE_H_
#define LUMBRA_LIBRARY_CATALOGUE_SOURCE_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

class Library;

// The longest source address, in bytes.
inline constexpr size_t kSourceURLLimit = 4096;

// The address trimmed of white space at both ends and checked: the empty
// text (no source) as it is; otherwise at most 4096 bytes ("source address:
// longer than %d bytes: %w"), no white space or control character inside
// ("source address: has spaces: %w"), a URL ("source address: %w") with the
// scheme http or https in any letter case and a host ("source address: not
// an http or https address: %w"), all with core::ErrInvalidRequest. The
// address is not otherwise rewritten.
core::Result<std::string> CleanSourceURL(std::string_view text);

// Stores the cleaned address as the item's source (an empty text clears it)
// through UpdateItem, unless it is already the stored one. A saved link
// (kind "web", extension "webloc" or "url") fails with "a saved link's
// address is the item itself, not its source: %w"
// (core::ErrInvalidRequest), whatever the text.
core::Result<void> SetSourceURL(Library& lib, const core::Context& ctx,
                                std::string_view id, std::string_view text);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_SOURCE_H_
