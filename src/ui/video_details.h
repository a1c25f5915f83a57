// The selected video's details: the header above the player and the block below it.
#pragma once

namespace lumora {

// Collection, title and meta line, or the loading and failure texts.
void DrawVideoHeader();
// Part chooser, open-in-browser button, rights notice and description; draws only with a
// detail present.
void DrawVideoDetails();

// Opens the selected part's page on the video service in the default browser and records
// the outcome in the guide state's browser-failed flag. Returns whether it was handed over.
bool OpenVideoPage();

}  // namespace lumora
