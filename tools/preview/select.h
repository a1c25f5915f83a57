// --select BVID [--part N] [--play]: chooses a video in the guide's tree the way a person would,
// with the pointer. The addon draws into the host's ImGui context, so after each frame the host
// can see which item the pointer hovers; the selector moves the pointer down the tree a few
// pixels a frame until the collection's row is hovered, clicks it (the collection opens), does
// the same for the video's row, then, when asked, picks the part in the part chooser and clicks
// the video area once the details are shown. Nothing is called inside the addon.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ImGuiContext;
struct ImGuiWindow;

namespace lumora::preview {

struct SelectRequest {
  std::string bvid;
  std::uint32_t part = 0;  // 0: leave the part chooser alone
  bool play = false;
};

// The collection that lists the video: the first catalog document (cache or seed, version 1)
// that lists the slug of `bvid`. Empty when none does.
std::string FindCollectionOf(const std::string& bvid, const std::vector<std::string>& catalogFiles);

// The guide window (child null), or one of its child regions by the name the addon gave it;
// null when it is not drawn.
ImGuiWindow* FindGuideWindow(ImGuiContext* context, const char* child);

// One frame of the selector's input: the pointer (and its button), wheel steps.
struct SelectorInput {
  bool active = false;  // false: the selector leaves the pointer alone this frame
  float x = 0.0f;
  float y = 0.0f;
  bool down = false;
  int wheel = 0;
  bool captureText = false;  // log this frame's text (to read the part labels)
};

class VideoSelector {
 public:
  VideoSelector(SelectRequest request, std::string collection);

  // Before the frame: what the pointer does in it.
  SelectorInput Next();
  // After the frame: what it showed. `text` is the frame's logged text when it was captured.
  void Observe(ImGuiContext* context, const std::string& text);

  bool Done() const { return step_ == Step::Done; }
  bool Failed() const { return step_ == Step::Failed; }
  const std::string& Error() const { return error_; }
  // The steps finished so far, for the log.
  const std::vector<std::string>& Progress() const { return progress_; }

 private:
  enum class Step { FindCollection, FindVideo, WaitDetails, FindPartChooser, FindPart, FindPlay, Done, Failed };

  // A pointer sweep down one window, looking for an item, wheeling the window down when it
  // reaches the bottom without finding it.
  struct Sweep {
    float y = -1.0f;  // next probe; negative: start at the top
    int pages = 0;
    float lastScroll = -1.0f;
  };

  void Fail(std::string reason);
  void Advance(Step next, const std::string& note);
  bool SweepFor(ImGuiContext* context, const char* window, unsigned id, bool scroll);

  SelectRequest request_;
  std::string collection_;
  std::string slug_;
  Step step_ = Step::FindCollection;
  Sweep sweep_;
  SelectorInput pending_;  // the input for the next frame
  int clickFrames_ = 0;    // 2: press, 1: release
  int framesInStep_ = 0;
  unsigned partLabelId_ = 0;
  std::string error_;
  std::vector<std::string> progress_;
};

}  // namespace lumora::preview
