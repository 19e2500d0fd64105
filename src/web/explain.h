// Sentences that explain a failed capture to the user, and log lines kept
// free of the queries of the addresses they quote.
#ifndef LUMBRA_WEB_EXPLAIN_H_
#define LUMBRA_WEB_EXPLAIN_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/format.h"

namespace lumbra::web {

// One sentence in the user's language for a failure message: the site's
// HTTP answer, a full disk, a refused private address, a network failure as
// the HTTP client words it, ...; the message itself when it is already in
// the user's words; "The page could not be fetched." for anything else.
// Empty for a blank message.
std::string Explain(std::string_view message);

// Explain of the error's message, where the network-level details the HTTP
// client attaches (fetch::NetError) name the failure more surely than its
// words.
std::string ExplainError(const core::Error& err);

// True when the message can be shown as it stands: with a Chinese interface
// when it holds a Han character, else when it is no fetch or dial error.
bool InUserWords(std::string_view message);

// The text with the query and fragment of every address in it removed;
// punctuation that ends a sentence after an address stays.
std::string NoQuery(std::string_view text);

// A printf-style log function: a format and its arguments.
using Logf =
    std::function<void(std::string_view format, std::span<const core::FormatArg> args)>;

// A log function that formats the line, removes the queries of its addresses
// and hands the result to log as the one argument of "%s".
Logf NoQueryLogf(Logf log);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_EXPLAIN_H_
