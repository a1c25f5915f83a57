// lumora::Playback on the Windows engine, the way the window drives it: open over two tracks,
// play, UploadFrame once per drawn frame into the texture on the game's device. Under Wine 8 the
// open must fail cleanly (no aggregate source there) and leave the object empty.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "media_test_support.h"
#include "playback/playback.h"

namespace lumora::wintest {
namespace {

using namespace std::chrono_literals;

TEST(PlaybackWindowsTest, OpensPlaysAndUploadsOrFailsCleanlyUnderWine) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  auto video = LoadTestTrack("video-360-avc.m4s");
  auto audio = LoadTestTrack("audio-30216.m4s");
  if (!video || !audio) {
    CoUninitialize();
    GTEST_SKIP() << "no generated test media in " << TestMediaWhere();
  }
  GameDevice game;
  {
    Playback playback;
    EXPECT_EQ(playback.Seek(1.0), hresult::kUnexpected);  // not open yet
    const HResult rc = playback.Open(12ull * 10000000, [&](platform::MediaEngineSource& out) {
      out.video = std::make_shared<MemoryByteSource>(std::move(*video), "video");
      out.audio = std::make_shared<MemoryByteSource>(std::move(*audio), "audio");
      return hresult::kOk;
    });
    if (RunningUnderWine()) {
      EXPECT_EQ(rc, static_cast<HResult>(E_NOTIMPL));
      EXPECT_EQ(playback.Engine(), nullptr);
      EXPECT_EQ(playback.Seek(1.0), hresult::kUnexpected);
      playback.Close();
      playback.Close();
    } else if (SUCCEEDED(game.result)) {
      ASSERT_EQ(rc, hresult::kOk);
      ASSERT_NE(playback.Engine(), nullptr);
      playback.Engine()->SetMuted(true);
      playback.Engine()->Play();
      HResult upload = hresult::kFalse;
      int uploads = 0;
      const auto start = std::chrono::steady_clock::now();
      while (uploads < 10 && std::chrono::steady_clock::now() - start < 60s) {
        upload = playback.UploadFrame(game.Graphics());
        if (Failed(upload)) break;
        uploads += upload == hresult::kOk;
        std::this_thread::sleep_for(16ms);
      }
      EXPECT_EQ(uploads, 10) << std::hex << HResultBits(upload);
      EXPECT_EQ(playback.TextureWidth(), 640u);
      EXPECT_EQ(playback.TextureHeight(), 360u);
      EXPECT_NE(playback.TextureView(), nullptr);
      EXPECT_EQ(playback.Seek(5.0), hresult::kOk);
      playback.Close();
      EXPECT_EQ(playback.Engine(), nullptr);
    }
  }
  CoUninitialize();
}

}  // namespace
}  // namespace lumora::wintest
