// Scopes for ImGui's paired calls: each ends what it began when it goes, also when the drawing
// inside throws. The render callbacks catch everything, and the host's frame must still find
// every Begin ended and every push popped.
#pragma once

#include "imgui.h"

namespace lumora {

class ImGuiScope {
 public:
  ImGuiScope() = default;
  ImGuiScope(const ImGuiScope&) = delete;
  ImGuiScope& operator=(const ImGuiScope&) = delete;
};

// ImGui::End is due whatever Begin returned.
class WindowScope : ImGuiScope {
 public:
  WindowScope(const char* name, bool* open, ImGuiWindowFlags flags) : visible_(ImGui::Begin(name, open, flags)) {}
  ~WindowScope() { ImGui::End(); }
  bool Visible() const { return visible_; }

 private:
  bool visible_;
};

// ImGui::EndChild is due whatever BeginChild returned.
class ChildScope : ImGuiScope {
 public:
  ChildScope(const char* id, const ImVec2& size, bool border, ImGuiWindowFlags flags) {
    ImGui::BeginChild(id, size, border, flags);
  }
  ~ChildScope() { ImGui::EndChild(); }
};

class IdScope : ImGuiScope {
 public:
  explicit IdScope(const char* id) { ImGui::PushID(id); }
  explicit IdScope(int id) { ImGui::PushID(id); }
  ~IdScope() { ImGui::PopID(); }
};

class StyleVarScope : ImGuiScope {
 public:
  StyleVarScope(ImGuiStyleVar variable, const ImVec2& value) { ImGui::PushStyleVar(variable, value); }
  StyleVarScope(ImGuiStyleVar variable, float value) { ImGui::PushStyleVar(variable, value); }
  ~StyleVarScope() { ImGui::PopStyleVar(); }
};

class StyleColourScope : ImGuiScope {
 public:
  StyleColourScope(ImGuiCol slot, const ImVec4& colour) { ImGui::PushStyleColor(slot, colour); }
  ~StyleColourScope() { ImGui::PopStyleColor(); }
};

class TextWrapScope : ImGuiScope {
 public:
  explicit TextWrapScope(float wrapLocalX) { ImGui::PushTextWrapPos(wrapLocalX); }
  ~TextWrapScope() { ImGui::PopTextWrapPos(); }
};

class TooltipScope : ImGuiScope {
 public:
  TooltipScope() { ImGui::BeginTooltip(); }
  ~TooltipScope() { ImGui::EndTooltip(); }
};

// TreePop only for a node that opened.
class TreeNodeScope : ImGuiScope {
 public:
  TreeNodeScope(const char* label, ImGuiTreeNodeFlags flags) : open_(ImGui::TreeNodeEx(label, flags)) {}
  ~TreeNodeScope() {
    if (open_) ImGui::TreePop();
  }
  bool Open() const { return open_; }

 private:
  bool open_;
};

// EndPopup only for a popup that is open.
class PopupScope : ImGuiScope {
 public:
  PopupScope(const char* id, ImGuiWindowFlags flags) : open_(ImGui::BeginPopup(id, flags)) {}
  ~PopupScope() {
    if (open_) ImGui::EndPopup();
  }
  bool Open() const { return open_; }

 private:
  bool open_;
};

// EndCombo only for a combo whose list opened.
class ComboScope : ImGuiScope {
 public:
  ComboScope(const char* label, const char* preview) : open_(ImGui::BeginCombo(label, preview)) {}
  ~ComboScope() {
    if (open_) ImGui::EndCombo();
  }
  bool Open() const { return open_; }

 private:
  bool open_;
};

}  // namespace lumora
