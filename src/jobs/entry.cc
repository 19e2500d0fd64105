#include "jobs/entry.h"

#include <cassert>
#include <utility>

namespace lumbra::jobs {

bool RunsBefore(const Entry& a, const Entry& b) {
  if (a.job.Priority != b.job.Priority) return a.job.Priority > b.job.Priority;
  if (a.job.Created != b.job.Created) return a.job.Created < b.job.Created;
  return a.job.ID < b.job.ID;
}

bool RetriesBefore(const Entry& a, const Entry& b) { return a.not_before < b.not_before; }

void EntryHeap::Swap(int i, int j) {
  std::swap(es_[i], es_[j]);
  es_[i]->hi = i;
  es_[j]->hi = j;
}

bool EntryHeap::Up(int i) {
  bool moved = false;
  while (i > 0) {
    int parent = (i - 1) / 2;
    if (!less_(*es_[i], *es_[parent])) break;
    Swap(i, parent);
    i = parent;
    moved = true;
  }
  return moved;
}

void EntryHeap::Down(int i) {
  int n = static_cast<int>(es_.size());
  while (true) {
    int least = i;
    int l = 2 * i + 1, r = l + 1;
    if (l < n && less_(*es_[l], *es_[least])) least = l;
    if (r < n && less_(*es_[r], *es_[least])) least = r;
    if (least == i) return;
    Swap(i, least);
    i = least;
  }
}

void EntryHeap::Push(Entry* e) {
  es_.push_back(e);
  e->hi = static_cast<int>(es_.size()) - 1;
  Up(e->hi);
}

Entry* EntryHeap::Pop() {
  Entry* first = es_.front();
  Remove(first);
  return first;
}

void EntryHeap::Remove(Entry* e) {
  int i = e->hi;
  assert(i >= 0 && i < static_cast<int>(es_.size()) && es_[i] == e);
  int last = static_cast<int>(es_.size()) - 1;
  if (i != last) Swap(i, last);
  es_.pop_back();
  e->hi = -1;
  if (i != last) {
    if (!Up(i)) Down(i);
  }
}

}  // namespace lumbra::jobs
