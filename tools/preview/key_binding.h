// Key binds as the host maps them: the addon's default binding text becomes a key with
// modifiers, e.g. "ALT+SHIFT+P". A bind registered without a default ("(null)") gets F7.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

namespace lumora::preview {

struct KeyBinding {
  SDL_Keycode key = SDLK_UNKNOWN;
  bool alt = false;
  bool ctrl = false;
  bool shift = false;

  bool Matches(SDL_Keycode pressed, Uint16 modifiers) const;
  // As the host shows it, e.g. "ALT+SHIFT+P".
  std::string Text() const;
};

// Nothing when the text names no key the host knows.
std::optional<KeyBinding> ParseKeyBinding(const std::string& text);

}  // namespace lumora::preview
