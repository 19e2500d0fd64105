#include "redact/rules.h"

#include <array>
#include <optional>

#include "redact/names.h"
#include "redact/redact.h"

namespace lumbra::redact {
namespace {

// A match found at some position: where it ends and what replaces it.
struct Match {
  size_t end;
  std::string replacement;
};

using Matcher = std::optional<Match> (*)(std::string_view text, size_t at);

bool IsLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsWord(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
// The blanks of the patterns: tab, line feed, form feed, carriage return and
// space (not the vertical tab).
bool IsBlank(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
unsigned char Lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// A word starts at `at`: the character before it is no word character.
bool WordStart(std::string_view text, size_t at) {
  return at == 0 || !IsWord(text[at - 1]);
}

// True when text holds word (lower-case) at `at`, in any letter case.
bool HasFolded(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[at + i]) != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// Where a secret's value that starts at `value` and runs to `end` really
// ends. A value the URL step already masked is "REDACTED" followed by what
// came after the URL's query (its fragment, or the punctuation after the
// URL); that rest is no part of the secret and stays.
size_t MaskedValueEnd(std::string_view text, size_t value, size_t end) {
  const size_t masked = value + kRedacted.size();
  if (masked >= end || text.substr(value, kRedacted.size()) != kRedacted) return end;
  switch (text[masked]) {
    case '#': case '.': case ',': case ':': case ')': case ']': case '}':
      return masked;
    default:
      return end;
  }
}

// The end of the run of characters from `at` on that pass `in`.
template <typename Pred>
size_t RunEnd(std::string_view text, size_t at, Pred in) {
  while (at < text.size() && in(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// The bytes a match of a rule can begin with, so that the scan skips the
// rest without calling the matcher.
class StartSet {
 public:
  StartSet(std::string_view chars, bool fold) {
    for (unsigned char c : chars) {
      set_[c] = true;
      if (fold && IsLetter(c)) set_[c ^ 0x20] = true;
    }
  }
  bool Has(unsigned char c) const { return set_[c]; }

 private:
  std::array<bool, 256> set_{};
};

std::string ReplaceAll(std::string_view text, const StartSet& starts,
                       Matcher matcher) {
  std::string out;
  bool changed = false;
  size_t copied = 0;
  for (size_t i = 0; i < text.size();) {
    if (i != 0 && !starts.Has(text[i])) {
      ++i;
      continue;
    }
    std::optional<Match> m = matcher(text, i);
    if (!m) {
      ++i;
      continue;
    }
    if (!changed) out.reserve(text.size());
    changed = true;
    out.append(text, copied, i - copied);
    out += m->replacement;
    i = copied = m->end;
  }
  if (!changed) return std::string(text);
  out.append(text, copied, std::string_view::npos);
  return out;
}

// ([?&;\s"]|^)(names)=([^&\s"';]+)
std::optional<Match> MatchParameter(std::string_view text, size_t at) {
  unsigned char c = text[at];
  size_t name_at;
  if (c == '?' || c == '&' || c == ';' || c == '"' || IsBlank(c)) {
    name_at = at + 1;
  } else if (at == 0) {
    name_at = 0;
  } else {
    return std::nullopt;
  }
  for (std::string_view name : FreeTextSecretNames()) {
    if (!HasFolded(text, name_at, name)) continue;
    size_t eq = name_at + name.size();
    if (eq >= text.size() || text[eq] != '=') continue;
    size_t end = RunEnd(text, eq + 1, [](unsigned char v) {
      return v != '&' && v != '"' && v != '\'' && v != ';' && !IsBlank(v);
    });
    if (end == eq + 1) continue;
    end = MaskedValueEnd(text, eq + 1, end);
    return Match{end, std::string(text.substr(at, eq + 1 - at)) +
                          std::string(kRedacted)};
  }
  return std::nullopt;
}

// \b(bearer|basic)\s+[A-Za-z0-9._~+/=-]{8,}
std::optional<Match> MatchBearer(std::string_view text, size_t at) {
  if (!WordStart(text, at)) return std::nullopt;
  for (std::string_view word : {std::string_view("bearer"), std::string_view("basic")}) {
    if (!HasFolded(text, at, word)) continue;
    size_t blanks_end = RunEnd(text, at + word.size(), IsBlank);
    if (blanks_end == at + word.size()) continue;
    size_t end = RunEnd(text, blanks_end, [](unsigned char v) {
      return IsLetter(v) || IsDigit(v) || v == '.' || v == '_' || v == '~' ||
             v == '+' || v == '/' || v == '=' || v == '-';
    });
    if (end - blanks_end < 8) continue;
    return Match{end, std::string(text.substr(at, word.size())) + " " +
                          std::string(kRedacted)};
  }
  return std::nullopt;
}

// An authorization value is a scheme word and its credential ("Token
// abc123", "Digest username=..."): when the masked run [value, end) is a
// scheme word, the credential after it belongs to the value as well, unless
// an earlier rule or pass has masked either already.
size_t CredentialEnd(std::string_view text, size_t value, size_t end) {
  if (text.substr(value, end - value) == kRedacted) return end;  // masked
  for (size_t i = value; i < end; ++i) {
    if (!IsLetter(static_cast<unsigned char>(text[i]))) return end;
  }
  size_t cred = RunEnd(text, end, IsBlank);
  if (cred == end) return end;
  size_t cred_end = RunEnd(text, cred, [](unsigned char v) {
    return v != '"' && v != ',' && !IsBlank(v);
  });
  if (cred_end == cred || text.substr(cred, cred_end - cred) == kRedacted) {
    return end;
  }
  return MaskedValueEnd(text, cred, cred_end);
}

constexpr std::array<std::string_view, 5> kHeaderNames = {
    "authorization", "x-api-key", "x-goog-api-key", "api-key", "xi-api-key"};

// \b(headers)(\s*[:=]\s*)("?)[^\s",]+
std::optional<Match> MatchHeader(std::string_view text, size_t at) {
  if (!WordStart(text, at)) return std::nullopt;
  for (std::string_view name : kHeaderNames) {
    if (!HasFolded(text, at, name)) continue;
    size_t sep = RunEnd(text, at + name.size(), IsBlank);
    if (sep >= text.size() || (text[sep] != ':' && text[sep] != '=')) continue;
    size_t value = RunEnd(text, sep + 1, IsBlank);
    if (value < text.size() && text[value] == '"') ++value;
    size_t end = RunEnd(text, value, [](unsigned char v) {
      return v != '"' && v != ',' && !IsBlank(v);
    });
    if (end == value) continue;
    end = MaskedValueEnd(text, value, end);
    if (name == "authorization") end = CredentialEnd(text, value, end);
    return Match{end, std::string(text.substr(at, value - at)) +
                          std::string(kRedacted)};
  }
  return std::nullopt;
}

// One published token form: its prefixes, its alphabet and the least number
// of characters after the prefix.
struct KeyShape {
  std::array<std::string_view, 5> prefixes;
  bool (*alphabet)(unsigned char);
  size_t min_rest;
};

bool KeyAlphabet(unsigned char c) {
  return IsLetter(c) || IsDigit(c) || c == '_' || c == '-';
}
bool AlnumAlphabet(unsigned char c) { return IsLetter(c) || IsDigit(c); }
bool SlackAlphabet(unsigned char c) {
  return IsLetter(c) || IsDigit(c) || c == '-';
}

const std::array<KeyShape, 5> kKeyShapes = {{
    {{"AIza"}, KeyAlphabet, 30},                                // Google API key
    {{"sk-"}, KeyAlphabet, 16},                                 // OpenAI-style key
    {{"hf_"}, AlnumAlphabet, 20},                               // Hugging Face
    {{"ghp_", "gho_", "ghu_", "ghs_", "ghr_"}, AlnumAlphabet, 20},  // GitHub
    {{"xoxa-", "xoxb-", "xoxp-", "xoxr-"}, SlackAlphabet, 10},  // Slack
}};

std::optional<Match> MatchKeyShape(std::string_view text, size_t at) {
  if (!WordStart(text, at)) return std::nullopt;
  std::string_view rest = text.substr(at);
  for (const KeyShape& shape : kKeyShapes) {
    for (std::string_view prefix : shape.prefixes) {
      if (prefix.empty() || !rest.starts_with(prefix)) continue;
      size_t start = at + prefix.size();
      size_t end = RunEnd(text, start, shape.alphabet);
      if (end - start >= shape.min_rest) return Match{end, std::string(kRedacted)};
    }
  }
  return std::nullopt;
}

bool IsSchemeChar(unsigned char c) {
  return IsLetter(c) || IsDigit(c) || c == '+' || c == '.' || c == '-';
}

bool EndsURL(unsigned char c) {
  return IsBlank(c) || c == '"' || c == '\'' || c == '<' || c == '>';
}

bool IsTrailingPunct(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == ')' ||
         c == ']' || c == '}';
}

}  // namespace

std::string ApplyURLRule(std::string_view text,
                         const std::function<std::string(std::string_view)>& fn) {
  std::string out;
  bool changed = false;
  size_t copied = 0;
  size_t from = 0;
  // A scheme cannot hold ":" or "/", so every match is found through the
  // "://" that follows its scheme, and matches are met in text order.
  for (size_t sep; (sep = text.find("://", from)) != std::string_view::npos;) {
    size_t start = sep;
    while (start > copied && IsSchemeChar(text[start - 1])) --start;
    while (start < sep && !IsLetter(text[start])) ++start;
    // Checked before the scan of the rest, so that failed candidates never
    // scan the same run twice.
    if (start == sep || sep + 3 == text.size() || EndsURL(text[sep + 3])) {
      from = sep + 1;
      continue;
    }
    size_t end = sep + 3;
    while (end < text.size() && !EndsURL(text[end])) ++end;
    size_t body_end = end;
    while (body_end > start && IsTrailingPunct(text[body_end - 1])) --body_end;
    out.append(text, copied, start - copied);
    out += fn(text.substr(start, body_end - start));
    out.append(text, body_end, end - body_end);
    changed = true;
    copied = from = end;
  }
  if (!changed) return std::string(text);
  out.append(text, copied, std::string_view::npos);
  return out;
}

std::string ApplyParameterRule(std::string_view text) {
  static const StartSet starts("?&;\"\t\n\f\r ", false);
  return ReplaceAll(text, starts, MatchParameter);
}

std::string ApplyBearerRule(std::string_view text) {
  static const StartSet starts("b", true);
  return ReplaceAll(text, starts, MatchBearer);
}

std::string ApplyHeaderRule(std::string_view text) {
  static const StartSet starts("ax", true);
  return ReplaceAll(text, starts, MatchHeader);
}

std::string ApplyKeyShapeRule(std::string_view text) {
  static const StartSet starts("Ashgx", false);
  return ReplaceAll(text, starts, MatchKeyShape);
}

std::string ApplyFreeTextRules(std::string_view text) {
  std::string out = ApplyParameterRule(text);
  out = ApplyBearerRule(out);
  out = ApplyHeaderRule(out);
  return ApplyKeyShapeRule(out);
}

}  // namespace lumbra::redact
