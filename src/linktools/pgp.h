// A small OpenPGP verifier for the one shape of signature the tools
// installer trusts: a detached version 4 RSA signature over a binary
// document, by a version 4 RSA key, hashed with SHA-256, SHA-384 or
// SHA-512; input armored or binary. Everything else is refused. Internal to
// the linktools package; every function is pure.
#ifndef LUMBRA_LINKTOOLS_PGP_H_
#define LUMBRA_LINKTOOLS_PGP_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace lumbra::linktools {

// "linktools: bad signature": the signature does not check out. The more
// specific refusals wrap it, so their texts begin with its text.
extern const core::Error ErrBadSignature;

namespace pgp {

// One OpenPGP packet: its tag and body.
struct packet {
  int tag = 0;
  std::string body;
};

// An RSA public key (big-endian modulus and exponent bytes, leading zeros
// removed) and its 20-byte version 4 fingerprint.
struct pgpKey {
  std::string modulus;
  std::string exponent;
  std::string fingerprint;
};

// The binary packet stream inside ASCII armor; data without an armor begin
// marker is returned as it is. A Base64 error is returned.
core::Result<std::string> dearmor(std::string_view data);

// The packets of a binary stream: "pgp: not a packet", "pgp: short packet",
// "pgp: partial lengths are not supported".
core::Result<std::vector<packet>> packets(std::string_view stream);

// One multi-precision integer (its big-endian bytes) and the bytes after it;
// "pgp: short integer".
core::Result<std::pair<std::string, std::string_view>> mpi(
    std::string_view data);

// The version 4 RSA keys and subkeys of key data (armored or binary):
// "pgp: bad exponent" for an exponent outside 3..2^31, "pgp: no RSA key".
core::Result<std::vector<pgpKey>> parseKeys(std::string_view data);

// The issuer named by a signature's subpackets: a 20-byte fingerprint, an
// 8-byte key ID, or nothing.
std::optional<std::string> issuerOf(std::string_view hashed,
                                    std::string_view unhashed);

// Success when sig is a valid detached signature of message by one of the
// RSA keys of key_data; else the parse error or a refusal wrapping
// ErrBadSignature.
core::Result<void> verifyDetached(std::string_view key_data,
                                  std::string_view message,
                                  std::string_view sig);

}  // namespace pgp
}  // namespace lumbra::linktools

#endif  // LUMBRA_LINKTOOLS_PGP_H_
