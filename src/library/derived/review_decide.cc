// Decide: a batch of review decisions applied in one transaction, with the
// keyword rows they change.
#include "library/derived/review.h"
#include "library/derived/review_internal.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/format.h"
#include "core/strings.h"
#include "library/catalogue/suggestion_tags_internal.h"
#include "library/catalogue/tag_maker.h"
#include "library/catalogue/tag_maker_internal.h"
#include "library/derived/suggestions_internal.h"
#include "library/derived/texts_internal.h"
#include "library/fts_internal.h"
#include "library/fts_rows_internal.h"
#include "library/library_internal.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "library/model/schema.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

// The write of one Decide inside its transaction.
class Decider {
 public:
  Decider(sqlitedb::Tx& tx, core::Time now)
      : tx_(tx), now_(now), now_ms_(sqlitedb::MS(now)) {}

  // Applies one decision; a suggestion no longer pending changes nothing.
  core::Result<void> apply(const Decision& d) {
    if (d.What == "tag") return tag(d);
    if (d.What == "folder") return folder(d);
    return field(d);
  }

  // Rewrites the keyword metadata rows of the items whose names or accepted
  // tags changed.
  core::Result<void> indexed() {
    for (const std::string& id : renamed_) {
      if (auto r = rewriteMetaRow(tx_, id); !r) return r;
    }
    return {};
  }

  bool made() const { return made_; }

 private:
  // Moves a pending suggestion to the decision's state; true when it was
  // still pending.
  core::Result<bool> decided(std::string_view sql, sqlitedb::Args args) {
    auto r = tx_.Exec(sql, args);
    if (!r) return core::Fail(r.error());
    return r->changes > 0;
  }

  core::Result<void> exec(const sqlitedb::Statement& st) {
    auto r = tx_.Exec(st.sql, st.args);
    if (!r) return core::Fail(r.error());
    return {};
  }

  core::Result<void> tag(const Decision& d) {
    auto changed = decided(
        "UPDATE item_tags SET state = ? WHERE item_id = ? AND tag_id = ? AND "
        "state = 'suggested'",
        {sqlitedb::Value(d.State), sqlitedb::Value(d.Item),
         sqlitedb::Value(d.Key)});
    if (!changed) return core::Fail(changed.error());
    if (*changed && d.State == "accepted") renamed_.insert(d.Item);
    return {};
  }

  core::Result<void> folder(const Decision& d) {
    auto changed = decided(
        "UPDATE folder_suggestions SET state = ? WHERE item_id = ? AND "
        "folder_id = ? AND state = 'suggested'",
        {sqlitedb::Value(d.State), sqlitedb::Value(d.Item),
         sqlitedb::Value(d.Key)});
    if (!changed) return core::Fail(changed.error());
    if (!*changed || d.State != "accepted") return {};
    return exec(folderMembership(d.Item, d.Key, now_ms_));
  }

  core::Result<void> field(const Decision& d) {
    auto changed = decided(
        "UPDATE field_suggestions SET state = ? WHERE item_id = ? AND field = "
        "? AND value = ? AND state = 'suggested'",
        {sqlitedb::Value(d.State), sqlitedb::Value(d.Item),
         sqlitedb::Value(d.Key), sqlitedb::Value(d.Value)});
    if (!changed) return core::Fail(changed.error());
    if (!*changed || d.State != "accepted") return {};
    if (d.Key == "title" || d.Key == "filename") return rename(d);
    if (d.Key == "new_tag") return newTag(d);
    if (d.Key == "summary") return summary(d);
    return {};
  }

  // The item takes the name; its file on disk keeps its own.
  core::Result<void> rename(const Decision& d) {
    std::string name = cleanNameLogged("item", d.Value, kItemNameLimit);
    if (name.empty()) return {};
    if (auto r =
            exec({"UPDATE items SET name = ?, updated_at = ? WHERE id = ?",
                  {sqlitedb::Value(name), now_ms_, sqlitedb::Value(d.Item)}});
        !r) {
      return r;
    }
    renamed_.insert(d.Item);
    return exec(
        {"UPDATE field_suggestions SET state = 'rejected' WHERE "
         "item_id = ? AND field IN ('title', 'filename') AND state = "
         "'suggested'",
         {sqlitedb::Value(d.Item)}});
  }

  // The tag is made here, inside the transaction: a batch that fails leaves
  // no tag behind.
  core::Result<void> newTag(const Decision& d) {
    auto tags = ensureTags(tx_, {d.Value}, now_, &made_);
    if (!tags) return core::Fail(tags.error());
    if (tags->empty()) return {};
    const std::string& id = tags->front().ID;
    std::string gloss(core::TrimSpace(d.GlossEN));
    if (!gloss.empty()) {
      if (auto r =
              exec({"UPDATE tags SET gloss_en = ?, updated_at = ? WHERE "
                    "id = ? AND gloss_en = ''",
                    {sqlitedb::Value(gloss), now_ms_, sqlitedb::Value(id)}});
          !r) {
        return r;
      }
    }
    renamed_.insert(d.Item);
    return exec(
        {"INSERT INTO item_tags (item_id, tag_id, source, state, "
         "confidence, created_at) VALUES (?, ?, 'ai', 'accepted', 1, "
         "?) ON CONFLICT (item_id, tag_id) DO UPDATE SET state = "
         "'accepted'",
         {sqlitedb::Value(d.Item), sqlitedb::Value(id), now_ms_}});
  }

  core::Result<void> summary(const Decision& d) {
    std::string text(core::TrimSpace(d.Value));
    if (text.empty()) return {};
    auto fp = tx_.Query(
        "SELECT model_fp FROM field_suggestions WHERE item_id = ? AND field = "
        "'summary' AND value = ?",
        {sqlitedb::Value(d.Item), sqlitedb::Value(d.Value)});
    if (!fp) return core::Fail(fp.error());
    std::string model =
        fp->rows.empty() ? "summary" : sqlitedb::AsString(fp->rows[0][0]);
    // An existing caption keeps its language and segments.
    const Text caption{.Kind = "caption", .Content = text, .ModelFP = model};
    for (const auto& st : textStmts(d.Item, caption, core::UnixMilli(now_),
                                    TextUpdate::kContent)) {
      if (auto r = exec(st); !r) return r;
    }
    return exec(
        {"UPDATE field_suggestions SET state = 'rejected' WHERE "
         "item_id = ? AND field = 'summary' AND state = 'suggested'",
         {sqlitedb::Value(d.Item)}});
  }

  sqlitedb::Tx& tx_;
  core::Time now_;
  sqlitedb::Value now_ms_;
  bool made_ = false;
  std::set<std::string> renamed_;  // items whose keyword metadata changed
};

// Refuses the batch before anything is written when one decision has a
// state or a What it cannot apply.
core::Result<void> checkDecisions(const std::vector<Decision>& decisions) {
  for (const Decision& d : decisions) {
    if (d.State != "accepted" && d.State != "rejected") {
      return core::Fail(
          core::Errorf("decision %q: %w", d.State, core::ErrInvalidRequest));
    }
    if (d.What != "tag" && d.What != "folder" && d.What != "field") {
      return core::Fail(core::Errorf("decision about %q: %w", d.What,
                                     core::ErrInvalidRequest));
    }
  }
  return {};
}

}  // namespace

core::Result<void> Decide(Library& lib, const core::Context& ctx,
                          const std::vector<Decision>& decisions) {
  if (decisions.empty()) return {};
  if (auto r = checkDecisions(decisions); !r) return r;
  const bool tags_file =
      std::any_of(decisions.begin(), decisions.end(), [](const Decision& d) {
        return d.What == "field" && d.Key == "new_tag" && d.State == "accepted";
      });
  Ids rejected_tags;
  for (const Decision& d : decisions) {
    if (d.What == "tag" && d.State == "rejected")
      rejected_tags.push_back(d.Key);
  }

  bool committed = false, made = false;
  auto r = internal::Change(
      lib, ctx, changeItems | (tags_file ? changeTags : 0u),
      [&]() -> core::Result<Ids> {
        const core::Time now = core::ToMilli(internal::Now(lib));
        bool made_here = false;
        auto done = internal::Writer(lib).InTransaction(
            ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
              Decider decider(tx, now);
              for (const Decision& d : decisions) {
                if (auto a = decider.apply(d); !a) return a;
              }
              made_here = decider.made();
              return decider.indexed();
            });
        if (!done) return core::Fail(sqlitedb::Wrap("decide", done.error()));
        committed = true;
        made = made_here;
        Ids named;
        for (const Decision& d : decisions) named.push_back(d.Item);
        return named;
      });
  // What committed is announced and pruned even when a sidecar failed; the
  // change's error comes first.
  if (!committed) return r;
  core::Result<void> out = r;
  if (made) {
    if (auto t = internal::TagsMade(lib, ctx); !t && out) out = t;
  }
  announceSuggestions(lib, {});
  if (auto p = pruneTagsAmong(lib, ctx, rejected_tags); !p && out) out = p;
  return out;
}

}  // namespace lumbra::library
