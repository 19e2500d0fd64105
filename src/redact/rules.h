// The rules that find secrets in free text. Each rule replaces every match in
// the whole text, left to right and without overlaps, and leaves the rest of
// the text as it was.
#ifndef LUMBRA_REDACT_RULES_H_
#define LUMBRA_REDACT_RULES_H_

#include <functional>
#include <string>
#include <string_view>

namespace lumbra::redact {

// Every "scheme://..." run (a letter, then letters, digits, "+", "." or "-",
// then "://" and one or more characters other than blanks, quotes, "<" and
// ">") is replaced by fn of it, less its trailing ".,;:)]}", which follow
// the replacement unchanged.
std::string ApplyURLRule(std::string_view text,
                         const std::function<std::string(std::string_view)>& fn);

// A secret parameter name (free-text list, any letter case) at the start of
// the text or after one of ?&; a blank or a double quote, then "=" and a
// value up to the next &, blank, quote or ";": the value becomes "REDACTED".
// A value already masked by the URL rule keeps what follows "REDACTED" when
// that begins with "#" or one of ".,:)]}" (the URL's fragment or the
// punctuation after it).
std::string ApplyParameterRule(std::string_view text);

// "bearer" or "basic" (any letter case, at a word start), blanks, and eight
// or more of A-Z a-z 0-9 . _ ~ + / = -: the word, one blank and "REDACTED".
std::string ApplyBearerRule(std::string_view text);

// An authorisation-like header name (any letter case, at a word start), ":"
// or "=" with blanks around it, an optional double quote, and a value up to
// the next blank, double quote or comma: the value becomes "REDACTED"
// (an already masked value as in ApplyParameterRule).
std::string ApplyHeaderRule(std::string_view text);

// A word starting with the published prefix of a Google API key, an
// OpenAI-style secret key, a Hugging Face token, a GitHub token or a Slack
// token, followed by enough characters of its alphabet, becomes "REDACTED".
std::string ApplyKeyShapeRule(std::string_view text);

// The parameter, bearer-or-basic, header and key-shape rules in that order.
std::string ApplyFreeTextRules(std::string_view text);

}  // namespace lumbra::redact

#endif  // LUMBRA_REDACT_RULES_H_
