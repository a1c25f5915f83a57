// What the render thread and the search popup's thread share, and the render thread's side of
// it: attach, sync, show, hide and shutdown. The popup's thread only takes requests and commits
// text through the owner interface; neither side ever waits for the other except at shutdown.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/search_popup.h"

namespace lumora {

// Where the search field sits, in game-window client pixels.
struct SearchFieldRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class SearchInput final : public platform::SearchPopupOwner {
 public:
  // Null system: the host has no native windows, and the input never attaches.
  explicit SearchInput(platform::SearchPopupSystem* system);
  ~SearchInput();
  SearchInput(const SearchInput&) = delete;
  SearchInput& operator=(const SearchInput&) = delete;

  // ---- render thread ----
  void Attach(void* gameWindow, void* module);
  // Attached and not disabled: the popup does the typing.
  bool Usable() const;
  // Copies newly committed text into `text`; true when that changed it.
  bool Sync(platform::SearchTextBuffer& text);
  void Show(const platform::SearchTextBuffer& text, SearchFieldRect field, int fontSize, bool activate);
  void Hide();
  // Stops and joins the popup's thread, then forgets the game window.
  void Shutdown();

  // ---- popup thread ----
  platform::SearchPopupRequest TakeRequest() override;
  void Commit(std::string_view text) override;
  void Disable() override;

 private:
  void PostApply();

  platform::SearchPopupSystem* const system_;
  // Render thread.
  void* gameWindow_ = nullptr;
  void* module_ = nullptr;
  std::unique_ptr<platform::SearchPopup> popup_;

  std::atomic<bool> disabled_{false};

  std::mutex mutex_;  // guards the fields below
  bool visible_ = false;
  bool activate_ = false;
  platform::ScreenRect rect_;
  int fontSize_ = 0;
  platform::SearchTextBuffer textToEdit_{};
  platform::SearchTextBuffer editedText_{};
  bool textChanged_ = false;
};

}  // namespace lumora
