// The game as the addon meets it under Wine: a top-level window on the virtual display with a
// Direct3D 11 swap chain, the swap chain the host hands the addon, the game's message loop,
// and a CJK font standing in for Microsoft YaHei.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <memory>
#include <string>

namespace lumora::wintest {

// The fonts folder of this Windows, with a CJK collection standing in for Microsoft YaHei
// (msyh.ttc) when it has none; removed again at the end when it was placed here.
class StandInFont {
 public:
  StandInFont();
  ~StandInFont();
  StandInFont(const StandInFont&) = delete;
  StandInFont& operator=(const StandInFont&) = delete;
  bool Present() const;

 private:
  std::wstring path_;
  bool placed_ = false;
};

class GameWindow {
 public:
  // A visible window whose client area is width x height pixels, client origin at (x, y) on
  // the screen. Check Ready(): Wine without a display has no Direct3D device.
  GameWindow(int x, int y, int width, int height);
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  bool Ready() const { return swapChain_ != nullptr; }
  // Why not ready, for the skip message.
  const std::string& Problem() const { return problem_; }
  HWND Window() const { return window_; }

  // What the host puts into its swap-chain slot: the game's device, and its window through
  // GetDesc. Without a window, GetDesc fails, as for a host that cannot say which window
  // it draws to.
  IDXGISwapChain* HostSwapChain(bool withWindow = true);

  // One pass of the game's message loop, as a game runs it between frames.
  void Pump();
  // Pumps until `done` holds or about two seconds passed; returns `done()`.
  template <typename Done>
  bool PumpUntil(Done done) {
    for (int i = 0; i < 400; ++i) {
      Pump();
      if (done()) return true;
      Sleep(5);
    }
    return done();
  }

  POINT ClientOrigin() const;
  // Moves the window without pumping: what the move sets off arrives at the next Pump.
  void MoveClientTo(int x, int y);

 private:
  class HostChain;

  HWND window_ = nullptr;
  IDXGISwapChain* swapChain_ = nullptr;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  std::unique_ptr<HostChain> withWindow_;
  std::unique_ptr<HostChain> withoutWindow_;
  std::string problem_;
};

}  // namespace lumora::wintest
