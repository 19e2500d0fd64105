#include "web/explain.h"

#include <unicode/uscript.h>

#include <initializer_list>
#include <optional>

#include "core/strings.h"
#include "core/utf8.h"
#include "fetch/net_error.h"
#include "i18n/i18n.h"
#include "web/text.h"

namespace lumbra::web {
namespace {

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// The status of the first "HTTP " and three digits that end at a word
// boundary; nullopt when there is none.
std::optional<int> HTTPStatus(std::string_view msg) {
  for (size_t i = msg.find("HTTP "); i != std::string_view::npos;
       i = msg.find("HTTP ", i + 1)) {
    size_t d = i + 5;
    if (d + 3 > msg.size()) break;
    bool digits = true;
    for (size_t k = d; k < d + 3; ++k) digits = digits && msg[k] >= '0' && msg[k] <= '9';
    if (!digits || (d + 3 < msg.size() && IsWordByte(msg[d + 3]))) continue;
    return (msg[d] - '0') * 100 + (msg[d + 1] - '0') * 10 + (msg[d + 2] - '0');
  }
  return std::nullopt;
}

// The network rules, 12 to 19, in table order. Each holds the words of the
// table and those libcurl writes for the same failure.
struct NetRule {
  std::initializer_list<std::string_view> words;
  std::string_view op;  // the fetch::NetError operation that means it
  std::string_view sentence;
};
const NetRule kNetRules[] = {
    {{"proxyconnect", "could not resolve proxy", "couldn't resolve proxy",
      "failed to connect to proxy", "proxy handshake"},
     "proxy",
     "Could not reach the proxy. Check that the proxy app is running, or change "
     "the proxy in Settings → Models & network."},
    {{"refused a tunnel", "connect tunnel failed", "from proxy after connect"},
     "tunnel",
     "The proxy would not connect to the site."},
    {{"no such host", "server misbehaving", "lookup ", "could not resolve host",
      "couldn't resolve host"},
     "lookup",
     "The site's name could not be found. Check the network or the proxy."},
    {{"deadline exceeded", "timeout", "timed out"},
     "",
     "The site did not answer in time. Check the network or the proxy and try "
     "again."},
    {{"x509", "certificate", "tls:", "ssl connect error", "ssl peer"},
     "tls",
     "The site's certificate could not be verified."},
    {{"connection refused", "couldn't connect to server",
      "could not connect to server"},
     "dial",
     "The site refused the connection."},
    {{"connection reset", "broken pipe", "eof", "empty reply from server",
      "recv failure", "send failure", "server returned nothing"},
     "read",
     "The connection was cut. Try again."},
    {{"network is unreachable", "no route to host"},
     "route",
     "No network. Check the connection and try again."},
};

std::string Sentence(std::string_view english) { return std::string(i18n::T(english)); }

// Rules 1 to 11; empty when none matches.
std::string EarlyRules(std::string_view msg, std::string_view low) {
  if (low.find("web:") != std::string_view::npos) {
    if (auto status = HTTPStatus(msg)) {
      int s = *status;
      if (s == 401 || s == 403) {
        return i18n::T(
            "The site refused to show the page (%d): it may need you to sign in, "
            "or it turns away apps. Save it from the browser with the Lumbra "
            "extension.",
            s);
      }
      if (s == 404 || s == 410) return i18n::T("The site says the page is not there (%d).", s);
      if (s == 429) return Sentence("The site is asking for fewer requests (429). Try again later.");
      if (s < 500) return i18n::T("The site answered with an error (%d).", s);
      return i18n::T("The site had a problem (%d). Try again later.", s);
    }
  }
  if (ContainsAny(low, {"no space left on device", "disk quota exceeded",
                   "database or disk is full"})) {
    return Sentence(
        "The disk is full: the page could not be saved. Free some space and try again.");
  }
  if (ContainsAny(low, {"local network are not fetched"})) {
    return Sentence(
        "This address is on this Mac or the local network: Lumbra does not fetch "
        "those, to keep them private.");
  }
  if (ContainsAny(low, {"not a web address", "no web address"})) {
    return Sentence("This is not a web address.");
  }
  if (ContainsAny(low, {"took too long to save"})) {
    return Sentence(
        "Saving the page took over 5 minutes, so it was stopped: the site may be "
        "very slow. Try again later.");
  }
  if (ContainsAny(low, {"web: too large"})) return Sentence("The page is too large to save.");
  if (ContainsAny(low, {"download stalled"})) {
    return Sentence("The site stopped sending the page. Try again.");
  }
  return {};
}

// Rules 20 to 23.
std::string LateRules(std::string_view msg, std::string_view low) {
  if (ContainsAny(low, {"not an html page"})) return Sentence("The site did not send a web page.");
  if (ContainsAny(low, {"library of this page is not open"})) {
    return Sentence("Its library is not open.");
  }
  if (InUserWords(msg)) return std::string(msg);
  return Sentence("The page could not be fetched.");
}

std::string ExplainWith(std::string_view message, const fetch::NetError* net) {
  std::string_view msg = core::TrimSpace(message);
  if (msg.empty()) return {};
  const std::string low = core::ToLowerASCII(msg);
  if (std::string early = EarlyRules(msg, low); !early.empty()) return early;
  if (net != nullptr) {
    for (const NetRule& r : kNetRules) {
      bool timeout_rule = r.op.empty();
      if ((timeout_rule && net->Timeout) ||
          (!timeout_rule && !net->Timeout && net->Op == r.op)) {
        return Sentence(r.sentence);
      }
    }
  }
  for (const NetRule& r : kNetRules) {
    if (ContainsAny(low, r.words)) return Sentence(r.sentence);
  }
  return LateRules(msg, low);
}

bool IsSchemeByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

bool IsLetterByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool EndsAddress(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ||
         c == '"' || c == '\'' || c == '<' || c == '>';
}

bool IsTrailing(char c) {
  return c == '.' || c == ',' || c == ':' || c == ';' || c == ')' || c == ']';
}

}  // namespace

std::string Explain(std::string_view message) { return ExplainWith(message, nullptr); }

std::string ExplainError(const core::Error& err) {
  return ExplainWith(err.Message(), core::As<fetch::NetError>(err));
}

bool InUserWords(std::string_view message) {
  if (i18n::Locale().starts_with("zh")) {
    for (size_t i = 0; i < message.size();) {
      size_t len;
      char32_t r = core::DecodeRune(message.substr(i), &len);
      i += len;
      UErrorCode status = U_ZERO_ERROR;
      if (r >= 0x80 &&
          uscript_getScript(static_cast<UChar32>(r), &status) == USCRIPT_HAN) {
        return true;
      }
    }
    return false;
  }
  return !message.starts_with("web:") &&
         message.find("dial ") == std::string_view::npos &&
         message.find("Get \"") == std::string_view::npos;
}

std::string NoQuery(std::string_view text) {
  if (text.find("://") == std::string_view::npos) return std::string(text);
  std::string out;
  size_t done = 0;  // text before this offset is in out
  size_t search = 0;
  while (true) {
    size_t sep = text.find("://", search);
    if (sep == std::string_view::npos) break;
    // The leftmost start of a scheme that reaches the separator.
    size_t start = sep;
    while (start > done && IsSchemeByte(text[start - 1])) --start;
    while (start < sep && !IsLetterByte(text[start])) ++start;
    size_t end = sep + 3;
    while (end < text.size() && !EndsAddress(text[end])) ++end;
    if (start == sep || end == sep + 3) {
      search = sep + 3;
      continue;
    }
    std::string_view address = text.substr(start, end - start);
    out.append(text.substr(done, start - done));
    size_t cut = address.find_first_of("?#");
    if (cut == std::string_view::npos) {
      out.append(address);
    } else {
      // "?" and "#" are not sentence punctuation: the run starts after cut.
      size_t tail = address.size();
      while (tail > cut + 1 && IsTrailing(address[tail - 1])) --tail;
      out.append(address.substr(0, cut));
      out.append(address.substr(tail));
    }
    done = search = end;
  }
  out.append(text.substr(done));
  return out;
}

Logf NoQueryLogf(Logf log) {
  return [log = std::move(log)](std::string_view format,
                                std::span<const core::FormatArg> args) {
    std::string line = NoQuery(core::FormatArgs(format, args));
    const core::FormatArg arg(line);
    log("%s", std::span<const core::FormatArg>(&arg, 1));
  };
}

}  // namespace lumbra::web
