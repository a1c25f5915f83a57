// lumora-preview: a Linux stand-in for the game's addon host. Loads the addon library, hands
// it the host interface record and runs its callbacks inside an SDL2 + OpenGL 3 window, or
// headless for a fixed number of frames with a PNG of the last one. A script (script.h) can
// drive the mouse and keyboard frame by frame.
#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/addon_identity.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl.h"
#include "gl_graphics.h"
#include "item_click.h"
#include "offscreen.h"
#include "options.h"
#include "preview_host.h"
#include "script.h"
#include "select.h"
#include "sign_in_press.h"
#include "textures.h"

namespace {

using namespace lumora::preview;

using lumora::kToggleKeybind;
constexpr float kHeadlessFrameSeconds = 1.0f / 60.0f;

int Fail(const std::string& text) {
  std::fprintf(stderr, "lumora-preview: %s\n", text.c_str());
  return 1;
}

void* HostAlloc(std::size_t size, void*) { return std::malloc(size); }
void HostFree(void* pointer, void*) { std::free(pointer); }

// The key events a real key press would deliver, for runs without a keyboard.
void PressKeys(PreviewHost& host, const KeyBinding& keys) {
  SDL_KeyboardEvent event{};
  event.keysym.sym = keys.key;
  event.keysym.mod = static_cast<Uint16>((keys.alt ? KMOD_LALT : 0) | (keys.ctrl ? KMOD_LCTRL : 0) |
                                         (keys.shift ? KMOD_LSHIFT : 0));
  event.type = SDL_KEYDOWN;
  event.state = SDL_PRESSED;
  host.HandleKey(event, false);
  event.type = SDL_KEYUP;
  event.state = SDL_RELEASED;
  host.HandleKey(event, false);
}

// Every event, real or scripted, takes this one path into ImGui and the host's key binds.
void HandleEvent(const SDL_Event& event, PreviewHost& host, bool& quit) {
  ImGui_ImplSDL2_ProcessEvent(&event);
  if (event.type == SDL_QUIT) quit = true;
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) host.HandleKey(event.key, ImGui::GetIO().WantTextInput);
}

void SendScriptedKey(const KeyBinding& keys, bool down, Uint32 windowId, PreviewHost& host, bool& quit) {
  const auto modifiers = static_cast<Uint16>((keys.alt ? KMOD_LALT : 0) | (keys.ctrl ? KMOD_LCTRL : 0) |
                                             (keys.shift ? KMOD_LSHIFT : 0));
  // ImGui reads the modifiers from SDL's state, the host's binds from the event.
  SDL_SetModState(static_cast<SDL_Keymod>(down ? modifiers : 0));
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = windowId;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = keys.key;
  event.key.keysym.scancode = SDL_GetScancodeFromKey(keys.key);
  event.key.keysym.mod = modifiers;
  HandleEvent(event, host, quit);
}

// The script's input for one frame, before ImGui's frame starts. The pointer is applied after
// the platform backend's frame (ApplyScriptedMouse): the backend reads SDL's own pointer state,
// which events pushed by a program never change.
void SendScriptedInput(const FrameInput& input, Uint32 windowId, PreviewHost& host, bool& quit) {
  for (const KeyBinding& keys : input.keysUp) SendScriptedKey(keys, false, windowId, host, quit);
  for (const KeyBinding& keys : input.keysDown) SendScriptedKey(keys, true, windowId, host, quit);
  for (const std::string& piece : input.texts) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = windowId;
    std::memcpy(event.text.text, piece.data(), std::min(piece.size(), sizeof(event.text.text) - 1));
    HandleEvent(event, host, quit);
  }
  // The backend counts one step per event.
  for (int step = 0; step < (input.wheel < 0 ? -input.wheel : input.wheel); ++step) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = windowId;
    event.wheel.y = input.wheel < 0 ? -1 : 1;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    HandleEvent(event, host, quit);
  }
}

void SendWheel(int steps, Uint32 windowId, PreviewHost& host, bool& quit) {
  for (int step = 0; step < (steps < 0 ? -steps : steps); ++step) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = windowId;
    event.wheel.y = steps < 0 ? -1 : 1;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    HandleEvent(event, host, quit);
  }
}

void CollectText(void* userData, const char* text) { static_cast<std::string*>(userData)->append(text).append("\n"); }

void ApplyScriptedMouse(const FrameInput& input, ImGuiIO& io) {
  if (!input.mouseKnown) return;
  io.MousePos = ImVec2(static_cast<float>(input.mouseX), static_cast<float>(input.mouseY));
  io.MouseDown[0] = input.mouseDown;
}

struct Window {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;

  ~Window() {
    if (gl != nullptr) SDL_GL_DeleteContext(gl);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

int Run(const PreviewOptions& options, const std::optional<Script>& script) {
  std::string error;

  // The library first: a wrong path is reported before any window appears.
  ImGui::SetAllocatorFunctions(&HostAlloc, &HostFree, nullptr);
  ImGuiContext* context = ImGui::CreateContext();
  TextureStore textures;
  PreviewHost host(context, textures, options.dataDirectory, LUMORA_ICON_FILE);
  if (!host.OpenLibrary(options.addonPath, error)) {
    ImGui::DestroyContext(context);
    return Fail(error);
  }

  Window window;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return Fail(std::string("SDL: ") + SDL_GetError());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  const Uint32 flags = SDL_WINDOW_OPENGL | (options.headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE);
  const std::string title = std::string("Lumora preview - ") + host.Definition().name;
  window.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                   options.height, flags);
  if (window.window == nullptr) return Fail(std::string("cannot open a window: ") + SDL_GetError());
  window.gl = SDL_GL_CreateContext(window.window);
  if (window.gl == nullptr) return Fail(std::string("cannot create an OpenGL 3 context: ") + SDL_GetError());
  SDL_GL_MakeCurrent(window.window, window.gl);
  if (!options.headless) SDL_GL_SetSwapInterval(1);

  ImGuiIO& io = ImGui::GetIO();
  // Window positions persist between interactive runs; headless runs start from nothing.
  const std::string iniPath =
      options.dataDirectory.empty() ? std::string() : options.dataDirectory + "/preview-imgui.ini";
  if (options.headless || iniPath.empty()) {
    io.IniFilename = nullptr;
  } else {
    std::error_code ec;
    std::filesystem::create_directories(options.dataDirectory, ec);
    io.IniFilename = iniPath.c_str();
  }
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForOpenGL(window.window, window.gl);
  ImGui_ImplOpenGL3_Init("#version 130");

  OffscreenTarget offscreen;
  if (options.headless && !offscreen.Create(options.width, options.height, error)) return Fail(error);

  // As in the game, the host's own font texture exists before any addon loads.
  if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) return Fail("cannot create the ImGui OpenGL objects");
  textures.AddBuiltIns();
  // Slot 0: the graphics interface the addon uploads its textures through (font atlas, video
  // frames). Declared after the window, so it goes while the context is still there.
  GlGraphics graphics;
  host.SetGraphicsInterface(graphics.Interface());

  host.Load();
  if (host.RenderCallbackCount() == 0) std::fprintf(stderr, "lumora-preview: the addon registered no render callback\n");
  bool showOptions = options.showOptions;
  bool quit = false;
  int status = 0;
  if (options.open && !host.TriggerKeybind(kToggleKeybind)) {
    status = Fail(std::string("--open: the addon registered no key bind ") + kToggleKeybind);
    quit = true;
  }
  for (const std::string& keys : options.presses) PressKeys(host, *ParseKeyBinding(keys));

  std::optional<VideoSelector> selector;
  if (!options.selectBvid.empty() && !quit) {
    std::vector<std::string> catalogs;
    for (const std::string& directory : host.AddonDirectoryPaths()) catalogs.push_back(directory + "/catalog-v1.json");
    catalogs.push_back(LUMORA_SEED_FILE);
    const std::string collection = FindCollectionOf(options.selectBvid, catalogs);
    if (collection.empty()) {
      status = Fail("--select: no collection of the catalog lists " + options.selectBvid);
      quit = true;
    } else {
      selector.emplace(SelectRequest{options.selectBvid, options.selectPart, options.selectPlay}, collection);
      if (!options.open && !host.TriggerKeybind(kToggleKeybind)) {
        status = Fail(std::string("--select: the addon registered no key bind ") + kToggleKeybind);
        quit = true;
      }
    }
  }
  std::size_t selectorNotes = 0;
  // --sign-in goes first; a --select starts once the button is pressed.
  std::optional<SignInPress> signInPress;
  if (options.signIn && !quit) {
    signInPress.emplace();
    if (!options.open && !selector && !host.TriggerKeybind(kToggleKeybind)) {
      status = Fail(std::string("--sign-in: the addon registered no key bind ") + kToggleKeybind);
      quit = true;
    }
  }

  // A headless script ends the run by itself; on screen the person takes over after it. A
  // script after the selection starts once the selector is done and ends with its quit.
  int frameLimit = options.frames;
  int scriptStart = options.scriptAfterSelect ? -1 : 0;
  if (frameLimit == 0 && script && options.headless && scriptStart == 0) frameLimit = script->EndFrame() + 1;
  std::optional<ItemClick> itemClick;
  std::optional<ScriptPlayer> player;
  if (script) player.emplace(*script);
  const Uint32 windowId = SDL_GetWindowID(window.window);
  // A headless script keeps to the frame clock, so that the addon's background work (catalog
  // reads) gets the real time the script's frame numbers promise.
  const bool paced = script && options.headless;
  const auto started = std::chrono::steady_clock::now();

  for (int frame = 0; !quit && (frameLimit == 0 || frame < frameLimit); ++frame) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event, host, quit);
    if (quit) break;
    FrameInput input;
    const int scriptFrame = scriptStart < 0 ? -1 : frame - scriptStart;
    const bool scripted = player && scriptFrame >= 0 && (options.headless || scriptFrame <= script->EndFrame());
    if (scripted) {
      input = player->Next(scriptFrame);
      if (!input.itemClicks.empty()) {
        const ItemClickRequest& wanted = input.itemClicks.back();
        itemClick.emplace(wanted.region, wanted.item, wanted.fraction);
      }
      SendScriptedInput(input, windowId, host, quit);
      if (quit) break;
    }

    SelectorInput selection;
    const bool pressing = signInPress && !signInPress->Done();
    if (pressing)
      selection = signInPress->Next();
    else if (selector)
      selection = selector->Next();
    const bool clickingItem = itemClick && !itemClick->Done() && !itemClick->Failed();
    if (clickingItem) selection = itemClick->Next();
    if (selection.wheel != 0) SendWheel(selection.wheel, windowId, host, quit);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    if (scripted) ApplyScriptedMouse(input, io);
    if (selection.active) {
      io.MousePos = ImVec2(selection.x, selection.y);
      io.MouseDown[0] = selection.down;
    }
    if (options.headless) {
      // No input and no real time: every run draws the same frames.
      io.DisplaySize = ImVec2(static_cast<float>(options.width), static_cast<float>(options.height));
      io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
      io.DeltaTime = kHeadlessFrameSeconds;
    }
    ImGui::NewFrame();
    // The selector reads the part chooser's labels from ImGui's text log of one frame. The log
    // starts after the host's toolbar: ImGui ends it at the end of the first top-level window.
    host.DrawToolbar(io.DisplaySize.y, showOptions);
    std::string frameText;
    const auto savedClipboard = io.SetClipboardTextFn;
    void* savedClipboardData = io.ClipboardUserData;
    if (selection.captureText) {
      io.SetClipboardTextFn = &CollectText;
      io.ClipboardUserData = &frameText;
      ImGui::LogToClipboard(0);
    }
    host.RunFrameCallbacks();
    if (showOptions) host.DrawOptionsWindow(io.DisplaySize.x);
    if (selection.captureText) {
      ImGui::SetCurrentContext(context);
      ImGui::LogFinish();
      io.SetClipboardTextFn = savedClipboard;
      io.ClipboardUserData = savedClipboardData;
    }
    ImGui::SetCurrentContext(context);
    ImGui::Render();
    if (pressing) {
      signInPress->Observe(context);
      if (signInPress->Done()) std::fprintf(stderr, "lumora-preview: sign-in: pressed (frame %d)\n", frame);
      if (signInPress->Failed()) {
        status = Fail("--sign-in: " + signInPress->Error());
        signInPress.reset();
        if (options.headless) quit = true;
      }
    } else if (selector) {
      selector->Observe(context, frameText);
      for (; selectorNotes < selector->Progress().size(); ++selectorNotes)
        std::fprintf(stderr, "lumora-preview: select: %s (frame %d)\n", selector->Progress()[selectorNotes].c_str(),
                     frame);
      if (selector->Failed()) {
        status = Fail("--select " + options.selectBvid + ": " + selector->Error());
        selector.reset();
        if (options.headless) quit = true;
      } else if (selector->Done() && scriptStart < 0) {
        scriptStart = frame + 1;
        std::fprintf(stderr, "lumora-preview: script starts (frame %d)\n", scriptStart);
      }
    }
    if (clickingItem) {
      itemClick->Observe(context);
      if (itemClick->Done())
        std::fprintf(stderr, "lumora-preview: click-item %s at %.0f %.0f (frame %d)\n", itemClick->Name().c_str(),
                     itemClick->X(), itemClick->Y(), frame);
      if (itemClick->Failed()) {
        status = Fail("click-item: " + itemClick->Error());
        itemClick.reset();
        if (options.headless) quit = true;
      }
    }

    const int width = static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x);
    const int height = static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y);
    if (options.headless) offscreen.Bind();
    glViewport(0, 0, width, height);
    glClearColor(0.16f, 0.20f, 0.24f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    auto shoot = [&](const std::string& path) {
      if (WriteScreenshot(path, width, height, error)) {
        std::fprintf(stderr, "lumora-preview: screenshot %s (%dx%d, frame %d)\n", path.c_str(), width, height, frame);
      } else {
        status = Fail(error);
      }
    };
    for (const std::string& path : input.screenshots) shoot(path);
    // The last frame: the run's limit, the script's quit, or on screen the end of the script.
    const bool last = (frameLimit != 0 && frame + 1 == frameLimit) || input.quit ||
                      (frameLimit == 0 && script && scriptFrame == script->EndFrame());
    if (last && !options.screenshotPath.empty()) shoot(options.screenshotPath);
    if (input.quit) quit = true;
    if (!options.headless) SDL_GL_SwapWindow(window.window);
    if (paced)
      std::this_thread::sleep_until(started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>((frame + 1) * kHeadlessFrameSeconds)));
  }

  host.Unload();
  textures.Clear();
  offscreen.Release();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The addon's log is read line by line, also through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string error;
  const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "lumora-preview: %s\n%s", error.c_str(), UsageText());
    return 2;
  }
  if (options->help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  std::optional<Script> script;
  if (!options->scriptPath.empty()) {
    script = LoadScript(options->scriptPath, error);
    if (!script) {
      std::fprintf(stderr, "lumora-preview: %s\n", error.c_str());
      return 2;
    }
    if (options->scriptAfterSelect && !script->Quits()) {
      std::fprintf(stderr, "lumora-preview: --script-after-select needs a script that ends with quit\n");
      return 2;
    }
    // An event past the last frame would silently never happen.
    const ScriptEvent& lastEvent = script->events.back();
    if (options->frames != 0 && lastEvent.frame >= options->frames) {
      std::fprintf(stderr, "lumora-preview: --frames %d ends before line %d of %s (frame %d)\n", options->frames,
                   lastEvent.line, options->scriptPath.c_str(), lastEvent.frame);
      return 2;
    }
  }
  PreviewOptions resolved = *options;
  if (resolved.addonPath.empty()) resolved.addonPath = LUMORA_PREVIEW_ADDON_PATH;
  if (resolved.dataDirectory.empty()) resolved.dataDirectory = DefaultDataDirectory();
  return Run(resolved, script);
}
