#include "vivarorer/settings/normalize.h"

#include <gtest/gtest.h>

namespace vivarorer::settings {
namespace {

TEST(NormalizeTest, AcceptedValues) {
  struct Case {
    const char* key;
    const char* value;
    const char* want;
  };
  const Case kCases[] = {
      {"models.backup", " YES ", "on"},
      {"models.backup", "False", "off"},
      {"models.backup", "", "off"},
      {"models.backup", "1", "on"},
      {"models.root", "/Users/a/../b/Models/", "/Users/b/Models"},
      {"models.root", "  ", ""},
      {"models.root", "//a//b/./c", "/a/b/c"},
      {"network.proxy", "socks5h://proxy.local:1080", "socks5h://proxy.local:1080"},
      {"network.proxy", "HTTP://Proxy.Example:8080", "HTTP://Proxy.Example:8080"},
      {"network.proxy", " direct ", "direct"},
      {"network.proxy", "", ""},
      {"network.proxy", "http://user:secret@[::1]:3128/", "http://user:secret@[::1]:3128/"},
      {"general.language", "en", "en"},
      {"general.language", "zh-Hans", "zh-Hans"},
      {"general.language", " pt-BR ", "pt-BR"},
      {"general.language", "", ""},
      {"network.hfEndpoints", "", "auto"},
      {"network.hfEndpoints", " auto ", "auto"},
      {"network.hfEndpoints", "mirror", "mirror"},
      {"network.hfEndpoints", "official", "official"},
      {"network.hfEndpoints", "https://a.example/hub//   http://b.example",
       "https://a.example/hub http://b.example"},
  };
  for (const auto& c : kCases) {
    auto got = Normalize(c.key, c.value);
    ASSERT_TRUE(got.has_value()) << c.key << " " << c.value << ": "
                                 << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.key << " " << c.value;
  }
}

TEST(NormalizeTest, RefusedValues) {
  struct Case {
    const char* key;
    const char* value;
    const char* message;
  };
  const Case kCases[] = {
      {"models.backup", "2", "models.backup \"2\": want \"on\" or \"off\""},
      {"models.root", "~/Models", "model folder \"~/Models\": not an absolute path"},
      {"network.proxy", "proxy.local:8080",
       "proxy \"proxy.local:8080\": want \"\", \"direct\" or an http://, https:// "
       "or socks5:// URL"},
      {"network.proxy", "ftp://files.example", nullptr},
      {"network.proxy", "http://", nullptr},
      {"network.proxy", "http://host:port", nullptr},
      {"network.proxy", "Direct", nullptr},
      {"general.language", "english", "language \"english\": not a BCP-47 tag"},
      {"general.language", "zh_CN", nullptr},
      {"general.language", "x-private", nullptr},
      {"general.language", "de-", nullptr},
      {"network.hfEndpoints", "Auto", "endpoint \"Auto\": not an http(s) URL"},
      {"network.hfEndpoints", "https://ok.example ftp://bad.example",
       "endpoint \"ftp://bad.example\": not an http(s) URL"},
      {"models.other", "x", "\"models.other\": not a shared setting"},
  };
  for (const auto& c : kCases) {
    auto got = Normalize(c.key, c.value);
    ASSERT_FALSE(got.has_value()) << c.key << " " << c.value << " gave " << *got;
    if (c.message != nullptr) {
      EXPECT_EQ(got.error().Message(), c.message);
    }
  }
}

TEST(NormalizeTest, UnknownKeyWrapsErrNotShared) {
  auto got = Normalize("general.theme", "dark");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(lumbra::core::Is(got.error(), ErrNotShared));
  // Keys are matched exactly, letter case included.
  EXPECT_TRUE(lumbra::core::Is(Normalize("Network.Proxy", "").error(), ErrNotShared));
}

}  // namespace
}  // namespace vivarorer::settings
