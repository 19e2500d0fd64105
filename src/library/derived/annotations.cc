#include "library/derived/annotations.h"

#include "core/format.h"
#include "core/id.h"
#include "core/strings.h"
#include "core/timeutil.h"
#include "library/derived/annotations_internal.h"
#include "library/derived/highlights_internal.h"
#include "library/fts_rows.h"
#include "library/fts_rows_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/sidecar/sidecar_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

sqlitedb::Statement annotationStmt(std::string_view id, const Annotation& a) {
  return {
      "INSERT INTO annotations (id, item_id, kind, x, y, w, h, t0, t1, "
      "page, text, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET kind = "
      "excluded.kind, x = excluded.x, y = excluded.y, w = excluded.w, h = "
      "excluded.h, t0 = excluded.t0, t1 = excluded.t1, page = "
      "excluded.page, text = excluded.text, updated_at = "
      "excluded.updated_at WHERE annotations.item_id = excluded.item_id",
      {sqlitedb::Value(a.ID), sqlitedb::Value(id), sqlitedb::Value(a.Kind), a.X,
       a.Y, a.W, a.H, a.T0, a.T1, a.Page, sqlitedb::Value(a.Text),
       core::UnixMilli(a.CreatedAt), core::UnixMilli(a.UpdatedAt)}};
}

core::Result<std::vector<Annotation>> Annotations(Library& lib,
                                                  const core::Context& ctx,
                                                  std::string_view id) {
  return itemAnnotations(internal::Reader(lib, ctx), ctx, id);
}

core::Result<Annotation> AddAnnotation(Library& lib, const core::Context& ctx,
                                       std::string_view id,
                                       Annotation annotation) {
  core::Time now = core::ToMilli(internal::Now(lib));
  annotation.ID = core::NewID(now);
  annotation.CreatedAt = now;
  annotation.UpdatedAt = now;
  annotation.Text = std::string(core::TrimSpace(annotation.Text));
  if (auto r = annotation.valid(); !r) return core::Fail(r.error());
  sqlitedb::Statement st = annotationStmt(id, annotation);
  auto r = changeNotes(
      lib, ctx, id, "annotation", [&](sqlitedb::Tx& tx) -> core::Result<void> {
        // A missing item fails here, by the row's reference to it.
        auto up = tx.Exec(st.sql, st.args);
        if (!up) return core::Fail(sqlitedb::Wrap("annotation", up.error()));
        return rewriteAnnotationRows(tx, {std::string(id)});
      });
  if (!r) return core::Fail(r.error());
  return annotation;
}

core::Result<void> UpdateAnnotation(Library& lib, const core::Context& ctx,
                                    std::string_view id,
                                    Annotation annotation) {
  annotation.Text = std::string(core::TrimSpace(annotation.Text));
  if (auto r = annotation.valid(); !r) return r;
  core::Time now = core::ToMilli(internal::Now(lib));
  const Annotation& a = annotation;
  return changeNotes(
      lib, ctx, id, "annotation", [&](sqlitedb::Tx& tx) -> core::Result<void> {
        auto up = tx.Exec(
            "UPDATE annotations SET kind = ?, x = ?, y = ?, w = ?, h = ?, "
            "t0 = ?, t1 = ?, page = ?, text = ?, updated_at = ? WHERE id = ? "
            "AND item_id = ?",
            {sqlitedb::Value(a.Kind), a.X, a.Y, a.W, a.H, a.T0, a.T1, a.Page,
             sqlitedb::Value(a.Text), core::UnixMilli(now),
             sqlitedb::Value(a.ID), sqlitedb::Value(id)});
        if (!up) return core::Fail(sqlitedb::Wrap("annotation", up.error()));
        if (up->changes == 0) {
          return core::Fail(
              core::Errorf("annotation %s: %w", a.ID, core::ErrNotFound));
        }
        return rewriteAnnotationRows(tx, {std::string(id)});
      });
}

core::Result<void> DeleteAnnotation(Library& lib, const core::Context& ctx,
                                    std::string_view id,
                                    std::string_view annotation_id) {
  return changeNotes(
      lib, ctx, id, "annotation", [&](sqlitedb::Tx& tx) -> core::Result<void> {
        auto gone =
            tx.Exec("DELETE FROM annotations WHERE id = ? AND item_id = ?",
                    {sqlitedb::Value(annotation_id), sqlitedb::Value(id)});
        if (!gone) {
          return core::Fail(sqlitedb::Wrap("annotation", gone.error()));
        }
        return rewriteAnnotationRows(tx, {std::string(id)});
      });
}

core::Result<std::map<std::string, int64_t>> AnnotationCounts(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids) {
  return countsBy(lib, ctx, "annotations", ids);
}

std::optional<Annotation> AnnotationHit(
    Library& lib, const core::Context& ctx, std::string_view id,
    const std::vector<search::Term>& terms) {
  auto annotations = Annotations(lib, ctx, id);
  if (!annotations) return std::nullopt;
  std::vector<std::string> texts;
  for (const Annotation& a : *annotations) texts.push_back(a.Text);
  int best = mostTerms(texts, terms);
  if (best < 0) return std::nullopt;
  return (*annotations)[static_cast<size_t>(best)];
}

}  // namespace lumbra::library
