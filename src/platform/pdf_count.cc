#include "platform/pdf_count.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumbra::platform::internal {
namespace {

bool IsPdfSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' ||
         c == '\0';
}

bool IsPdfDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsPdfSpace(s[i])) ++i;
  return i;
}

// The unsigned integer at s[i] (after white space), moving i past it.
std::optional<int64_t> ReadCount(std::string_view s, size_t& i) {
  i = SkipSpace(s, i);
  if (i >= s.size() || !IsPdfDigit(s[i])) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size() && IsPdfDigit(s[i]); ++i) {
    if (v > (INT64_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

struct ObjRef {
  int64_t num = 0;
  int64_t gen = 0;
};

// The reference "n g R" at s[i].
std::optional<ObjRef> ReadRef(std::string_view s, size_t i) {
  const std::optional<int64_t> num = ReadCount(s, i);
  const std::optional<int64_t> gen = ReadCount(s, i);
  if (!num || !gen) return std::nullopt;
  i = SkipSpace(s, i);
  if (i >= s.size() || s[i] != 'R') return std::nullopt;
  return ObjRef{*num, *gen};
}

// Where the value of the key `name` (with its slash) starts in s, searching
// from the end when `last`; npos when the key is not there. A longer name
// that begins the same ("/PageLayout" for "/Page") does not count.
size_t FindKey(std::string_view s, std::string_view name, bool last) {
  size_t at = last ? s.rfind(name) : s.find(name);
  while (at != std::string_view::npos) {
    const size_t end = at + name.size();
    if (end < s.size()) {
      const char next = s[end];
      const bool name_char = !IsPdfSpace(next) && next != '/' && next != '<' &&
                             next != '[' && next != '(' && next != '>';
      if (!name_char) return end;
    }
    if (!last) {
      at = s.find(name, at + 1);
    } else if (at == 0) {
      break;
    } else {
      at = s.rfind(name, at - 1);
    }
  }
  return std::string_view::npos;
}

// The body of the last definition "num gen obj ... endobj" in pdf.
std::optional<std::string_view> FindObject(std::string_view pdf, ObjRef ref) {
  const std::string head =
      std::to_string(ref.num) + " " + std::to_string(ref.gen) + " obj";
  size_t at = pdf.rfind(head);
  while (at != std::string_view::npos) {
    // The number must start a token: "12 0 obj" is not "2 0 obj".
    if (at == 0 || !IsPdfDigit(pdf[at - 1])) {
      const size_t start = at + head.size();
      size_t end = pdf.find("endobj", start);
      if (end == std::string_view::npos) end = pdf.size();
      return pdf.substr(start, end - start);
    }
    if (at == 0) break;
    at = pdf.rfind(head, at - 1);
  }
  return std::nullopt;
}

std::optional<int64_t> CountOfPageTree(std::string_view pdf) {
  const size_t root_at = FindKey(pdf, "/Root", /*last=*/true);
  if (root_at == std::string_view::npos) return std::nullopt;
  const std::optional<ObjRef> root = ReadRef(pdf, root_at);
  if (!root) return std::nullopt;
  const std::optional<std::string_view> catalog = FindObject(pdf, *root);
  if (!catalog) return std::nullopt;
  const size_t pages_at = FindKey(*catalog, "/Pages", /*last=*/false);
  if (pages_at == std::string_view::npos) return std::nullopt;
  const std::optional<ObjRef> pages = ReadRef(*catalog, pages_at);
  if (!pages) return std::nullopt;
  const std::optional<std::string_view> tree = FindObject(pdf, *pages);
  if (!tree) return std::nullopt;
  size_t count_at = FindKey(*tree, "/Count", /*last=*/false);
  if (count_at == std::string_view::npos) return std::nullopt;
  return ReadCount(*tree, count_at);
}

// The /N of a linearization dictionary, which stands within the first
// kilobyte of a linearized file.
std::optional<int64_t> CountOfLinearization(std::string_view pdf) {
  const std::string_view head = pdf.substr(0, 1024);
  const size_t lin = head.find("/Linearized");
  if (lin == std::string_view::npos) return std::nullopt;
  const size_t dict_end = head.find(">>", lin);
  const std::string_view dict = head.substr(lin, dict_end == std::string_view::npos
                                                     ? std::string_view::npos
                                                     : dict_end - lin);
  size_t n_at = FindKey(dict, "/N", /*last=*/false);
  if (n_at == std::string_view::npos) return std::nullopt;
  return ReadCount(dict, n_at);
}

}  // namespace

int64_t PageCountFromStructure(std::string_view pdf) {
  if (std::optional<int64_t> n = CountOfPageTree(pdf)) return *n;
  if (std::optional<int64_t> n = CountOfLinearization(pdf)) return *n;
  return 0;
}

}  // namespace lumbra::platform::internal
