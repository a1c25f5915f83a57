/*
 * Carries the wanted state of the search field to a native popup and the text typed there back.
 * Show and Hide store the state under the mutex and then post; the popup answers by calling
 * TakeRequest, and its text waits in Commit's buffer until Sync fetches it. Only the latest state
 * is kept, so several changes before a TakeRequest merge into one. Attach comes first: without a
 * game window, Show does nothing.
 */
#include "ui/search_input_block.h"

#include <algorithm>

namespace lumora {

SearchInput::SearchInput(platform::SearchPopupSystem* system) : system_(system) {}

SearchInput::~SearchInput() { Shutdown(); }

void SearchInput::Attach(void* gameWindow, void* module) {
  // The window stays null, which keeps Usable false and Show away from the null system.
  if (system_ == nullptr) return;
  gameWindow_ = gameWindow;
  module_ = module;
}

bool SearchInput::Usable() const { return gameWindow_ != nullptr && !disabled_.load(); }

bool SearchInput::Sync(platform::SearchTextBuffer& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!textChanged_) return false;
  textChanged_ = false;
  if (editedText_ == text) return false;
  text = editedText_;
  return true;
}

void SearchInput::Show(const platform::SearchTextBuffer& text, SearchFieldRect field, int fontSize, bool activate) {
  if (!Usable()) return;
  int x = 0;
  int y = 0;
  if (!system_->ClientOrigin(gameWindow_, x, y)) {
    bool wasVisible = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wasVisible = visible_;
      visible_ = false;
    }
    // Posted with the mutex released, because TakeRequest needs it to answer.
    if (wasVisible) PostApply();
    return;
  }
  const platform::ScreenRect rect{field.left + x, field.top + y, field.right + x, field.bottom + y};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every frame shows the field again: only a change is worth a message.
    if (!activate && visible_ && rect_ == rect && fontSize_ == fontSize) return;
    visible_ = true;
    rect_ = rect;
    fontSize_ = fontSize;
    if (activate) {
      // Stays set through later calls without `activate` until TakeRequest hands it over once.
      activate_ = true;
      textToEdit_ = text;
    }
  }
  // The thread starts at the first click on the field, not before.
  if (activate && popup_ == nullptr) {
    try {
      // The state is already stored, so the new thread may call TakeRequest at once.
      popup_ = system_->Start(gameWindow_, module_, *this);
    } catch (...) {
      // Usable is false from here on, and Show returns early until Shutdown clears the flag.
      disabled_.store(true);
      return;
    }
  }
  PostApply();
}

void SearchInput::Hide() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!visible_) return;
    visible_ = false;
  }
  PostApply();
}

void SearchInput::Shutdown() {
  // Done first and without the mutex: the thread may be waiting for it in Commit, and joining
  // while holding it would never end. Afterwards no late commit can set the fields cleared below.
  popup_.reset();  // stops and joins the thread
  {
    std::lock_guard<std::mutex> lock(mutex_);
    visible_ = false;
    activate_ = false;
    textChanged_ = false;
  }
  gameWindow_ = nullptr;
  module_ = nullptr;
  disabled_.store(false);
}

platform::SearchPopupRequest SearchInput::TakeRequest() {
  std::lock_guard<std::mutex> lock(mutex_);
  platform::SearchPopupRequest request;
  request.visible = visible_;
  request.activate = activate_;
  request.rect = rect_;
  request.fontSize = fontSize_;
  if (activate_) request.text = textToEdit_;
  activate_ = false;
  return request;
}

void SearchInput::Commit(std::string_view text) {
  // Too long for the buffer: dropped whole rather than cut inside a character.
  if (text.size() >= editedText_.size()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Clears the tail of a longer earlier text, which would otherwise follow the new one and upset
  // Sync's comparison of whole buffers.
  editedText_.fill('\0');
  std::copy(text.begin(), text.end(), editedText_.begin());
  textChanged_ = true;
}

void SearchInput::Disable() { disabled_.store(true); }

void SearchInput::PostApply() {
  if (popup_ != nullptr) popup_->PostApply();
}

}  // namespace lumora
