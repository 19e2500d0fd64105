// Exif, IPTC and XMP blocks turned into the property sub-objects of
// ImageProperties ("{TIFF}", "{Exif}", "{GPS}", "{IPTC}", "{ExifAux}"). Each
// adds to what is there; a block that does not parse adds nothing. For this
// package's own files.
#ifndef LUMBRA_PLATFORM_PROPERTIES_METADATA_H_
#define LUMBRA_PLATFORM_PROPERTIES_METADATA_H_

#include <string>
#include <string_view>

#include "core/json.h"

namespace lumbra::platform {

// An Exif block: a TIFF structure, optionally after "Exif\0\0".
void AddExifBlock(std::string_view block, core::Json& props);

// An IPTC block: IIM datasets, or Photoshop image resources that hold them
// (optionally after "Photoshop 3.0\0").
void AddIPTCBlock(std::string_view block, core::Json& props);

// An XMP packet. IPTC fields it names fill those the IPTC block left empty.
void AddXMPPacket(std::string_view packet, core::Json& props);

// The Exif, IPTC and XMP of the file at path, read by the metadata library
// itself (for TIFF files, whose metadata is their own structure).
void AddFileMetadata(const std::string& path, core::Json& props);

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_PROPERTIES_METADATA_H_
