// A transcript written out as plain text, Markdown with times, SubRip or
// WebVTT subtitles. UTF-8 with line feeds only.
#ifndef LUMBRA_TRANSCRIPT_EXPORT_H_
#define LUMBRA_TRANSCRIPT_EXPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "library/sidecar/sidecar.h"
#include "transcript/doc.h"

namespace lumbra::transcript {

// "txt", "md", "srt" or "vtt".
using Format = std::string;

// "." and the format: the file name's extension.
std::string Ext(std::string_view format);
// True for the subtitle formats, "srt" and "vtt".
bool Subtitles(std::string_view format);

// The transcript in the format; any format but "md", "srt" and "vtt" gives
// plain text. The title is used by Markdown, the chapters by plain text and
// Markdown.
std::string Export(const Doc& doc, std::string_view format, std::string_view title,
                   const std::vector<library::Chapter>& chapters);

}  // namespace lumbra::transcript

#endif  // LUMBRA_TRANSCRIPT_EXPORT_H_
