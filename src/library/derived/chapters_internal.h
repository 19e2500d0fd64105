// The library package's own helpers beside chapters.h, for its files only:
// the restore of a transcript and chapters from an item.json by a repair.
#ifndef LUMBRA_LIBRARY_DERIVED_CHAPTERS_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_CHAPTERS_INTERNAL_H_

#include "core/timeutil.h"
#include "library/derived/chapters.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/smart_text.h"

namespace lumbra::library {

// Hands to add the inserts that restore the transcript and the chapters of
// an item.json (the item found by sidecar.Item.ID), each leaving a row that
// is already there unchanged: the transcript when its content is not blank
// (its fingerprint kept when empty or beginning with "user", else "user";
// its segments "[]" when blank), the chapters cleaned when any is left. A
// zero time in the file is stored as `now`, the repair's time.
void addTranscriptAndChapters(const Sidecar& sidecar, core::Time now,
                              const StatementSink& add);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_CHAPTERS_INTERNAL_H_
