// The native search popup: a borderless window with an edit control laid over the game
// window, run by a thread of its own, so that text can be typed through the system's input
// method. The owner (ui/search_input_block.h) keeps what both threads share; this seam is the
// windowing side only. Hosts without native windows have no popup system at all.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace lumora::platform {

// The search text as the guide keeps it: UTF-8, zero-terminated.
inline constexpr std::size_t kSearchTextBytes = 768;
using SearchTextBuffer = std::array<char, kSearchTextBytes>;
// What the edit control accepts, in UTF-16 code units.
inline constexpr int kSearchTextUnits = 255;

// Screen pixels.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// What the popup's thread takes from its owner each time it applies.
struct SearchPopupRequest {
  bool visible = false;
  bool activate = false;  // show, fill from `text` and take the keyboard focus
  ScreenRect rect;
  int fontSize = 0;        // character height in pixels
  SearchTextBuffer text{};  // only filled when activate is set
};

// The owner's side. Called on the popup's thread, never while the thread holds a lock of its own.
class SearchPopupOwner {
 public:
  virtual SearchPopupRequest TakeRequest() = 0;
  // Text the edit control holds, UTF-8, shorter than kSearchTextBytes.
  virtual void Commit(std::string_view text) = 0;
  // The thread could not make its windows: the owner stops using the popup.
  virtual void Disable() = 0;

 protected:
  ~SearchPopupOwner() = default;
};

// One running popup thread. Destroying it asks the thread to close its windows and waits for it.
class SearchPopup {
 public:
  virtual ~SearchPopup() = default;
  // Asks the thread to apply the owner's request; does nothing while its windows do not exist.
  // Never blocks.
  virtual void PostApply() = 0;
};

class SearchPopupSystem {
 public:
  // The top-left corner of the window's client area in screen pixels; false when it cannot be
  // read (the window is gone). Never blocks on another thread.
  virtual bool ClientOrigin(void* window, int& x, int& y) = 0;
  // Starts the popup thread over `gameWindow`; throws when the thread cannot be started.
  virtual std::unique_ptr<SearchPopup> Start(void* gameWindow, void* module, SearchPopupOwner& owner) = 0;

 protected:
  ~SearchPopupSystem() = default;
};

// The host's popup system, or null where there are no native windows.
SearchPopupSystem* NativeSearchPopups();

}  // namespace lumora::platform
