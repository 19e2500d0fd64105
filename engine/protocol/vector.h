// Vector: 32-bit floats carried as one Base64 string of their little-endian
// bytes, the wire form of every embedding and feature print.
#ifndef LUMBRA_ENGINE_PROTOCOL_VECTOR_H_
#define LUMBRA_ENGINE_PROTOCOL_VECTOR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra::engine::protocol {

class Vector {
 public:
  Vector() = default;
  explicit Vector(std::vector<float> values) : values_(std::move(values)) {}

  const std::vector<float>& values() const { return values_; }

  // Same length and every pair equal as floats (so a NaN is unequal).
  friend bool operator==(const Vector& a, const Vector& b) { return a.values_ == b.values_; }

  // The standard padded Base64 of the floats' little-endian bytes; "" for
  // no floats.
  std::string Base64() const;
  // Reads the Base64 text; nothing when it is not strict padded Base64 or
  // its bytes are not whole floats. Every bit pattern crosses unchanged.
  static std::optional<Vector> FromBase64(std::string_view text);

 private:
  std::vector<float> values_;
};

// Why a vector did not read.
inline constexpr std::string_view kVectorFault = "a vector is base64 of float32 values";

// Standard padded Base64 of bytes, and its strict reverse (nothing for any
// character outside the alphabet, blanks and line breaks included).
std::string EncodeBase64(std::string_view bytes);
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_VECTOR_H_
