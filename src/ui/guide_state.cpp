/*
 * Holds the one guide state that the panels share and puts it back to its starting values, after
 * which the catalog browser is reset too.
 */
#include "ui/guide_state.h"

#include "ui/catalog_browser.h"

namespace lumora {

GuideState& Guide() {
  // Constructed on the first call, which C++ guards against concurrent callers; later calls return
  // the same object.
  static GuideState state;
  return state;
}

void ResetGuideState() {
  GuideState& guide = Guide();
  guide.windowOpen = false;
  guide.visitActive = false;
  guide.focusRequest = false;
  guide.openRequest.store(false);
  guide.passthroughToggleRequest.store(false);
  guide.passthrough = false;
  guide.inWindowFullscreen = false;
  guide.searchText.fill('\0');
  guide.selectedCategory.clear();
  guide.selectedVideo.clear();
  guide.videoDetail.reset();
  guide.pendingDetail.reset();
  guide.detailStatus = 0;
  guide.selectedPart = 0;
  guide.browserFailed = false;
  guide.keybindsRegistered = false;
  // The browser's filter keeps a snapshot reference between frames.
  ResetCatalogBrowser();
}

}  // namespace lumora
