// The frame callback's steps that are not drawing: guide reads, the visit that lasts while the
// window is open, and collecting a finished detail read.
#pragma once

#include <string_view>

#include "ui/guide_state.h"

namespace lumora {

// Starts a guide read for the pair on the addon's catalog transport and keeps it as the
// pending detail read, dropping any earlier one.
void RequestGuide(std::string_view categoryId, std::string_view slug);

// First drawn frame after opening: asks the player to open the loaded video again, or asks
// for the detail a closed window cancelled.
void StartVisit(GuideState& guide);
// First frame after closing: cancels the guide reads and stops the preview, remembering where
// it was so that the next visit resumes there.
void EndVisit(GuideState& guide);

// Takes the pending detail read when it is done and applies its outcome. True when a detail
// arrived in this frame and is present (the player then trusts its video id).
bool CompleteDetailRead(GuideState& guide);

}  // namespace lumora
