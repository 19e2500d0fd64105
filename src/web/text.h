// Small text and address rules shared by the readers of package web.
#ifndef LUMBRA_WEB_TEXT_H_
#define LUMBRA_WEB_TEXT_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace lumbra::web {

// The reference (trimmed) resolved against the base, or alone when the base
// is empty, in its normal written form; empty when it is empty, does not
// parse, or is not an http or https address.
std::string Resolve(std::string_view base, std::string_view ref);

// Runs of white space folded into one blank; leading and trailing white space
// removed.
std::string Clean(std::string_view text);

// The comparison key of a site name or title: letters and decimal digits of
// any script, lower-cased; everything else dropped.
std::string TitleKey(std::string_view text);

// True when s equals one of list.
bool OneOf(std::string_view s, std::initializer_list<std::string_view> list);

// True when text contains one of words.
bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> words);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_TEXT_H_
