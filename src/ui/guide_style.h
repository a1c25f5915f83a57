// The guide's look: style variables and the 24 colours of the palette, pushed around the
// guide window and the options page.
#pragma once

#include <optional>

namespace lumora {

inline constexpr int kGuideStyleColours = 24;

// Pushes the style variables, then alpha = opacity x the current style alpha / 100 when an
// opacity is given (the guide window; the options page gives none), then the colours.
// Returns how many style variables were pushed: 10, or 11 with the alpha.
int PushGuideStyle(std::optional<int> opacityPercent);
// Pops the colours and the given number of style variables.
void PopGuideStyle(int styleVariables);

// The guide's look for one scope, popped when it goes (also on a throw).
class GuideStyleScope {
 public:
  explicit GuideStyleScope(std::optional<int> opacityPercent) : styleVariables_(PushGuideStyle(opacityPercent)) {}
  ~GuideStyleScope() { PopGuideStyle(styleVariables_); }
  GuideStyleScope(const GuideStyleScope&) = delete;
  GuideStyleScope& operator=(const GuideStyleScope&) = delete;

 private:
  int styleVariables_;
};

// Muted text: drawn in the muted colour and wrapped at the right edge of the region.
void MutedText(const char* text);

}  // namespace lumora
