#include "redact/redact.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "redact/rules.h"

namespace lumbra::redact {
namespace {

struct Case {
  std::string name;
  std::string in;
  std::string want;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

const std::vector<Case>& TextCases() {
  static const std::vector<Case> cases = {
      {"empty", "", ""},
      {"nothing secret", "ingest finished: 12 items in 3.2 s (code 0)",
       "ingest finished: 12 items in 3.2 s (code 0)"},
      // URLs
      {"password in url before full stop",
       "fetching https://bob:hunter2@example.com/feed.",
       "fetching https://bob:REDACTED@example.com/feed."},
      {"url in brackets", "(see https://u:abc123@example.com/a)",
       "(see https://u:REDACTED@example.com/a)"},
      {"several trailing characters", "at [http://u:pw@example.com/x?q=1]).",
       "at [http://u:REDACTED@example.com/x?q=1])."},
      {"secret query value in a url", "get https://example.com/a?token=abc123&b=2 ok",
       "get https://example.com/a?token=REDACTED&b=2 ok"},
      {"odd escapes without secrets stay byte for byte",
       "GET https://Example.com/a%2fb%7e?q=%e4%b8%ad&page=2 ok",
       "GET https://Example.com/a%2fb%7e?q=%e4%b8%ad&page=2 ok"},
      {"user and password", "clone https://alice:s3cr3t@git.example.com/r.git",
       "clone https://alice:REDACTED@git.example.com/r.git"},
      {"user name alone", "clone https://deploykey@git.example.com/r.git",
       "clone https://REDACTED@git.example.com/r.git"},
      {"code and pin inside a url",
       "callback https://app.example/cb?code=abc123&state=xyz&PIN=0000",
       "callback https://app.example/cb?code=REDACTED&state=xyz&PIN=REDACTED"},
      {"url inside quotes", "\"proxy\": \"http://user:pw@proxy.local:8080\"",
       "\"proxy\": \"http://user:REDACTED@proxy.local:8080\""},
      {"two urls", "a http://u:p@h/ b https://h/?apikey=1&x=2",
       "a http://u:REDACTED@h/ b https://h/?apikey=REDACTED&x=2"},
      {"bad percent escape still masked by the other rules",
       "GET https://example.com/%zz?token=abc failed",
       "GET https://example.com/%zz?token=REDACTED failed"},
      {"password of a url with a bad port", "dial https://bob:pw@example.com:http/x",
       "dial https://bob:REDACTED@example.com:http/x"},
      {"short names in the query of an unparsable url",
       "GET https://example.com/%zz?key=abc&code=xyz&q=1#f done",
       "GET https://example.com/%zz?key=REDACTED&code=REDACTED&q=1#f done"},
      // What follows a masked query value is no part of it.
      {"secret query value last before a full stop", "fetch https://h/?token=abc.",
       "fetch https://h/?token=REDACTED."},
      {"secret query value last inside brackets",
       "(see https://h/?authorization=abc), next",
       "(see https://h/?authorization=REDACTED), next"},
      {"header-named query value before a colon", "at https://h/?api-key=abc: done",
       "at https://h/?api-key=REDACTED: done"},
      {"fragment after a secret query value", "open https://h/p?token=abc#part",
       "open https://h/p?token=REDACTED#part"},
      // Parameters in free text
      {"short names stay in free text", "code=abc123 pin=0000 auth=yes key=value",
       "code=abc123 pin=0000 auth=yes key=value"},
      {"token after each delimiter",
       "token=a1 x token=b2 ?token=c3 &token=d4 ;token=e5 \"token=f6\"",
       "token=REDACTED x token=REDACTED ?token=REDACTED &token=REDACTED "
       ";token=REDACTED \"token=REDACTED\""},
      {"token glued to a word stays", "mytoken=abc x-token=abc",
       "mytoken=abc x-token=abc"},
      {"capitalised password", "login Password=Hunter2! done",
       "login Password=REDACTED done"},
      {"value ends at quote or semicolon", "secret=a'b; client_secret=c\"d",
       "secret=REDACTED'b; client_secret=REDACTED\"d"},
      // Credentials and headers
      {"bearer of seven stays", "Bearer abcdefg", "Bearer abcdefg"},
      {"bearer of eight", "bearer abcdefgh", "bearer REDACTED"},
      {"basic", "Basic dXNlcjpwYXNzd29yZA==", "Basic REDACTED"},
      {"bearer inside a word stays", "xbearer abcdefghijk", "xbearer abcdefghijk"},
      {"authorization with bearer",
       "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig",
       "Authorization: REDACTED REDACTED"},
      // The credential after any scheme word is part of the value.
      {"authorization with another scheme", "Authorization: Token abc123 next",
       "Authorization: REDACTED next"},
      {"authorization with a plain credential", "authorization: Basic user:pass",
       "authorization: REDACTED"},
      {"authorization with one word", "authorization: abc123, x",
       "authorization: REDACTED, x"},
      {"api key header in capitals", "X-API-KEY: abcdef123456",
       "X-API-KEY: REDACTED"},
      {"header with equals and quote", "xi-api-key = \"abc,def\"",
       "xi-api-key = \"REDACTED,def\""},
      {"google header", "x-goog-api-key:abc x", "x-goog-api-key:REDACTED x"},
      {"header name without value stays", "authorization missing",
       "authorization missing"},
      // Token shapes
      {"google api key", "key AIza" + Repeat('b', 35) + " here", "key REDACTED here"},
      {"openai-style key", "sk-proj-" + Repeat('A', 20) + ".", "REDACTED."},
      {"hugging face token", "hf_" + Repeat('x', 34), "REDACTED"},
      {"github token", "use ghp_" + Repeat('9', 36) + " now", "use REDACTED now"},
      {"slack token", "xoxb-1234567890-abcdefghij", "REDACTED"},
      {"token shape inside a word stays", "mysk-" + Repeat('a', 20) + " _hf_" +
       Repeat('x', 30), "mysk-" + Repeat('a', 20) + " _hf_" + Repeat('x', 30)},
      {"token shape too short stays", "sk-short hf_" + Repeat('x', 19),
       "sk-short hf_" + Repeat('x', 19)},
  };
  return cases;
}

TEST(TextTest, MasksSecretsAndKeepsTheRest) {
  for (const Case& c : TextCases()) {
    EXPECT_EQ(Text(c.in), c.want) << c.name;
  }
}

TEST(TextTest, MaskingTwiceChangesNothingMore) {
  for (const Case& c : TextCases()) {
    std::string once = Text(c.in);
    EXPECT_EQ(Text(once), once) << c.name;
  }
}

TEST(URLTest, MasksOneURL) {
  const std::vector<Case> cases = {
      {"nothing to mask stays byte for byte", "HTTP://Example.COM/%7Ea?b=%zz#x%20",
       "HTTP://Example.COM/%7Ea?b=%zz#x%20"},
      {"rewritten url has a lower-case scheme", "HTTP://u:p@Example.COM/%7ea",
       "http://u:REDACTED@Example.COM/%7ea"},
      {"rewritten path is escaped anew", "https://u:p@h.example/caf\xc3\xa9",
       "https://u:REDACTED@h.example/caf%C3%A9"},
      {"user name keeps its escapes", "https://a%40b:p@h/", "https://a%40b:REDACTED@h/"},
      {"empty user information", "https://@h/", "https://REDACTED@h/"},
      {"ipv6 host with port", "http://u:p@[::1]:8080/x", "http://u:REDACTED@[::1]:8080/x"},
      {"escaped secret name", "https://h/?api%5Fkey=1&x=2",
       "https://h/?api%5Fkey=REDACTED&x=2"},
      {"all 24 names count in a url", "https://h/?key=1&auth=2&x-amz-signature=3",
       "https://h/?key=REDACTED&auth=REDACTED&x-amz-signature=REDACTED"},
      {"plus in a name decodes to a blank", "https://h/?client+secret=1",
       "https://h/?client+secret=1"},
      {"name without equals stays", "https://h/?token&x=1", "https://h/?token&x=1"},
      {"bad escape in a name is taken as written", "https://h/?tok%zzen=1&token=2",
       "https://h/?tok%zzen=1&token=REDACTED"},
      {"only the first equals separates", "https://h/?sig=a=b", "https://h/?sig=REDACTED"},
      {"fragment is kept", "https://h/p?token=1#frag%20x",
       "https://h/p?token=REDACTED#frag%20x"},
      {"opaque url", "mailto:me@example.com?token=abc",
       "mailto:me@example.com?token=REDACTED"},
      {"relative reference goes through the text rules", "/cb?token=abc",
       "/cb?token=REDACTED"},
      {"unparsable url", "https://example.com/%zz?password=abc",
       "https://example.com/%zz?password=REDACTED"},
      {"control byte makes it unparsable", "https://u:p@h/\x01",
       "https://u:REDACTED@h/\x01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(URL(c.in), c.want) << c.name;
  }
}

// A long text without a single "://" must not take quadratic time in the URL
// rule's scheme scan, nor may a long run of candidates in the other rules.
TEST(TextTest, LongTextsPassInOneScan) {
  std::string letters(1 << 20, 'a');
  EXPECT_EQ(Text(letters), letters);
  std::string schemes;
  for (int i = 0; i < 50000; ++i) schemes += "ab:// token= Bearer ";
  EXPECT_EQ(Text(schemes), schemes);
}

TEST(TextTest, SafeOnManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        for (const Case& c : TextCases()) {
          if (Text(c.in) != c.want) ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace lumbra::redact
