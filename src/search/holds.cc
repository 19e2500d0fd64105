#include "search/holds.h"

namespace lumbra::search {

bool holds(std::string_view text, const Term& term) {
  if (text.find(term.Text) != std::string_view::npos) return true;
  if (term.Grams.size() < 2) return false;
  for (const Gram& g : term.Grams) {
    if (text.find(g.Text) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace lumbra::search
