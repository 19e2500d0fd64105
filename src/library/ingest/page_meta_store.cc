#include "library/ingest/page_meta_store.h"

#include "atomicfile/read.h"
#include "core/strings.h"
#include "library/catalogue/item_rows.h"
#include "library/derived/texts.h"
#include "library/ingest/attachments.h"
#include "library/ingest/notes.h"
#include "library/library.h"
#include "library/library_internal.h"

namespace lumbra::library {

core::Result<void> SetPageMeta(Library& lib, const core::Context& ctx,
                               std::string_view id, const PageMeta& meta) {
  PageMeta clean = meta.Clean();
  if (clean.Saved == core::Time{}) clean.Saved = internal::Now(lib);
  if (auto r = WriteAttachment(lib, id, kPageMetaFile, PageMetaText(clean));
      !r) {
    return r;
  }
  if (clean.Description.empty()) return {};
  auto caption = ItemText(lib, ctx, id, "caption");
  if (!caption) return core::Fail(caption.error());
  if (*caption) return {};
  if (auto item = ItemByID(lib, ctx, id);
      item && core::TrimSpace(item->Note) == core::TrimSpace(clean.Description)) {
    return {};
  }
  Text text;
  text.Kind = "caption";
  text.Content = clean.Description;
  return SetText(lib, ctx, id, text);
}

std::optional<PageMeta> PageMetaOf(const Library& lib, std::string_view id) {
  std::string path =
      AttachmentsDir(lib, id) + "/" + std::string(kPageMetaFile);
  auto text = atomicfile::ReadSmall(path, kPageMetaLimit);
  if (!text) return std::nullopt;
  return ParsePageMeta(*text);
}

}  // namespace lumbra::library
