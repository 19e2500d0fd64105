// How a record of the catalogue describes itself: one static function
//
//   template <typename V, typename R> static void Fields(V& v, R& r) {
//     v("model", r.model);
//     v("dims", r.dims);
//   }
//
// lists its keys in the order they are written, and the member types carry
// the rest: a std::optional member is optional (left out when empty; absent
// and null read as nothing), any other member is required (always written;
// absent, null or of the wrong type makes the record unreadable). Members are
// std::string, bool, int64_t, double, Vector, JSONValue, Role, records and
// std::vector of those. The reader and writer are in codec.h.
#ifndef LUMBRA_ENGINE_PROTOCOL_RECORD_H_
#define LUMBRA_ENGINE_PROTOCOL_RECORD_H_

#include <optional>
#include <string_view>
#include <type_traits>

namespace lumbra::engine::protocol {

namespace internal {
// A visitor that does nothing: what makes a type a record.
struct FieldProbe {
  template <typename T>
  void operator()(std::string_view, T&) {}
};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace internal

template <typename T>
concept Record = requires(internal::FieldProbe& p, T& t) { T::Fields(p, t); };

// The record without members: written {}, read from any params at all.
struct Empty {
  template <typename V, typename R>
  static void Fields(V&, R&) {}
  friend bool operator==(const Empty&, const Empty&) = default;
};

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_RECORD_H_
