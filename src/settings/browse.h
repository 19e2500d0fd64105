// The section "browse" of the settings document: the library browser and the
// item viewer.
#ifndef LUMBRA_SETTINGS_BROWSE_H_
#define LUMBRA_SETTINGS_BROWSE_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumbra::settings {

// Every field is omitted from the stored text when empty.
struct Browse {
  double ThumbSize = 0;            // "thumbSize": grid thumbnail size; 0 or 96..360
  std::string Sort;                // "sort": sort key of the item list
  bool Asc = false;                // "asc": ascending order
  std::string Layout;              // "layout": "justified", "grid", "masonry" or "list"
  bool ClickOpens = false;         // "clickOpens": one click opens
  bool OpenBeside = false;         // "openBeside": items open beside the grid
  double BesideWidth = 0;          // "besideWidth": width of that view; not negative
  bool ShowInspector = false;      // "showInspector": details panel shown
  bool InspectorSimilar = false;   // "inspectorSimilar": it opens on similar items
  bool ShowTranscript = false;     // "showTranscript": transcript panel shown
  bool HidePDFPages = false;       // "hidePDFPages": PDF page strip hidden
  bool AutoHideItemStrip = false;  // "autoHideItemStrip"
  // "collapsedFolders": per library id, the folder ids folded in the sidebar.
  std::map<std::string, std::vector<std::string>> CollapsedFolders;
  std::vector<std::string> ListOrder;        // "listOrder": list column order
  std::map<std::string, float> ListWidths;   // "listWidths": list column widths
  bool SystemQuickLook = false;    // "systemQuickLook"
  bool NoQuickDepth = false;       // "noQuickDepth"
  bool HideNames = false;          // "hideNames"
  std::string ThumbBack;           // "thumbBack": "", "checker", "black" or "white"
  bool NoHoverFrames = false;      // "noHoverFrames"
  bool HoverAudio = false;         // "hoverAudio"
  std::optional<double> PlayerVolume;  // "playerVolume", omitted when absent: 0..1
  bool PlayerMuted = false;        // "playerMuted"
  std::string PageAxis;            // "pageAxis": "horizontal" or "vertical"
  std::string SwipeAxis;           // "swipeAxis": "horizontal" or "vertical"
  std::string TimelineAxis;        // "timelineAxis": "horizontal" or "vertical"
  bool NoPinchBack = false;        // "noPinchBack"
  bool PageAxisHinted = false;     // "pageAxisHinted"

  // False only when PageAxis is exactly "horizontal".
  bool PagesVertical() const;
  // False only when SwipeAxis is exactly "horizontal".
  bool SwipesVertical() const;
  // True only when TimelineAxis is exactly "vertical".
  bool TimelineVertical() const;
  // The player volume: 0 when muted, 1 when unset, else PlayerVolume held
  // within 0..1.
  double Volume() const;

  bool operator==(const Browse&) const = default;
};

namespace internal {
// Clamps the thumbnail size and side-view width and checks the thumbnail
// background.
void NormalizeBrowse(Browse& b);
}  // namespace internal

}  // namespace lumbra::settings

#endif  // LUMBRA_SETTINGS_BROWSE_H_
