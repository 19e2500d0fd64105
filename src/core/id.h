// Identifiers: ULIDs that increase within a process.
#ifndef LUMBRA_CORE_ID_H_
#define LUMBRA_CORE_ID_H_

#include <chrono>
#include <string>

namespace lumbra::core {

// A new 26-character ULID for the given time: 48 bits of Unix milliseconds,
// then 80 random bits. Within one millisecond each id is the one before with
// its random part plus one, so ids made later sort later.
std::string NewID(std::chrono::system_clock::time_point now);

// NewID of the current time.
std::string NewID();

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_ID_H_
