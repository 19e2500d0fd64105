// The scheduler's record of one job in memory, and the priority heaps in which
// queued jobs wait.
#ifndef LUMBRA_JOBS_ENTRY_H_
#define LUMBRA_JOBS_ENTRY_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/timeutil.h"
#include "jobs/records.h"

namespace lumbra::jobs {

enum class InHeap { kNone, kReady, kDelayed };

struct Entry {
  Job job;
  InHeap heap = InHeap::kNone;
  int hi = -1;  // position in that heap; -1 once taken out
  // Cancels the running attempt's context; `cause` says why (set first, the
  // first reason counts).
  std::function<void()> cancel;
  std::optional<core::Error> cause;
  // The start that the running attempt belongs to; reports of other starts
  // are ignored. Unique across the scheduler, so no two attempts share one.
  uint64_t run = 0;
  core::Time not_before{};  // earliest start; the zero time means at once
  int64_t base = 0;         // Attempt when the current series began
  core::Time last_pub{};    // time of the last progress event
  std::string last_stage;   // stage of the last progress event
};

// A lane's ready order: higher Priority, then earlier Created, then the
// smaller ID.
bool RunsBefore(const Entry& a, const Entry& b);
// The delayed order: earlier not_before first.
bool RetriesBefore(const Entry& a, const Entry& b);

// A binary heap of entries, least first, that keeps every entry's `hi` at its
// position so any entry can be removed.
class EntryHeap {
 public:
  using Less = bool (*)(const Entry&, const Entry&);
  explicit EntryHeap(Less less) : less_(less) {}

  bool Empty() const { return es_.empty(); }
  size_t Len() const { return es_.size(); }
  // The least entry; the heap must not be empty.
  Entry* First() const { return es_.front(); }
  // Adds e and sets its hi.
  void Push(Entry* e);
  // Takes out the least entry; its hi becomes -1.
  Entry* Pop();
  // Takes out e, which must be in this heap; its hi becomes -1.
  void Remove(Entry* e);

 private:
  void Swap(int i, int j);
  bool Up(int i);
  void Down(int i);

  Less less_;
  std::vector<Entry*> es_;
};

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_ENTRY_H_
