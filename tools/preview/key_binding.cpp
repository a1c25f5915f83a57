/*
 * Turns a binding text into a key with modifier flags, tests key presses against it and writes it
 * back as text. Parsing splits at plus signs and compares in upper case; every part before the
 * last must be a modifier, and the last names the key.
 */
#include "key_binding.h"

#include <cctype>
#include <vector>

namespace lumora::preview {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Empty pieces are kept, so "ALT+" gives "ALT" and "", which the parser then rejects.
std::vector<std::string> SplitPlus(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == '+') {
      parts.push_back(current);
      current.clear();
    } else if (c != ' ') {
      current += c;
    }
  }
  parts.push_back(current);
  return parts;
}

SDL_Keycode KeyFromName(const std::string& name) {
  // SDL's codes for letters are the lowercase characters, so "P" has to become 'p'.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return static_cast<SDL_Keycode>(std::tolower(static_cast<unsigned char>(name[0])));
  // The names key binds are usually written with, where SDL's own differ.
  if (name == "ENTER") return SDLK_RETURN;
  if (name == "ESC") return SDLK_ESCAPE;
  return SDL_GetKeyFromName(name.c_str());
}

}  // namespace

std::optional<KeyBinding> ParseKeyBinding(const std::string& text) {
  if (text == "(null)" || text.empty()) {
    KeyBinding binding;
    binding.key = SDLK_F7;
    return binding;
  }
  KeyBinding binding;
  const std::vector<std::string> parts = SplitPlus(text);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string part = Upper(parts[i]);
    if (part.empty()) return std::nullopt;
    const bool last = i + 1 == parts.size();
    if (!last) {
      if (part == "ALT") {
        binding.alt = true;
      } else if (part == "CTRL" || part == "CONTROL") {
        binding.ctrl = true;
      } else if (part == "SHIFT") {
        binding.shift = true;
      } else {
        return std::nullopt;
      }
      continue;
    }
    binding.key = KeyFromName(part);
  }
  if (binding.key == SDLK_UNKNOWN) return std::nullopt;
  return binding;
}

// Modifiers must match exactly: a bind of ALT+P does not fire with Shift also held. Either the
// left or the right key counts, and Caps Lock or Num Lock is ignored.
bool KeyBinding::Matches(SDL_Keycode pressed, Uint16 modifiers) const {
  return pressed == key && ((modifiers & KMOD_ALT) != 0) == alt && ((modifiers & KMOD_CTRL) != 0) == ctrl &&
         ((modifiers & KMOD_SHIFT) != 0) == shift;
}

// The order is fixed, so "shift+alt+p" reads back as "ALT+SHIFT+P".
std::string KeyBinding::Text() const {
  std::string text;
  if (ctrl) text += "CTRL+";
  if (alt) text += "ALT+";
  if (shift) text += "SHIFT+";
  return text + Upper(SDL_GetKeyName(key));
}

}  // namespace lumora::preview
