// The titles of the media jobs the domain submits.
#ifndef LUMBRA_DOMAIN_MEDIA_H_
#define LUMBRA_DOMAIN_MEDIA_H_

#include <string>
#include <string_view>

namespace lumbra::domain {

// The translated title of a media job: "Preview copy" for "preview.proxy",
// "Hover strip" for "preview.strip", "Read media info" for any other kind.
std::string mediaJobTitle(std::string_view kind);

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_MEDIA_H_
