#include "linktools/pgp.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdint>
#include <memory>

#include "core/format.h"
#include "core/strings.h"

namespace lumbra::linktools {

const core::Error ErrBadSignature =
    core::Error::Sentinel("linktools: bad signature");

namespace pgp {
namespace {

constexpr std::string_view kBegin = "-----BEGIN PGP";
constexpr std::string_view kEnd = "-----END PGP";

uint8_t At(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

uint32_t BigEndian(std::string_view s, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; i++) v = (v << 8) | At(s, at + i);
  return v;
}

// Standard Base64 with "=" padding; white space is not expected (lines are
// joined without it).
core::Result<std::string> DecodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) {
    return core::Fail("pgp: illegal base64 data: length " +
                      std::to_string(text.size()));
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; k++) {
      char c = text[i + k];
      const bool last_group = i + 4 == text.size();
      if (c == '=' && last_group && k >= 2 && (k == 3 || text[i + 3] == '=')) {
        v[k] = 0;
        pad++;
        continue;
      }
      v[k] = value(c);
      if (v[k] < 0 || pad > 0) {
        return core::Fail(
            core::Sprintf("pgp: illegal base64 data at input byte %d", i + k));
      }
    }
    const uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

std::string StripLeadingZeros(std::string v) {
  size_t i = 0;
  while (i < v.size() && v[i] == 0) i++;
  return v.substr(i);
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct BldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

// Whether sig (as long as the modulus) is a PKCS #1 v1.5 signature of
// digest under key with the hash md.
bool RSAVerify(const pgpKey& key, const EVP_MD* md, std::string_view digest,
               std::string_view sig) {
  auto bn = [](const std::string& b) {
    return std::unique_ptr<BIGNUM, BnFree>(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(b.data()),
                  static_cast<int>(b.size()), nullptr));
  };
  auto n = bn(key.modulus);
  auto e = bn(key.exponent);
  std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
  if (!n || !e || !bld ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    return false;
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(
      OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> from(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !from || EVP_PKEY_fromdata_init(from.get()) <= 0 ||
      EVP_PKEY_fromdata(from.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <=
          0) {
    return false;
  }
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(raw);
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0) {
    return false;
  }
  return EVP_PKEY_verify(
             ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
             sig.size(), reinterpret_cast<const unsigned char*>(digest.data()),
             digest.size()) == 1;
}

}  // namespace

core::Result<std::string> dearmor(std::string_view data) {
  if (data.find(kBegin) == std::string_view::npos) return std::string(data);
  std::string text;
  for (char c : data) {
    if (c != '\r') text.push_back(c);
  }
  std::string b64;
  bool inside = false;
  bool header = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line =
        core::TrimSpace(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.starts_with(kBegin)) {
      inside = true;
      header = true;
      continue;
    }
    if (line.starts_with(kEnd)) {
      inside = false;
      continue;
    }
    if (!inside) continue;
    if (header) {
      if (line.empty()) {
        header = false;
      } else if (line.find(':') == std::string_view::npos) {
        b64.append(line);
        header = false;
      }
      continue;
    }
    if (line.starts_with("=")) continue;
    b64.append(line);
  }
  return DecodeBase64(b64);
}

core::Result<std::vector<packet>> packets(std::string_view s) {
  std::vector<packet> out;
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t first = At(s, i++);
    if ((first & 0x80) == 0) return core::Fail("pgp: not a packet");
    packet p;
    size_t len = 0;
    if (first & 0x40) {
      p.tag = first & 0x3f;
      if (i >= s.size()) return core::Fail("pgp: short packet");
      const uint8_t l0 = At(s, i++);
      if (l0 < 192) {
        len = l0;
      } else if (l0 < 224) {
        if (i >= s.size()) return core::Fail("pgp: short packet");
        len = ((size_t{l0} - 192) << 8) + At(s, i++) + 192;
      } else if (l0 == 255) {
        if (s.size() - i < 4) return core::Fail("pgp: short packet");
        len = BigEndian(s, i, 4);
        i += 4;
      } else {
        return core::Fail("pgp: partial lengths are not supported");
      }
    } else {
      p.tag = (first >> 2) & 0x0f;
      const int kind = first & 0x03;
      if (kind == 3) {
        len = s.size() - i;
      } else {
        const size_t n = size_t{1} << kind;  // 1, 2 or 4 octets
        if (s.size() - i < n) return core::Fail("pgp: short packet");
        len = BigEndian(s, i, n);
        i += n;
      }
    }
    if (s.size() - i < len) return core::Fail("pgp: short packet");
    p.body = std::string(s.substr(i, len));
    i += len;
    out.push_back(std::move(p));
  }
  return out;
}

core::Result<std::pair<std::string, std::string_view>> mpi(
    std::string_view data) {
  if (data.size() < 2) return core::Fail("pgp: short integer");
  const size_t bits = BigEndian(data, 0, 2);
  const size_t n = (bits + 7) / 8;
  if (data.size() - 2 < n) return core::Fail("pgp: short integer");
  return std::pair<std::string, std::string_view>(
      std::string(data.substr(2, n)), data.substr(2 + n));
}

core::Result<std::vector<pgpKey>> parseKeys(std::string_view data) {
  auto bin = dearmor(data);
  if (!bin) return core::Fail(bin.error());
  auto list = packets(*bin);
  if (!list) return core::Fail(list.error());
  std::vector<pgpKey> keys;
  for (const packet& p : *list) {
    if (p.tag != 6 && p.tag != 14) continue;
    const std::string& b = p.body;
    if (b.size() <= 5 || At(b, 0) != 4) continue;
    if (At(b, 5) != 1 && At(b, 5) != 3) continue;
    auto n = mpi(std::string_view(b).substr(6));
    if (!n) return core::Fail(n.error());
    auto e = mpi(n->second);
    if (!e) return core::Fail(e.error());
    pgpKey key;
    key.modulus = StripLeadingZeros(n->first);
    key.exponent = StripLeadingZeros(e->first);
    // The exponent must fit a signed 64-bit number and lie in 3..2^31.
    if (key.exponent.size() > 8 ||
        (key.exponent.size() == 8 && (At(key.exponent, 0) & 0x80))) {
      return core::Fail("pgp: bad exponent");
    }
    uint64_t ev = 0;
    for (char c : key.exponent) ev = (ev << 8) | static_cast<uint8_t>(c);
    if (ev < 3 || ev > 2147483648ULL) return core::Fail("pgp: bad exponent");
    std::string framed;
    framed.push_back(static_cast<char>(0x99));
    framed.push_back(static_cast<char>((b.size() >> 8) & 0xff));
    framed.push_back(static_cast<char>(b.size() & 0xff));
    framed += b;
    unsigned char fp[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(framed.data()), framed.size(),
         fp);
    key.fingerprint.assign(reinterpret_cast<const char*>(fp), sizeof fp);
    keys.push_back(std::move(key));
  }
  if (keys.empty()) return core::Fail("pgp: no RSA key");
  return keys;
}

std::optional<std::string> issuerOf(std::string_view hashed,
                                    std::string_view unhashed) {
  std::optional<std::string> key_id;
  for (std::string_view area : {hashed, unhashed}) {
    size_t i = 0;
    while (i < area.size()) {
      const uint8_t l0 = At(area, i);
      size_t len = 0;
      if (l0 < 192) {
        len = l0;
        i += 1;
      } else if (l0 == 255) {
        if (area.size() - i < 5) return key_id;
        len = BigEndian(area, i + 1, 4);
        i += 5;
      } else {
        if (area.size() - i < 2) return key_id;
        len = ((size_t{l0} - 192) << 8) + At(area, i + 1) + 192;
        i += 2;
      }
      if (len == 0 || len > area.size() - i) return key_id;
      const int type = At(area, i) & 0x7f;
      std::string_view sub = area.substr(i + 1, len - 1);
      if (type == 33 && len == 22 && At(sub, 0) == 4) {
        return std::string(sub.substr(1, 20));
      }
      if (type == 16 && len == 9 && !key_id) key_id = std::string(sub);
      i += len;
    }
  }
  return key_id;
}

core::Result<void> verifyDetached(std::string_view key_data,
                                  std::string_view message,
                                  std::string_view sig_data) {
  auto keys = parseKeys(key_data);
  if (!keys) return core::Fail(keys.error());
  auto bin = dearmor(sig_data);
  if (!bin) return core::Fail(bin.error());
  auto list = packets(*bin);
  if (!list) return core::Fail(list.error());
  if (list->size() != 1 || (*list)[0].tag != 2) {
    return core::Fail(core::Errorf("%w: not one signature", ErrBadSignature));
  }
  std::string_view b = (*list)[0].body;
  if (b.size() <= 5 || At(b, 0) != 4 || At(b, 1) != 0x00 || At(b, 2) != 1) {
    return core::Fail(core::Errorf(
        "%w: not a v4 RSA signature of a binary document", ErrBadSignature));
  }
  const EVP_MD* md = nullptr;
  switch (At(b, 3)) {
    case 8:
      md = EVP_sha256();
      break;
    case 9:
      md = EVP_sha384();
      break;
    case 10:
      md = EVP_sha512();
      break;
    default:
      return core::Fail(core::Errorf("%w: hash algorithm %d", ErrBadSignature,
                                     static_cast<int>(At(b, 3))));
  }
  const size_t h = BigEndian(b, 4, 2);
  if (b.size() < h + 8) {
    return core::Fail(core::Errorf("%w: short", ErrBadSignature));
  }
  std::string_view hashed = b.substr(6, h);
  std::string_view rest = b.substr(6 + h);
  const size_t u = BigEndian(rest, 0, 2);
  if (rest.size() < u + 4) {
    return core::Fail(core::Errorf("%w: short", ErrBadSignature));
  }
  std::string_view unhashed = rest.substr(2, u);
  std::string_view left16 = rest.substr(2 + u, 2);
  auto value = mpi(rest.substr(4 + u));
  if (!value) return core::Fail(value.error());
  const std::optional<std::string> issuer = issuerOf(hashed, unhashed);

  std::string trailer(b.substr(0, 6 + h));
  const uint32_t hashed_len = static_cast<uint32_t>(6 + h);
  trailer += std::string{'\x04', '\xff'};
  for (int shift = 24; shift >= 0; shift -= 8) {
    trailer.push_back(static_cast<char>((hashed_len >> shift) & 0xff));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> mdc(
        EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!mdc || EVP_DigestInit_ex(mdc.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(mdc.get(), message.data(), message.size()) != 1 ||
        EVP_DigestUpdate(mdc.get(), trailer.data(), trailer.size()) != 1 ||
        EVP_DigestFinal_ex(mdc.get(), digest, &digest_len) != 1) {
      return core::Fail(ErrBadSignature);
    }
  }
  std::string_view d(reinterpret_cast<const char*>(digest), digest_len);
  if (d.substr(0, 2) != left16) return core::Fail(ErrBadSignature);
  for (const pgpKey& key : *keys) {
    if (issuer && !key.fingerprint.ends_with(*issuer)) continue;
    std::string s = StripLeadingZeros(value->first);
    if (s.size() > key.modulus.size()) continue;
    s.insert(0, key.modulus.size() - s.size(), '\0');
    if (RSAVerify(key, md, d, s)) return {};
  }
  return core::Fail(ErrBadSignature);
}

}  // namespace pgp
}  // namespace lumbra::linktools
