// Product prices: reading an amount out of a price text, normalising a price,
// showing it, and the finders that look for one in a page.
#ifndef LUMBRA_WEB_PRICE_H_
#define LUMBRA_WEB_PRICE_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "html/node.h"

namespace lumbra::web {

struct Price {
  std::string Amount;    // digits with at most one "." as decimal point
  std::string Currency;  // an upper-case code, a short symbol, or empty
  bool Edited = false;   // set by the user's correction

  // The price for display: the currency's symbol before the amount when the
  // code has one, else the currency text before it, or the amount, a blank
  // and the code; "" for an empty amount.
  std::string String() const;
};

struct Amount {
  std::string number;    // "" when no usable amount
  std::string currency;  // the currency text found beside it
};

// The amount and currency text in a price text ("1.234,56 €" gives "1234.56"
// and "€"); both empty when the amount is missing, not above 0 or above 1e12.
Amount PriceAmount(std::string_view text);

// True for exactly three ASCII letters.
bool IsCode(std::string_view text);

// The price normalised: its amount through PriceAmount, a code upper-cased,
// other currency text cut to 4 characters; nullopt when the amount is not
// usable.
std::optional<Price> CleanPrice(const std::optional<Price>& price);

// The page's meta properties by lower-case name (first value wins).
using Properties = std::map<std::string, std::string, std::less<>>;

// The first of the meta pairs product:price, og:price and price/pricecurrency
// whose amount is usable.
std::optional<Price> PricedFromProps(const Properties& props);

// The price of a JSON-LD object whose "@type" names Product, from its offers.
std::optional<Price> LdPrice(const nlohmann::ordered_json& object);

// The price of the page's one microdata Product; nullopt with none or
// several.
std::optional<Price> MicrodataPrice(const html::Node* root);

// The price in the product page layout of the Amazon shop, when the base
// address is one of its sites.
std::optional<Price> AmazonPrice(const html::Node* root, std::string_view base);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_PRICE_H_
