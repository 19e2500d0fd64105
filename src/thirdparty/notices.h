// The notices of the outside components the program contains or uses, read
// from ThirdPartyLicenses.txt in the program's resources folder.
//
// The file: a preamble, then one block per component, each after a separator
// line of exactly 80 "#". A block is a header of "Field: value" lines (Name,
// Version, Source, Licence, Use, Ships), an empty line and the notice text.
#ifndef LUMBRA_THIRDPARTY_NOTICES_H_
#define LUMBRA_THIRDPARTY_NOTICES_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumbra::thirdparty {

// The name of the notices file in the resources folder.
inline constexpr std::string_view kFileName = "ThirdPartyLicenses.txt";

struct Component {
  std::string Name;
  std::string Version;
  std::string Source;   // where it comes from
  std::string Licence;  // the licence's name
  std::string Use;      // what the program uses it for
  std::string Ships;    // how it is delivered; "program" for a helper program
  std::string Text;     // the notice text as written

  // True for a helper program that runs as its own process.
  bool Program() const { return Ships == "program"; }
};

struct Notices {
  std::string preamble;
  std::vector<Component> components;
};

// Parses the file's text; never fails. Blocks without a Name are skipped.
Notices Parse(std::string_view text);

// Reads and parses kFileName in resources_dir; the read error when the file
// cannot be read (wrapping core::ErrNotFound when it does not exist).
core::Result<Notices> Load(std::string_view resources_dir);

}  // namespace lumbra::thirdparty

#endif  // LUMBRA_THIRDPARTY_NOTICES_H_
