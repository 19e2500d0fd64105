#include "engine/protocol/speech.h"

namespace lumbra::engine::protocol {

InputWindow::InputWindow(std::optional<double> s, std::optional<double> d)
    : start(s && *s > 0 ? *s : 0), duration(d && *d > 0 ? *d : 0) {}

}  // namespace lumbra::engine::protocol
