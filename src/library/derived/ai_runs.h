// The AI pipeline's bookkeeping in a library: one run record per item and
// step (which model and recipe it ran with, and how it ended), the item's
// summary AI state, the pages of live items the pipeline walks, and the
// picture analysis record (feature print, aesthetics, labels, faces) of the
// vision step. All of it is derived data: nothing here touches a sidecar or
// publishes an event.
//
// A live item is one out of the Trash; archived items are live.
#ifndef LUMBRA_LIBRARY_DERIVED_AI_RUNS_H_
#define LUMBRA_LIBRARY_DERIVED_AI_RUNS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/library.h"
#include "library/model/item.h"

namespace lumbra::library {

// One step of the pipeline run on one item.
struct AIRun {
  std::string Task;     // the step's name; never empty
  std::string ModelFP;  // the fingerprint of the model and recipe
  std::string Status;   // "ok", "failed" or "skipped"
  std::string Error;    // why it failed or was skipped ("waiting_model")
  core::Time At{};      // when; the zero time stores the library's now

  bool operator==(const AIRun&) const = default;
};

// Item id -> task -> run.
using AIRunMap = std::map<std::string, std::map<std::string, AIRun>>;

// One label of the picture classifier.
struct VisionLabel {
  std::string ID;         // "id"
  double Confidence = 0;  // "confidence"

  bool operator==(const VisionLabel&) const = default;
};

// The picture analysis of one item.
struct Vision {
  std::vector<float> FeaturePrint;   // stored in half precision; may be empty
  std::optional<double> Aesthetics;  // -1 to 1; absent when not computed
  bool Utility = false;              // a screenshot, receipt or document
  std::vector<VisionLabel> Labels;   // best first
  int64_t Faces = 0;
  std::string ModelFP;

  bool operator==(const Vision&) const = default;
};

// The cursor of LivePage: the added_at (Unix milliseconds) and rid of the
// last item of a page. The zero key asks for the first page, and comes back
// when there is no further page.
struct PageKey {
  int64_t AddedAt = 0;
  int64_t Rid = 0;

  bool Zero() const { return AddedAt == 0 && Rid == 0; }
  bool operator==(const PageKey&) const = default;
};

// One page of live items and the key of the next.
struct LivePageResult {
  std::vector<Item> Items;
  PageKey Next;
};

// Stores the runs of one item, each replacing the item's run of its task, in
// one transaction under the library's lock; a run of a missing item is
// dropped. A run without a task fails the call with "ai run without a task:
// %w" (core::ErrInvalidRequest) before anything is written; a status the
// schema refuses fails it as an invalid request. No runs do nothing.
// Failures: "ai runs".
core::Result<void> SetAIRuns(Library& lib, const core::Context& ctx,
                             std::string_view item_id,
                             const std::vector<AIRun>& runs);

// Deletes the item's run of the task, without the library's lock. Failures:
// "forget ai run".
core::Result<void> ForgetAIRun(Library& lib, const core::Context& ctx,
                               std::string_view item_id, std::string_view task);

// Deletes the "failed" runs with that error text, so that the pipeline tries
// those items again, and gives the ids of the live items among them. The
// runs are found on the background connection and deleted under the
// library's lock. Failures: "failed ai runs".
core::Result<std::vector<std::string>> ForgetFailedAIRuns(
    Library& lib, const core::Context& ctx, std::string_view error);

// The runs of the live items, or of the live items among ids when given (an
// empty list gives an empty map without a query). Failures: "ai runs".
core::Result<AIRunMap> AIRuns(
    const Library& lib, const core::Context& ctx,
    const std::optional<std::vector<std::string>>& ids);

// Forgets every run and sets the AI state of every item out of the Trash to
// "pending", in one transaction through the write funnel; names no item, so
// no sidecar is written and nothing is published. Texts, segments,
// suggestions and vision records stay. Failures: "reset ai".
core::Result<void> ResetAI(Library& lib, const core::Context& ctx);

// Sets the AI state of the items among ids, under the library's lock; no
// ids do nothing. Failures: "ai state".
core::Result<void> SetAIState(Library& lib, const core::Context& ctx,
                              std::string_view state,
                              const std::vector<std::string>& ids);

// The ids of the live items, newest added first, then by rid descending.
// Failures: "items".
core::Result<std::vector<std::string>> LiveIDs(const Library& lib,
                                               const core::Context& ctx);

// At most n live items in LiveIDs' order, starting after the key's item (the
// first page for the zero key). A full page gives its last item's key, a
// shorter one the zero key. Each page follows the index on (deleted_at,
// added_at) and costs the same wherever it lies. n below 1: "live page of %d
// items: %w" (core::ErrInvalidRequest). Failures: "items".
core::Result<LivePageResult> LivePage(const Library& lib,
                                      const core::Context& ctx, PageKey key,
                                      int64_t n);

// Every live item in LiveIDs' order; with ids, the live items among them (an
// empty list gives none without a query). Failures: "items".
core::Result<std::vector<Item>> LiveItems(
    const Library& lib, const core::Context& ctx,
    const std::optional<std::vector<std::string>>& ids);

// Stores the item's vision record, replacing the one before, under the
// library's lock; a missing item is no error and stores nothing. Failures:
// "vision".
core::Result<void> SetVision(Library& lib, const core::Context& ctx,
                             std::string_view item_id, const Vision& vision);

// The item's vision record, or nullopt when it has none. Labels that do not
// read as a list of label objects come back empty. Failures: "vision".
core::Result<std::optional<Vision>> VisionOf(const Library& lib,
                                             const core::Context& ctx,
                                             std::string_view item_id);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_AI_RUNS_H_
