#include "web/price.h"

#include <charconv>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "html/tree.h"
#include "urls/urls.h"

namespace lumbra::web {
namespace {

using Json = nlohmann::ordered_json;

struct Symbol {
  std::string_view code;
  std::string_view symbol;
};
constexpr Symbol kSymbols[] = {
    {"CNY", "¥"},   {"RMB", "¥"},   {"USD", "$"},   {"EUR", "€"},
    {"GBP", "£"},   {"JPY", "JP¥"}, {"HKD", "HK$"}, {"TWD", "NT$"},
    {"KRW", "₩"},   {"AUD", "A$"},  {"CAD", "CA$"}, {"SGD", "S$"},
    {"INR", "₹"},   {"RUB", "₽"},   {"CHF", "CHF "},
};

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void EraseAll(std::string& s, char c) { std::erase(s, c); }

// The separators of a number read as thousands or decimal marks.
std::string NormaliseSeparators(std::string n) {
  size_t last_dot = n.rfind('.');
  size_t last_comma = n.rfind(',');
  if (last_dot == std::string::npos) {
    size_t commas = std::count(n.begin(), n.end(), ',');
    if (commas == 1 && n.size() - last_comma - 1 <= 2) {
      n[last_comma] = '.';
    } else {
      EraseAll(n, ',');
    }
  } else if (last_comma != std::string::npos) {
    if (last_dot < last_comma) {
      EraseAll(n, '.');
      n[n.find(',')] = '.';
      EraseAll(n, ',');
    } else {
      EraseAll(n, ',');
    }
  }
  return n;
}

// A JSON value as an amount text: a string as written, a number in its
// shortest decimal form without exponent.
std::string LdString(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return core::FormatFloat(v.get<double>(), 'f', -1);
  return {};
}

bool LdIsProduct(const Json& type) {
  auto is = [](const Json& t) {
    if (!t.is_string()) return false;
    const std::string& s = t.get_ref<const std::string&>();
    return core::EqualFoldASCII(s, "Product") || s.ends_with("/Product");
  };
  if (is(type)) return true;
  if (type.is_array()) {
    for (const Json& t : type) {
      if (is(t)) return true;
    }
  }
  return false;
}

// The walk of offers, with an explicit stack: first price found in order.
std::optional<Price> OfferPrice(const Json& offers) {
  std::vector<const Json*> stack{&offers};
  while (!stack.empty()) {
    const Json* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      for (auto it = v->rbegin(); it != v->rend(); ++it) stack.push_back(&*it);
      continue;
    }
    if (!v->is_object()) continue;
    std::string currency;
    if (auto c = v->find("priceCurrency"); c != v->end() && c->is_string()) {
      currency = c->get<std::string>();
    }
    for (const char* key : {"price", "lowPrice"}) {
      auto p = v->find(key);
      if (p == v->end()) continue;
      if (auto price = CleanPrice(Price{LdString(*p), currency})) return price;
    }
    // priceSpecification before the nested offers.
    if (auto o = v->find("offers"); o != v->end()) stack.push_back(&*o);
    if (auto s = v->find("priceSpecification"); s != v->end()) {
      stack.push_back(&*s);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string Price::String() const {
  if (Amount.empty()) return {};
  std::string c(core::TrimSpace(Currency));
  std::string upper = ToUpperASCII(c);
  for (const Symbol& s : kSymbols) {
    if (s.code == upper) return std::string(s.symbol) + Amount;
  }
  if (c.empty()) return Amount;
  if (!IsCode(c)) return c + Amount;
  return Amount + " " + upper;
}

bool IsCode(std::string_view text) {
  if (text.size() != 3) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

Amount PriceAmount(std::string_view text) {
  text = core::TrimSpace(text);
  std::string number, currency;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t r = core::DecodeRune(text.substr(i), &len);
    std::string_view ch = text.substr(i, len);
    i += len;
    if ((r >= '0' && r <= '9') || r == ',' || r == '.') {
      number += static_cast<char>(r);
    } else if (r == ' ' || r == 0xA0 || r == '\'' || core::IsSpaceRune(r)) {
      continue;
    } else if ((number.empty() || currency.empty()) && currency.size() < 8) {
      currency.append(ch);
    }
  }
  number = NormaliseSeparators(std::move(number));
  if (number.empty() || std::count(number.begin(), number.end(), '.') > 1) {
    return {};
  }
  double v = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size() || !(v > 0) ||
      v > 1e12) {
    return {};
  }
  return {number, std::string(core::TrimSpace(currency))};
}

std::optional<Price> CleanPrice(const std::optional<Price>& price) {
  if (!price) return std::nullopt;
  Amount a = PriceAmount(price->Amount);
  if (a.number.empty()) return std::nullopt;
  Price out;
  out.Amount = a.number;
  out.Edited = price->Edited;
  std::string c(core::TrimSpace(price->Currency));
  if (c.empty()) c = a.currency;
  if (IsCode(c)) {
    out.Currency = ToUpperASCII(c);
  } else {
    out.Currency = std::string(core::RunePrefix(c, 4));
  }
  return out;
}

std::optional<Price> PricedFromProps(const Properties& props) {
  static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
      {"product:price:amount", "product:price:currency"},
      {"og:price:amount", "og:price:currency"},
      {"price", "pricecurrency"},
  };
  for (const auto& [amount_key, currency_key] : kPairs) {
    auto a = props.find(amount_key);
    if (a == props.end() || a->second.empty()) continue;
    std::string currency;
    if (auto c = props.find(currency_key); c != props.end()) currency = c->second;
    if (auto p = CleanPrice(Price{a->second, currency})) return p;
  }
  return std::nullopt;
}

std::optional<Price> LdPrice(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto type = object.find("@type");
  if (type == object.end() || !LdIsProduct(*type)) return std::nullopt;
  auto offers = object.find("offers");
  if (offers == object.end()) return std::nullopt;
  return OfferPrice(*offers);
}

std::optional<Price> MicrodataPrice(const html::Node* root) {
  struct Record {
    std::string amount, currency;
  };
  std::vector<const html::Node*> order;
  std::map<const html::Node*, Record> products;
  html::Walk(root, [&](const html::Node* n) {
    std::string prop = core::ToLowerASCII(html::Attr(n, "itemprop"));
    if (prop != "price" && prop != "pricecurrency") return true;
    const html::Node* product = n->parent;
    while (product != nullptr &&
           (!product->IsElement() ||
            core::ToLowerASCII(html::Attr(product, "itemtype"))
                    .find("schema.org/product") == std::string::npos)) {
      product = product->parent;
    }
    if (product == nullptr) return true;
    auto [it, added] = products.try_emplace(product);
    if (added) order.push_back(product);
    std::string value(html::Attr(n, "content"));
    if (value.empty()) value = html::TextOf(n);
    value = std::string(core::TrimSpace(value));
    std::string& slot = prop == "price" ? it->second.amount : it->second.currency;
    if (slot.empty()) slot = value;
    return true;
  });
  if (order.size() != 1) return std::nullopt;
  const Record& r = products[order[0]];
  return CleanPrice(Price{r.amount, r.currency});
}

std::optional<Price> AmazonPrice(const html::Node* root, std::string_view base) {
  if (base.empty()) return std::nullopt;
  auto u = urls::ParseURL(base);
  if (!u) return std::nullopt;
  std::string host = core::ToLowerASCII(urls::Hostname(*u));
  if (host.find("amazon.") == std::string::npos) return std::nullopt;
  std::string text;
  html::Walk(root, [&](const html::Node* n) {
    if (!text.empty()) return false;
    if (!html::HasClass(n, "a-offscreen")) return true;
    for (const html::Node* a = n; a != nullptr; a = a->parent) {
      if (!a->IsElement()) continue;
      if (html::Attr(a, "id").starts_with("corePrice") ||
          html::Attr(a, "class").find("priceToPay") != std::string_view::npos) {
        text = html::TextOf(n);
        break;
      }
    }
    return true;
  });
  Amount a = PriceAmount(text);
  if (a.number.empty()) return std::nullopt;
  return Price{a.number, a.currency};
}

}  // namespace lumbra::web
