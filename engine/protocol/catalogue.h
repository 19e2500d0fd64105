// The record types each method carries, looked up by name, and the default
// deadline of each request.
#ifndef LUMBRA_ENGINE_PROTOCOL_CATALOGUE_H_
#define LUMBRA_ENGINE_PROTOCOL_CATALOGUE_H_

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::engine::protocol {

// One record type of the catalogue, usable without naming it.
struct RecordType {
  std::string_view name;  // "EmbedTextParams"
  // Reads JSON text as the record; the error's text is the reading fault
  // ("missing model", "texts: expected array, found null").
  core::Result<void> (*check)(std::string_view text);
  // The JSON text of the record with every member at its zero value and
  // every optional one absent.
  std::string (*zero)();
};

// The params record of a method; nullptr for a name outside the table.
// Names are compared whole, letter case included.
const RecordType* paramsType(std::string_view method);
// The result record of a method; nullptr for a name outside the table and
// for the four notifications.
const RecordType* resultType(std::string_view method);

// How long the main program waits for a request of method with these params
// (JSON text, "" for none) before it cancels the call.
std::chrono::nanoseconds DefaultDeadline(std::string_view method, std::string_view params);

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_CATALOGUE_H_
