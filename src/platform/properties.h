// What a picture file says about itself, in the key forms its callers read,
// and what the video hardware decodes.
#ifndef LUMBRA_PLATFORM_PROPERTIES_H_
#define LUMBRA_PLATFORM_PROPERTIES_H_

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace lumbra::platform {

// The properties of the first image of the picture file at path, read from
// its header and metadata without decoding pixels (so no pixel cap applies),
// as a JSON object of plain values (texts, booleans, integers, reals, lists
// and objects). Keys: "PixelWidth", "PixelHeight" (stored pixels, before
// orientation), "FrameCount" (images in the file), "Depth" (bits a sample),
// "ColorModel" ("RGB", "Gray", "CMYK", "Lab"), "HasAlpha" (only when true),
// "Orientation" (EXIF 1-8, when the file gives one), "DPIWidth" and
// "DPIHeight" (when the file gives a resolution), "ProfileName" (the colour
// profile's description), "FileSize"; and the sub-objects "{TIFF}",
// "{Exif}", "{GPS}", "{IPTC}", "{ExifAux}", "{GIF}" and "{WebP}" with the
// metadata the file holds. GPS positions are decimal degrees with their
// letter refs ("Latitude" 33.9 and "LatitudeRef" "S"); IPTC "Keywords" is a
// list; dates and binary data are left out. Formats and errors as
// ThumbnailFile's, with "CGImageSourceCreateWithURL failed: " and the path
// for a file that cannot be read.
core::Result<core::Json> ImageProperties(const std::string& path);

// Whether the system decodes the video codec with this four-character code
// ("av01") in hardware: never here, as this layer has no hardware decoder.
bool HardwareDecode(std::string_view code);

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_PROPERTIES_H_
