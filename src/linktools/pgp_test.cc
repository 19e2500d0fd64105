#include "linktools/pgp.h"

#include <gtest/gtest.h>

#include <string>

#include "linktools/builtin_key.h"
#include "linktools/test_util.h"

namespace lumbra::linktools::pgp {
namespace {

std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// A new-format packet of tag with a one- or two-octet length.
std::string Packet(int tag, const std::string& body) {
  std::string out(1, static_cast<char>(0xC0 | tag));
  if (body.size() < 192) {
    out.push_back(static_cast<char>(body.size()));
  } else {
    size_t n = body.size() - 192;
    out.push_back(static_cast<char>((n >> 8) + 192));
    out.push_back(static_cast<char>(n & 0xff));
  }
  return out + body;
}

std::string MPI(const std::string& value) {
  size_t bits = value.size() * 8;
  unsigned char top = value.empty() ? 0 : value[0];
  for (int b = 7; b >= 0 && !(top & (1 << b)); b--) bits--;
  return std::string{static_cast<char>(bits >> 8), static_cast<char>(bits)} +
         value;
}

// A version 4 RSA public key packet with the given exponent.
std::string RSAKeyPacket(const std::string& exponent) {
  std::string body = {4, 0x60, 0, 0, 0, 1};
  body += MPI(std::string(128, '\xC5'));
  body += MPI(exponent);
  return Packet(6, body);
}

class PGPTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gpg_ = new testing::GnuPG();
    fpr_ = gpg_->NewKey("Release <release@example.org>", "rsa2048");
    sub_ = gpg_->AddSubkey(fpr_, "rsa2048");
    other_ = gpg_->NewKey("Other <other@example.org>", "rsa2048");
    key_ = gpg_->Export(fpr_, true);
  }
  static void TearDownTestSuite() {
    delete gpg_;
    gpg_ = nullptr;
  }

  static inline testing::GnuPG* gpg_ = nullptr;
  static inline std::string fpr_, sub_, other_, key_;
  const std::string message_ = "0123abcd  yt-dlp_linux.zip\n";
};

TEST_F(PGPTest, SignaturesOfGnuPGVerify) {
  ASSERT_FALSE(fpr_.empty());
  ASSERT_FALSE(sub_.empty());
  struct Case {
    const char* name;
    std::string signer;
    std::vector<std::string> options;
    bool binary_key;
  };
  const Case cases[] = {
      {"sha256 binary", fpr_, {"--digest-algo", "SHA256"}, false},
      {"sha384", fpr_, {"--digest-algo", "SHA384"}, false},
      {"sha512 armored", fpr_, {"--digest-algo", "SHA512", "--armor"}, false},
      {"binary key block", fpr_, {"--digest-algo", "SHA256"}, true},
      {"signing subkey", sub_, {"--digest-algo", "SHA256"}, false},
  };
  const std::string binary_key = gpg_->Export(fpr_, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sig = gpg_->Sign(c.signer, message_, c.options);
    ASSERT_FALSE(sig.empty());
    auto r = verifyDetached(c.binary_key ? binary_key : key_, message_, sig);
    EXPECT_TRUE(r.has_value()) << r.error().Message();
  }
}

TEST_F(PGPTest, Refusals) {
  const std::string good =
      gpg_->Sign(fpr_, message_, {"--digest-algo", "SHA256"});
  ASSERT_FALSE(good.empty());
  auto list = packets(good);
  ASSERT_TRUE(list.has_value());
  std::string v3_body = (*list)[0].body;
  v3_body[0] = 3;
  std::string changed = message_;
  changed[3] ^= 1;

  struct Case {
    const char* name;
    std::string key;
    std::string message;
    std::string sig;
    std::string want;
  };
  const Case cases[] = {
      {"one changed octet", key_, changed, good, "linktools: bad signature"},
      {"another key", gpg_->Export(other_, true), message_, good,
       "linktools: bad signature"},
      {"signed by another key", key_, message_,
       gpg_->Sign(other_, message_, {"--digest-algo", "SHA256"}),
       "linktools: bad signature"},
      {"sha1", key_, message_,
       gpg_->Sign(fpr_, message_, {"--digest-algo", "SHA1"}),
       "linktools: bad signature: hash algorithm 2"},
      {"text mode", key_, message_,
       gpg_->Sign(fpr_, message_, {"--digest-algo", "SHA256", "--textmode"}),
       "linktools: bad signature: not a v4 RSA signature of a binary document"},
      {"version 3", key_, message_, Packet(2, v3_body),
       "linktools: bad signature: not a v4 RSA signature of a binary document"},
      {"two signatures", key_, message_, good + good,
       "linktools: bad signature: not one signature"},
      {"a key, not a signature", key_, message_, gpg_->Export(fpr_, false),
       "linktools: bad signature: not one signature"},
      {"cut short", key_, message_,
       Packet(2, std::string("\x04\x00\x01\x08\x00\x10", 6)),
       "linktools: bad signature: short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = verifyDetached(c.key, c.message, c.sig);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_TRUE(core::Is(r.error(), ErrBadSignature));
  }
}

TEST_F(PGPTest, ArmorDecodesToTheBinaryPackets) {
  const std::string binary =
      gpg_->Sign(fpr_, message_, {"--digest-algo", "SHA256"});
  std::string armored =
      gpg_->Sign(fpr_, message_, {"--digest-algo", "SHA256", "--armor"});
  ASSERT_NE(armored.find("\n="), std::string::npos) << "a checksum line";
  // Header lines and carriage returns are passed over.
  const std::string first = "-----BEGIN PGP SIGNATURE-----\n";
  ASSERT_TRUE(armored.starts_with(first));
  armored.insert(first.size(), "Comment: made by a test\nVersion: 1\n");
  std::string crlf;
  for (char c : armored) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  auto a = dearmor(crlf);
  ASSERT_TRUE(a.has_value()) << a.error().Message();
  auto pa = packets(*a);
  auto pb = packets(binary);
  ASSERT_TRUE(pa.has_value());
  ASSERT_TRUE(pb.has_value());
  ASSERT_EQ(pa->size(), 1u);
  EXPECT_EQ((*pa)[0].tag, 2);
  EXPECT_EQ((*pa)[0].body.size(), (*pb)[0].body.size());
  EXPECT_TRUE(verifyDetached(key_, message_, crlf).has_value());
  // Binary input passes through unchanged.
  EXPECT_EQ(*dearmor(binary), binary);
}

TEST_F(PGPTest, KeyBlocks) {
  auto keys = parseKeys(key_);
  ASSERT_TRUE(keys.has_value()) << keys.error().Message();
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ(Hex((*keys)[0].fingerprint), fpr_);
  EXPECT_EQ(Hex((*keys)[1].fingerprint), sub_);

  const std::string eddsa =
      gpg_->Export(gpg_->NewKey("Edwards <ed@example.org>", "ed25519"), true);
  struct Case {
    const char* name;
    std::string data;
    std::string want;
  };
  const Case cases[] = {
      {"EdDSA only", eddsa, "pgp: no RSA key"},
      {"exponent 1", RSAKeyPacket("\x01"), "pgp: bad exponent"},
      {"exponent 2^31+1", RSAKeyPacket(std::string("\x80\x00\x00\x01", 4)),
       "pgp: bad exponent"},
      {"no packet bit", std::string("\x10\x01\x00", 3), "pgp: not a packet"},
      {"partial length", std::string("\xC6\xE1\x00\x00", 4),
       "pgp: partial lengths are not supported"},
      {"body past the end", std::string("\xC6\x09\x04", 3),
       "pgp: short packet"},
      {"old format, body past the end", std::string("\x99\x00\x09\x04", 4),
       "pgp: short packet"},
      {"modulus cut short",
       Packet(6, std::string("\x04\0\0\0\0\x01\x04\x00\xAA", 9)),
       "pgp: short integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseKeys(c.data);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // Exponents 3 and 2^31 are the bounds that pass.
  EXPECT_TRUE(parseKeys(RSAKeyPacket("\x03")).has_value());
  EXPECT_TRUE(
      parseKeys(RSAKeyPacket(std::string("\x80\x00\x00\x00", 4))).has_value());
}

TEST(BuiltinKeyTest, IsTheYtDlpReleaseKey) {
  auto keys = parseKeys(kYtDlpKey);
  ASSERT_TRUE(keys.has_value()) << keys.error().Message();
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ(Hex((*keys)[0].fingerprint),
            "AC0CBBE6848D6A873464AF4E57CF65933B5A7581");
}

TEST(IssuerTest, Subpackets) {
  const std::string fp20(20, '\x11');
  const std::string id8(8, '\x22');
  const std::string fp_sub = std::string("\x16\x21\x04", 3) + fp20;  // 22, 33
  const std::string id_sub = std::string("\x09\x10", 2) + id8;       // 9, 16
  const std::string critical_id = std::string("\x09\x90", 2) + id8;
  struct Case {
    const char* name;
    std::string hashed, unhashed;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"fingerprint in the hashed area", fp_sub, id_sub, fp20},
      {"key ID in the unhashed area", "", id_sub, id8},
      {"fingerprint after a key ID wins", id_sub, fp_sub, fp20},
      {"critical bit ignored", critical_id, "", id8},
      {"none", std::string("\x05\x02\x00\x00\x00\x00", 6), "", std::nullopt},
      {"zero length ends the scan", std::string("\x00", 1) + id_sub, "",
       std::nullopt},
      {"length past the area keeps what was found", id_sub,
       std::string("\x30\x21", 2), id8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(issuerOf(c.hashed, c.unhashed), c.want);
  }
}

TEST(MPITest, ReadsBitCountAndRest) {
  const std::string data("\x00\x09\x01\xFF\x7A", 5);
  auto r = mpi(data);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, std::string("\x01\xFF", 2));
  EXPECT_EQ(r->second, "\x7A");
  EXPECT_FALSE(mpi(std::string("\x00", 1)).has_value());
  EXPECT_EQ(mpi(std::string("\x00\x11\x01\x02", 4)).error().Message(),
            "pgp: short integer");
}

}  // namespace
}  // namespace lumbra::linktools::pgp
