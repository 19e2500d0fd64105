// The records of reading documents: their text and their pages recognised.
#ifndef LUMBRA_ENGINE_PROTOCOL_DOCUMENTS_H_
#define LUMBRA_ENGINE_PROTOCOL_DOCUMENTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/protocol/errors.h"
#include "engine/protocol/record.h"
#include "engine/protocol/vision.h"

namespace lumbra::engine::protocol {

// Params of "doc.text".
struct DocTextParams {
  std::string input;
  std::optional<int64_t> firstPage;
  std::optional<int64_t> maxPages;
  std::optional<std::string> outDir;
  std::optional<int64_t> renderBelow;
  std::optional<int64_t> maxSide;
  std::optional<int64_t> maxChars;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("input", r.input);
    v("firstPage", r.firstPage);
    v("maxPages", r.maxPages);
    v("outDir", r.outDir);
    v("renderBelow", r.renderBelow);
    v("maxSide", r.maxSide);
    v("maxChars", r.maxChars);
  }
};

// One page read.
struct DocPage {
  int64_t page = 0;
  std::string text;
  std::optional<std::string> image;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("page", r.page);
    v("text", r.text);
    v("image", r.image);
  }
  friend bool operator==(const DocPage&, const DocPage&) = default;
};

// Result of "doc.text".
struct DocTextResult {
  std::string format;
  int64_t pageCount = 0;
  std::optional<std::string> title;
  std::vector<DocPage> pages;
  std::optional<bool> truncated;
  double seconds = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("format", r.format);
    v("pageCount", r.pageCount);
    v("title", r.title);
    v("pages", r.pages);
    v("truncated", r.truncated);
    v("seconds", r.seconds);
  }
};

// Params of "doc.ocr".
struct DocOCRParams {
  std::string input;
  std::optional<int64_t> firstPage;
  std::optional<int64_t> lastPage;
  std::optional<int64_t> below;
  std::optional<int64_t> maxPages;
  std::optional<int64_t> maxSide;
  std::optional<std::vector<std::string>> languages;
  std::optional<double> pageSeconds;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("input", r.input);
    v("firstPage", r.firstPage);
    v("lastPage", r.lastPage);
    v("below", r.below);
    v("maxPages", r.maxPages);
    v("maxSide", r.maxSide);
    v("languages", r.languages);
    v("pageSeconds", r.pageSeconds);
  }
};

// One page recognised, or why it was not.
struct DocOCRPage {
  int64_t page = 0;
  int64_t width = 0;
  int64_t height = 0;
  std::vector<OCRLine> lines;
  std::string text;
  double seconds = 0;
  std::optional<RPCError> error;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("page", r.page);
    v("width", r.width);
    v("height", r.height);
    v("lines", r.lines);
    v("text", r.text);
    v("seconds", r.seconds);
    v("error", r.error);
  }
};

// Result of "doc.ocr".
struct DocOCRResult {
  int64_t pageCount = 0;
  std::vector<DocOCRPage> pages;
  std::optional<int64_t> next;
  double seconds = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("pageCount", r.pageCount);
    v("pages", r.pages);
    v("next", r.next);
    v("seconds", r.seconds);
  }
};

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_DOCUMENTS_H_
