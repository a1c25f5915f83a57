// Direct3D details of the graphics seam that the Windows tests check directly.
#pragma once

namespace lumora::platform {

// The largest texture side of a D3D_FEATURE_LEVEL value.
int MaxTextureSideForFeatureLevel(unsigned level);

}  // namespace lumora::platform
