#include "engine/proto/records.h"

namespace lumbra::engine::proto::internal {

bool WrittenWhenSet(std::string_view key) {
  return key == "temperature" || key == "topP" || key == "seed" || key == "audio" ||
         key == "frames";
}

bool LeftOutWhenZero(std::string_view key) { return key == "size" || key == "rate"; }

std::string TypeText(const core::Json& j) {
  if (j.is_number()) return "number";
  return j.type_name();
}

}  // namespace lumbra::engine::proto::internal
