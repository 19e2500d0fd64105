// References to things of a library, written as lumbra:// links.
#ifndef LUMBRA_LUMBRALINK_REF_H_
#define LUMBRA_LUMBRALINK_REF_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace lumbra::lumbralink {

// What a lumbra:// link points to.
struct Ref {
  // "item", "board", "folder", "tag", "smart" (a smart folder) or "library".
  std::string Kind;
  // The thing's id.
  std::string ID;
  // An item's version id; empty for the item's own file and for other kinds.
  std::string Version;
  // A moment in seconds (items only); 0 = none.
  double T = 0;
  // A page number counted from 1 (items only); 0 = none.
  int64_t Page = 0;

  // The link: "lumbra://KIND/ID[/VERSION][?t=T&page=PAGE]", with "t" when T > 0
  // and "page" when Page >= 1.
  std::string URL() const;

  // "[label](link)" with the label's white space collapsed, cut to 120
  // characters plus "…", Kind when nothing is left, and "\", "[", "]" escaped.
  std::string Markdown(std::string_view label) const;

  bool operator==(const Ref&) const = default;
};

}  // namespace lumbra::lumbralink

#endif  // LUMBRA_LUMBRALINK_REF_H_
