// Hit placement: the annotation, highlight, chapter, transcript line or PDF
// line that holds a hit's words.
#include "library/derived/place.h"

#include <algorithm>
#include <chrono>

#include "library/derived/annotations.h"
#include "library/derived/chapters.h"
#include "library/derived/highlights.h"
#include "library/derived/place_internal.h"
#include "library/derived/segments.h"
#include "library/derived/texts.h"
#include "library/library.h"

namespace lumbra::library {

namespace {

// The characters of a transcript or PDF line shown as the excerpt.
constexpr size_t kLineExcerpt = 80;

bool has(const SearchHit& hit, std::string_view reason) {
  return std::find(hit.Reasons.begin(), hit.Reasons.end(), reason) !=
         hit.Reasons.end();
}

// A PDF found through its OCR or document text.
bool pdfText(const SearchHit& hit) {
  return hit.Item.Kind == "pdf" && (has(hit, "ocr") || has(hit, "doc"));
}

}  // namespace

bool needsPlace(const SearchHit& hit, const search::Parsed& parsed) {
  if (!hit.SegKind.empty() || parsed.Terms.empty()) return false;
  for (std::string_view r : {"annotation", "highlight", "chapter", "transcript"}) {
    if (has(hit, r)) return true;
  }
  return pdfText(hit);
}

void place(Library& lib, const core::Context& ctx, SearchHit& hit, int* budget,
           const search::Parsed& parsed) {
  if (!needsPlace(hit, parsed)) return;
  const std::string& id = hit.Item.ID;
  const std::vector<search::Term>& terms = parsed.Terms;
  if (has(hit, "annotation")) {
    if (auto a = AnnotationHit(lib, ctx, id, terms)) {
      hit.SegKind = "annotation";
      if (a->Kind == "time" || (a->Kind == "point" && a->T0 > 0)) {
        hit.Loc = a->T0;
        hit.LocEnd = a->T1;
      }
      hit.Excerpt = a->Text;
      hit.Annotation = a->ID;
      return;
    }
  }
  if (has(hit, "highlight")) {
    if (auto h = HighlightHit(lib, ctx, id, terms)) {
      hit.SegKind = "highlight";
      if (h->Page > 0) hit.Loc = static_cast<double>(h->Page);
      hit.Excerpt = h->Quote;
      hit.Highlight = h->ID;
      return;
    }
  }
  if (has(hit, "chapter")) {
    if (auto c = ChapterHit(lib, ctx, id, terms)) {
      hit.SegKind = "chapter";
      hit.Loc = c->Start;
      hit.Excerpt = c->Text;
      return;
    }
  }
  const bool transcript = has(hit, "transcript");
  const bool pdf = pdfText(hit);
  if (!transcript && !pdf) return;
  if (budget != nullptr) {
    if (*budget >= kSlowPlaceBudget) {
      hit.Unplaced = true;
      return;
    }
    ++*budget;
  }
  if (transcript) {
    if (auto t = TranscriptHit(lib, ctx, id, terms)) {
      hit.SegKind = "transcript";
      hit.Loc = t->Start;
      hit.Excerpt = Excerpt(t->Text, kLineExcerpt);
      return;
    }
  }
  if (pdf) {
    if (auto p = PDFTextHit(lib, ctx, id, terms)) {
      hit.SegKind = "page";
      hit.Loc = static_cast<double>(p->Page);
      hit.Excerpt = Excerpt(p->Line, kLineExcerpt);
    }
  }
}

SearchHit PlaceHit(Library& lib, const core::Context& ctx,
                   std::string_view text, SearchHit hit) {
  if (!hit.Unplaced) return hit;
  hit.Unplaced = false;
  search::Parsed parsed =
      search::Parse(text, std::chrono::system_clock::now());
  place(lib, ctx, hit, nullptr, parsed);
  return hit;
}

}  // namespace lumbra::library
