#include "folderlock/password.h"

#include <gtest/gtest.h>

#include <string>

#include "core/format.h"
#include "folderlock/scrypt.h"

namespace lumbra::folderlock {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += core::Sprintf("%02x", c);
  return out;
}

// Standard base64 without padding, for building stored forms by hand.
std::string b64(std::string_view in) {
  static constexpr char kA[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) out.push_back(kA[(acc >> (bits -= 6)) & 63]);
  }
  if (bits > 0) out.push_back(kA[(acc << (6 - bits)) & 63]);
  return out;
}

TEST(CheckNewTest, RefusesShortPasswordsAndTellingHints) {
  struct Case {
    const char* name;
    std::string password;
    std::string hint;
    const core::Error* want;  // nullptr: accepted
  };
  const Case kCases[] = {
      {"three letters", "abc", "", &ErrPasswordTooShort},
      {"four letters", "abcd", "", nullptr},
      {"three Chinese characters", "\u5bc6\u7801\u9501", "",
       &ErrPasswordTooShort},
      {"four Chinese characters", "\u5bc6\u7801\u9501\u5b9a", "", nullptr},
      {"hint of 200", "secret", std::string(200, 'h'), nullptr},
      {"hint of 201", "secret", std::string(201, 'h'), &ErrHintTooLong},
      {"hint of 200 Chinese characters", "secret",
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\u63d0";
         return s;
       }(),
       nullptr},
      {"hint holds it in other case", "Tulip", "my TULIPS",
       &ErrHintHasPassword},
      {"hint holds it in other case beyond ASCII", "\u00c4pfel",
       "\u00e4PFEL pie", &ErrHintHasPassword},
      {"hint near it", "tulip", "tul ip", nullptr},
      {"too short wins over the hint", "ab", "ab", &ErrPasswordTooShort},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = CheckNew(c.password, c.hint);
    if (c.want == nullptr) {
      EXPECT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(core::Is(r.error(), *c.want)) << r.error().Message();
    }
  }
}

TEST(HashTest, SaltedHashesOfOnePasswordDifferAndBothVerify) {
  const std::string password = "\u5bc6\u7801\u9501\u5b9a";
  auto a = Hash(password);
  auto b = Hash(password);
  ASSERT_TRUE(a && b);
  for (const std::string* h : {&*a, &*b}) {
    EXPECT_EQ(h->size(), 80u) << *h;
    EXPECT_TRUE(h->starts_with("scrypt$15$8$1$")) << *h;
    EXPECT_EQ(h->find(password), std::string::npos);
    auto ok = Verify(*h, password);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(*ok);
    auto wrong = Verify(*h, "\u5bc6\u7801\u9501");
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(*wrong);
  }
  EXPECT_NE(*a, *b);
}

TEST(HashTest, AFailingRandomSourceFailsTheHash) {
  auto r = HashFrom("hunter22", [](std::span<uint8_t>) { return false; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "folderlock: no random salt");
}

// The salt is exactly what the random source gave.
TEST(HashTest, TheSaltIsTheRandomBytes) {
  auto r = HashFrom("hunter22", [](std::span<uint8_t> out) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i);
    return true;
  });
  ASSERT_TRUE(r);
  std::string salt;
  for (int i = 0; i < 16; ++i) salt.push_back(char(i));
  EXPECT_TRUE(r->starts_with("scrypt$15$8$1$" + b64(salt) + "$")) << *r;
}

// The test vectors of RFC 7914, section 12 (the last, with 1 GiB, left out).
struct Vector {
  const char* password;
  const char* salt;
  int log2_n, r, p;
  const char* key;
};
const Vector kVectors[] = {
    {"", "", 4, 1, 1,
     "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
     "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
    {"password", "NaCl", 10, 8, 16,
     "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
     "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
    {"pleaseletmein", "SodiumChloride", 14, 8, 1,
     "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
     "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"},
};

TEST(ScryptTest, FollowsTheRfcVectorsBothWays) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.password);
    auto ssl = Scrypt(v.password, v.salt, v.log2_n, v.r, v.p, 64);
    ASSERT_TRUE(ssl);
    EXPECT_EQ(hex(*ssl), v.key);
    auto own = internal::Romix(v.password, v.salt, v.log2_n, v.r, v.p, 64);
    ASSERT_TRUE(own);
    EXPECT_EQ(hex(*own), v.key);
  }
}

// OpenSSL refuses r = 1 with N from 2^16 (RFC 7914's advice); such hashes,
// made elsewhere, must still verify, and the written-out derivation that
// serves them agrees with OpenSSL just below the line.
TEST(ScryptTest, SetsOpenSSLRefusesStillDerive) {
  auto ssl = Scrypt("pw", "saltsalt", 15, 1, 1, 32);
  auto own = internal::Romix("pw", "saltsalt", 15, 1, 1, 32);
  ASSERT_TRUE(ssl && own);
  EXPECT_EQ(*ssl, *own);

  auto key = internal::Romix("pw", "saltsalt", 16, 1, 1, 32);
  ASSERT_TRUE(key);
  auto via = Scrypt("pw", "saltsalt", 16, 1, 1, 32);
  ASSERT_TRUE(via);
  EXPECT_EQ(*via, *key);
  std::string stored = "scrypt$16$1$1$" + b64("saltsalt") + "$" + b64(*key);
  auto ok = Verify(stored, "pw");
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_TRUE(*ok);
}

TEST(VerifyTest, AcceptsHashesWithOtherParametersWithinTheBounds) {
  const auto& v = kVectors[2];
  std::string key;
  for (size_t i = 0; i < 64; ++i) {
    key.push_back(char(std::stoi(std::string(v.key + 2 * i, 2), nullptr, 16)));
  }
  std::string stored = "scrypt$14$8$1$" + b64(v.salt) + "$" + b64(key);
  auto ok = Verify(stored, v.password);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_TRUE(*ok);
  auto wrong = Verify(stored, "pleaseletmeout");
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(*wrong);

  // The largest sets the bounds allow: 256 MiB, and p = 4 with r = 32.
  for (auto [log2_n, r, p] : {std::tuple{20, 2, 1}, std::tuple{4, 32, 4}}) {
    auto k = Scrypt("pw", "saltsalt", log2_n, r, p, 16);
    ASSERT_TRUE(k) << log2_n << " " << r;
    std::string s = core::Sprintf("scrypt$%d$%d$%d$%s$%s", log2_n, r, p,
                                  b64("saltsalt"), b64(*k));
    auto m = Verify(s, "pw");
    ASSERT_TRUE(m) << s;
    EXPECT_TRUE(*m) << s;
  }
}

TEST(VerifyTest, RefusesMalformedHashes) {
  const std::string salt = b64("0123456789abcdef");
  const std::string key = b64(std::string(32, 'k'));
  const std::string rest = "$" + salt + "$" + key;
  struct Case {
    const char* name;
    std::string stored;
  };
  const Case kCases[] = {
      {"empty", ""},
      {"empty salt and key", "scrypt$15$8$1$$"},
      {"five fields", "scrypt$15$8$1$" + salt},
      {"seven fields", "scrypt$15$8$1" + rest + "$x"},
      {"other word", "bcrypt$15$8$1" + rest},
      {"log2 N 21", "scrypt$21$8$1" + rest},
      {"log2 N 0", "scrypt$0$8$1" + rest},
      {"r 33", "scrypt$15$33$1" + rest},
      {"p 5", "scrypt$15$8$5" + rest},
      {"p 0", "scrypt$15$8$0" + rest},
      {"over 256 MiB", "scrypt$20$4$1" + rest},
      {"negative", "scrypt$-15$8$1" + rest},
      {"not a number", "scrypt$15x$8$1" + rest},
      {"salt of 7 bytes", "scrypt$15$8$1$" + b64("1234567") + "$" + key},
      {"salt of 65 bytes",
       "scrypt$15$8$1$" + b64(std::string(65, 's')) + "$" + key},
      {"key of 15 bytes",
       "scrypt$15$8$1$" + salt + "$" + b64(std::string(15, 'k'))},
      {"key of 65 bytes",
       "scrypt$15$8$1$" + salt + "$" + b64(std::string(65, 'k'))},
      {"padded", "scrypt$15$8$1$" + salt + "==$" + key},
      {"URL alphabet",
       "scrypt$15$8$1$" + salt + "$" + key.substr(0, 40) + "-_A"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = Verify(c.stored, "password");
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::Is(r.error(), ErrMalformedHash)) << r.error().Message();
    EXPECT_EQ(r.error().Message().find("password"), std::string::npos);
  }
}

}  // namespace
}  // namespace lumbra::folderlock
