#include "library/model/errors.h"
#include "library/model/errors_internal.h"

#include <string>

namespace lumbra::library {

std::optional<core::Error> joinErrors(const std::vector<core::Error>& errors) {
  if (errors.empty()) return std::nullopt;
  if (errors.size() == 1) return errors.front();
  std::string text;
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) text += "\n";
    text += errors[i].Message();
  }
  return core::WrapAs(errors.front(), std::move(text))
      .WithDetails(JoinedErrors{errors});
}

}  // namespace lumbra::library
