#include "library/model/version_rows_internal.h"

#include "library/model/item_row_internal.h"

namespace lumbra::library {

Version versionFromRow(const store::sqlitedb::Row& rw) {
  return Version{
      .ID = rw.Text(0),
      .N = rw.Int(1),
      .Label = rw.Text(2),
      .Storage = rw.Text(3),
      .RelPath = rw.Text(4),
      .AbsPath = rw.Text(5),
      .FileName = rw.Text(6),
      .Ext = rw.Text(7),
      .MIME = rw.Text(8),
      .Size = rw.Int(9),
      .Hash = rw.Text(10),
      .Width = rw.Int(11),
      .Height = rw.Int(12),
      .Duration = rw.Float(13),
      .Plugin = rw.Text(14),
      .Params = rw.Text(15),
      .CreatedAt = rowTime(rw, 16),
      .Kept = rw.Int(17) != 0,
  };
}

bool isItemFile(const Item& item, const Version& version) {
  if (version.Storage != item.Storage) return false;
  return version.Storage == kLinked ? version.AbsPath == item.AbsPath
                                    : version.RelPath == item.RelPath;
}

}  // namespace lumbra::library
