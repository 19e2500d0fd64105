// The constants of the engine protocol that both programs follow.
#ifndef LUMBRA_ENGINE_PROTOCOL_CONSTANTS_H_
#define LUMBRA_ENGINE_PROTOCOL_CONSTANTS_H_

#include <cstddef>
#include <cstdint>

namespace lumbra::engine::protocol {

// The protocol's version, sent in the hello and reported back.
inline constexpr int64_t protocolVersion = 2;
// The longest line in bytes, its line feed not counted (4 MiB).
inline constexpr size_t maxLine = 4194304;
// The exit status of a worker that its watchdog stopped.
inline constexpr int32_t watchdogExit = 75;
// The deepest nesting of arrays and objects a line may have.
inline constexpr int kMaxNesting = 512;

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_CONSTANTS_H_
