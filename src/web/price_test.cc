#include "web/price.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "html/parse.h"

namespace lumbra::web {
namespace {

TEST(PriceAmountTest, ReadsNumbersAndCurrency) {
  struct Case {
    const char* text;
    const char* number;
    const char* currency;
  };
  const Case kCases[] = {
      {"1.234,56 €", "1234.56", "€"},  {"1,234.56", "1234.56", ""},
      {"12,5", "12.5", ""},            {"1,234", "1234", ""},
      {"1.234", "1.234", ""},          {"1'299.00 CHF", "1299.00", "C"},
      {"CHF 1'299.00", "1299.00", "CHF"}, {"2e12", "212", "e"},
      {"US$\u00A012.00", "12.00", "US$"}, {"0", "", ""},
      {"0.00", "", ""},                {"", "", ""},
      {"3000000000000", "", ""},       {"1.2.3", "", ""},
      {"1000000000000", "1000000000000", ""},
  };
  for (const Case& c : kCases) {
    Amount a = PriceAmount(c.text);
    EXPECT_EQ(a.number, c.number) << c.text;
    EXPECT_EQ(a.currency, c.currency) << c.text;
  }
}

TEST(PriceTest, CleansAndShows) {
  struct Case {
    const char* amount;
    const char* currency;
    const char* currency_want;
    const char* shown;
  };
  const Case kCases[] = {
      {"12", "usd", "USD", "$12"},     {"12", "sek", "SEK", "12 SEK"},
      {"12", "US$", "US$", "US$12"},   {"12", "ABCDE$", "ABCD", "ABCD12"},
      {"12", "CHF", "CHF", "CHF 12"},  {"¥ 99", "", "¥", "¥99"},
      {"9.5", "", "", "9.5"},
  };
  for (const Case& c : kCases) {
    auto p = CleanPrice(Price{c.amount, c.currency, true});
    ASSERT_TRUE(p.has_value()) << c.amount << c.currency;
    EXPECT_EQ(p->Currency, c.currency_want) << c.currency;
    EXPECT_EQ(p->String(), c.shown) << c.currency;
    EXPECT_TRUE(p->Edited);
  }
  EXPECT_FALSE(CleanPrice(Price{"free", "USD"}).has_value());
  EXPECT_FALSE(CleanPrice(std::nullopt).has_value());
  EXPECT_EQ(Price{}.String(), "");
}

TEST(PriceFindersTest, MetaPairsInOrder) {
  Properties props{{"og:price:amount", "abc"}, {"price", "9"}, {"pricecurrency", "eur"}};
  auto p = PricedFromProps(props);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Amount, "9");
  EXPECT_EQ(p->Currency, "EUR");
}

TEST(PriceFindersTest, JSONLDOffers) {
  struct Case {
    const char* name;
    const char* json;
    const char* amount;  // "" for none
    const char* currency;
  };
  const Case kCases[] = {
      {"aggregate offer low price",
       R"({"@type":"Product","offers":{"@type":"AggregateOffer","lowPrice":9.99,"priceCurrency":"EUR"}})",
       "9.99", "EUR"},
      {"whole number", R"({"@type":"Product","offers":{"price":10}})", "10", ""},
      {"second offer of an array",
       R"({"@type":["Thing","http://schema.org/Product"],"offers":[{"price":"n/a"},{"price":"5","priceCurrency":"usd"}]})",
       "5", "USD"},
      {"price in its own block of the offer",
       R"({"@type":"product","offers":{"priceSpecification":{"price":"7.5","priceCurrency":"GBP"}}})",
       "7.5", "GBP"},
      {"currency not a string", R"({"@type":"Product","offers":{"price":"€3","priceCurrency":1}})",
       "3", "€"},
      {"not a product", R"({"@type":"Offer","offers":{"price":3}})", "", ""},
      {"small number without exponent", R"({"@type":"Product","offers":{"price":0.0001}})",
       "0.0001", ""},
  };
  for (const Case& c : kCases) {
    auto p = LdPrice(nlohmann::ordered_json::parse(c.json));
    EXPECT_EQ(p ? p->Amount : "", c.amount) << c.name;
    EXPECT_EQ(p ? p->Currency : "", c.currency) << c.name;
  }
}

TEST(PriceFindersTest, MicrodataAndShopLayout) {
  struct Case {
    const char* name;
    const char* html;
    const char* page;
    const char* amount;
  };
  const Case kCases[] = {
      {"one product",
       "<div itemscope itemtype='https://schema.org/Product'><span itemprop=price "
       "content=''> 19,90 </span><meta itemprop=priceCurrency content=EUR></div>",
       "https://shop/", "19.90"},
      {"two products give none",
       "<div itemtype='http://schema.org/Product'><b itemprop=price>1</b></div>"
       "<div itemtype='http://schema.org/Product'><b itemprop=price>2</b></div>",
       "https://shop/", ""},
      {"price outside a product",
       "<b itemprop=price>1</b>", "https://shop/", ""},
      {"amazon core price",
       "<div id=corePrice_feature_div><span class='a-price'><span class='a-offscreen'>"
       "$1,299.00</span></span></div>",
       "https://www.amazon.co.uk/dp/1", "1299.00"},
      {"amazon offscreen outside the price block",
       "<span class=a-offscreen>$5</span>", "https://www.amazon.com/dp/1", ""},
      {"not an amazon host",
       "<div class=priceToPay><span class=a-offscreen>$5</span></div>",
       "https://amazonia.example/", ""},
  };
  for (const Case& c : kCases) {
    auto doc = html::Parse(c.html);
    ASSERT_TRUE(doc.has_value());
    auto p = MicrodataPrice(doc->Root());
    if (!p) p = AmazonPrice(doc->Root(), c.page);
    EXPECT_EQ(p ? p->Amount : "", c.amount) << c.name;
  }
}

}  // namespace
}  // namespace lumbra::web
