// The video service's view and play-URL answers for one sample video whose two tracks are
// generated files served at /media/track/ (media_file_routes.h), so that a tracks request
// through the network helper leads to media the same scripted server serves. For the Windows
// tests under Wine, which cannot run the dev server.
#pragma once

#include "support/scripted_server.h"

namespace lumora::test {

inline constexpr char kSampleVideoBvid[] = "BV1Zc8Lp3XaN";
// Its one part's track pair: 360 lines, 640 wide, 120 s.
inline constexpr char kSampleVideoTrack[] = "video-360-avc.m4s";
inline constexpr char kSampleAudioTrack[] = "audio-30216.m4s";

void InstallSampleVideoRoutes(ScriptedServer& server);

}  // namespace lumora::test
