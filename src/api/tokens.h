// The secrets of the local API: the main token, paired browsers' tokens,
// their digests and the comparison that takes the same time wherever two
// texts differ.
#ifndef LUMBRA_API_TOKENS_H_
#define LUMBRA_API_TOKENS_H_

#include <string>
#include <string_view>

namespace lumbra::api {

// The prefix of the main token.
inline constexpr std::string_view kTokenPrefix = "lumbra_";
// The prefix of a paired browser's token (five characters).
inline constexpr std::string_view kClientTokenPrefix = "kovc_";
static_assert(kClientTokenPrefix.size() == 5);

// A new main token: kTokenPrefix and the unpadded URL-safe base64 text of 24
// random bytes (32 characters).
std::string NewToken();

// A new paired browser's token: kClientTokenPrefix and 32 characters as in
// NewToken.
std::string NewClientToken();

// The unpadded URL-safe base64 text (RFC 4648 section 5) of data.
std::string Base64URL(std::string_view data);

// n bytes from the system's cryptographic random source. Aborts when the
// source fails: a predictable secret is worse than none.
std::string RandomBytes(size_t n);

// The lower-case hexadecimal SHA-256 of the token.
std::string HashToken(std::string_view token);

// Whether a and b are equal, in a time that depends only on their lengths.
bool SecretsEqual(std::string_view a, std::string_view b);

}  // namespace lumbra::api

#endif  // LUMBRA_API_TOKENS_H_
