#include "web/decode.h"

#include <uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cctype>
#include <memory>
#include <vector>

#include "core/strings.h"
#include "core/utf8.h"
#include "web/tokens.h"

namespace lumbra::web {
namespace {

struct Label {
  std::string_view label;
  std::string_view encoding;
};

// The labels of the Encoding standard for the encodings pages use, with the
// decoder name each stands for.
constexpr Label kLabels[] = {
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"windows-1252", "windows-1252"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"gbk", "GBK"},
    {"gb2312", "GBK"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "GB18030"},
    {"big5", "Big5-HKSCS"},
    {"big5-hkscs", "Big5-HKSCS"},
    {"cn-big5", "Big5-HKSCS"},
    {"csbig5", "Big5-HKSCS"},
    {"x-x-big5", "Big5-HKSCS"},
    {"euc-jp", "EUC-JP"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"shift_jis", "windows-31j"},
    {"csshiftjis", "windows-31j"},
    {"ms932", "windows-31j"},
    {"ms_kanji", "windows-31j"},
    {"shift-jis", "windows-31j"},
    {"sjis", "windows-31j"},
    {"windows-31j", "windows-31j"},
    {"x-sjis", "windows-31j"},
    {"euc-kr", "windows-949"},
    {"cseuckr", "windows-949"},
    {"csksc56011987", "windows-949"},
    {"iso-ir-149", "windows-949"},
    {"korean", "windows-949"},
    {"ks_c_5601-1987", "windows-949"},
    {"ks_c_5601-1989", "windows-949"},
    {"ksc5601", "windows-949"},
    {"ksc_5601", "windows-949"},
    {"windows-949", "windows-949"},
    {"utf-16le", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
    {"unicodefffe", "UTF-16BE"},
    {"koi8-r", "KOI8-R"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"koi8-ru", "KOI8-U"},
    {"windows-874", "windows-874"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-1250", "windows-1250"},
    {"cp1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"cp1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"windows-1253", "windows-1253"},
    {"cp1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"cp1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"latin5", "windows-1254"},
    {"l5", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"cp1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"cp1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"cp1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"cp1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"latin9", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"macintosh", "macintosh"},
    {"mac", "macintosh"},
    {"csmacintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
};

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// The bytes decoded from the named encoding into UTF-8; false when no
// decoder opens.
bool Decode(std::string_view bytes, const std::string& encoding,
            std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(
      ucnv_open(encoding.c_str(), &status));
  if (U_FAILURE(status)) return false;
  std::u16string units(bytes.size() * 2 + 16, u'\0');
  status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv.get(), units.data(),
                            static_cast<int32_t>(units.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
  int32_t need = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(nullptr, 0, &need, units.data(), n, 0xFFFD, nullptr,
                     &status);
  out.assign(static_cast<size_t>(need), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), need, &need, units.data(), n, 0xFFFD, nullptr,
                     &status);
  return U_SUCCESS(status);
}

// The charset uchardet finds in the body, as a label; empty when none.
std::string Detect(std::string_view body) {
  uchardet_t ud = uchardet_new();
  if (ud == nullptr) return {};
  std::string found;
  if (uchardet_handle_data(ud, body.data(), body.size()) == 0) {
    uchardet_data_end(ud);
    found = uchardet_get_charset(ud);
  }
  uchardet_delete(ud);
  return found;
}

// The value of "charset=" in a content attribute, after the standard's
// algorithm for extracting a character encoding from a meta element.
std::string CharsetFromContent(std::string_view content) {
  std::string lower = core::ToLowerASCII(content);
  size_t at = 0;
  while (true) {
    size_t i = lower.find("charset", at);
    if (i == std::string::npos) return {};
    size_t j = i + 7;
    while (j < lower.size() && IsHTMLSpace(lower[j])) ++j;
    if (j >= lower.size() || lower[j] != '=') {
      at = i + 7;
      continue;
    }
    ++j;
    while (j < lower.size() && IsHTMLSpace(lower[j])) ++j;
    if (j >= lower.size()) return {};
    char q = content[j];
    if (q == '"' || q == '\'') {
      size_t close = content.find(q, j + 1);
      if (close == std::string_view::npos) return {};
      return std::string(content.substr(j + 1, close - j - 1));
    }
    size_t end = j;
    while (end < content.size() && !IsHTMLSpace(content[end]) && content[end] != ';') {
      ++end;
    }
    return std::string(content.substr(j, end - j));
  }
}

// Reads one attribute at pos in a tag; false at the tag's end.
bool ReadAttribute(std::string_view s, size_t& pos, std::string& name,
                   std::string& value) {
  name.clear();
  value.clear();
  while (pos < s.size() && (IsHTMLSpace(s[pos]) || s[pos] == '/')) ++pos;
  if (pos >= s.size() || s[pos] == '>') return false;
  while (pos < s.size() && !IsHTMLSpace(s[pos]) && s[pos] != '/' && s[pos] != '>' &&
         (s[pos] != '=' || name.empty())) {
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(s[pos])));
    ++pos;
  }
  while (pos < s.size() && IsHTMLSpace(s[pos])) ++pos;
  if (pos >= s.size() || s[pos] != '=') return true;
  ++pos;
  while (pos < s.size() && IsHTMLSpace(s[pos])) ++pos;
  if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
    char q = s[pos++];
    size_t close = s.find(q, pos);
    if (close == std::string_view::npos) close = s.size();
    value = std::string(s.substr(pos, close - pos));
    pos = close + 1;
    return true;
  }
  while (pos < s.size() && !IsHTMLSpace(s[pos]) && s[pos] != '>') value += s[pos++];
  return true;
}

}  // namespace

std::string EncodingForLabel(std::string_view label) {
  std::string key = core::ToLowerASCII(core::TrimASCII(label));
  if (key.empty()) return {};
  for (const Label& l : kLabels) {
    if (l.label == key) return std::string(l.encoding);
  }
  return {};
}

std::string PrescanCharset(std::string_view body) {
  std::string_view s = body.substr(0, 1024);
  size_t pos = 0;
  while (pos < s.size()) {
    size_t lt = s.find('<', pos);
    if (lt == std::string_view::npos) return {};
    if (s.substr(lt, 4) == "<!--") {
      size_t close = s.find("-->", lt + 4);
      if (close == std::string_view::npos) return {};
      pos = close + 3;
      continue;
    }
    std::string head = core::ToLowerASCII(s.substr(lt, 6));
    if (head.size() == 6 && head.starts_with("<meta") &&
        (IsHTMLSpace(head[5]) || head[5] == '/')) {
      pos = lt + 6;
      std::string name, value, charset, content;
      bool pragma = false;
      while (ReadAttribute(s, pos, name, value)) {
        if (name == "http-equiv") {
          pragma = core::EqualFoldASCII(value, "content-type");
        } else if (name == "content" && content.empty()) {
          content = value;
        } else if (name == "charset" && charset.empty()) {
          charset = value.empty() ? " " : value;
        }
      }
      if (charset.empty() && pragma) charset = CharsetFromContent(content);
      if (!core::TrimASCII(charset).empty()) return charset;
      continue;
    }
    pos = lt + 1;
  }
  return {};
}

ContentType MediaType(std::string_view header) {
  ContentType out;
  size_t semi = header.find(';');
  std::string_view type = core::TrimASCII(header.substr(0, semi));
  out.type = core::ToLowerASCII(type);
  bool valid = !type.empty() && type.find('/') != std::string_view::npos;
  std::string_view rest =
      semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
  while (valid && !rest.empty()) {
    size_t next = rest.find(';');
    std::string_view param = core::TrimASCII(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    if (param.empty()) continue;
    size_t eq = param.find('=');
    if (eq == std::string_view::npos) {
      valid = false;
      break;
    }
    if (!core::EqualFoldASCII(core::TrimASCII(param.substr(0, eq)), "charset")) {
      continue;
    }
    std::string_view v = core::TrimASCII(param.substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
      v = v.substr(1, v.size() - 2);
    }
    out.charset = std::string(v);
  }
  if (!valid) out.charset.clear();
  return out;
}

std::string DecodeHTML(std::string_view body, std::string_view charset) {
  std::string encoding;
  if (body.starts_with("\xEF\xBB\xBF")) {
    encoding = "UTF-8";
    body.remove_prefix(3);
  } else if (body.starts_with("\xFF\xFE")) {
    encoding = "UTF-16LE";
    body.remove_prefix(2);
  } else if (body.starts_with("\xFE\xFF")) {
    encoding = "UTF-16BE";
    body.remove_prefix(2);
  }
  if (encoding.empty()) encoding = EncodingForLabel(charset);
  if (encoding.empty()) {
    encoding = EncodingForLabel(PrescanCharset(body));
    // A page that calls itself UTF-16 in ASCII bytes is not UTF-16.
    if (encoding.starts_with("UTF-16")) encoding = "UTF-8";
  }
  if (encoding.empty()) encoding = EncodingForLabel(Detect(body));
  if (encoding.empty()) encoding = "windows-1252";
  // UTF-8 needs no converter: invalid bytes become U+FFFD.
  if (encoding == "UTF-8") return core::ToValidUTF8(body);
  std::string out;
  if (Decode(body, encoding, out)) return out;
  return std::string(body);
}

}  // namespace lumbra::web
