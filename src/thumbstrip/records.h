// How the strip's and the sprite's records stand in their JSON files.
#ifndef LUMBRA_THUMBSTRIP_RECORDS_H_
#define LUMBRA_THUMBSTRIP_RECORDS_H_

#include <cstdint>

#include "core/json_record.h"
#include "thumbstrip/sprite.h"

namespace lumbra::thumbstrip {

// "strip.json" of a frames folder.
struct Described {
  int64_t Version = 0;
  Source Src;
  double Interval = 0;
  int64_t Box = 0;
  int64_t Count = 0;
  int64_t Width = 0;
  int64_t Height = 0;
};

template <typename V, typename R>
  requires core::RecordOf<R, Source>
void VisitFields(V& v, R& r) {
  v.Field("path", r.Path);
  v.Field("size", r.Size);
  v.Field("mtime", r.ModTime);
}

template <typename V, typename R>
  requires core::RecordOf<R, Described>
void VisitFields(V& v, R& r) {
  v.Field("version", r.Version);
  v.Field("source", r.Src);
  v.Field("interval", r.Interval);
  v.Field("box", r.Box);
  v.Field("count", r.Count);
  v.Field("width", r.Width);
  v.Field("height", r.Height);
}

template <typename V, typename R>
  requires core::RecordOf<R, Sprite>
void VisitFields(V& v, R& r) {
  v.Field("version", r.Version);
  v.Field("image", r.Image);
  v.Field("interval", r.Interval);
  v.Field("count", r.Count);
  v.Field("cols", r.Cols);
  v.Field("rows", r.Rows);
  v.Field("width", r.Width);
  v.Field("height", r.Height);
  v.Field("duration", r.Duration);
  v.Field("source", r.Src);
}

}  // namespace lumbra::thumbstrip

#endif  // LUMBRA_THUMBSTRIP_RECORDS_H_
