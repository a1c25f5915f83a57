#include "preview_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

extern char** environ;

namespace lumora::test {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool HaveXvfbRun() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/xvfb-run").c_str(), X_OK) == 0) return true;
  return false;
}

std::string DevServerUnavailable() {
#ifndef LUMORA_DEVSERVER_PATH
  return "lumora-devserver is not part of this build";
#else
  if (const char* why = std::getenv("LUMORA_NETNS_UNAVAILABLE"); why != nullptr && why[0] != '\0')
    return std::string("network sandbox unavailable: ") + why;
  const char* inside = std::getenv("LUMORA_NETNS");
  if (inside == nullptr || std::string(inside) != "1") return "not inside the network sandbox (run through ctest or scripts/netns)";
  return {};
#endif
}

RunResult RunProcess(const std::vector<std::string>& args, const fs::path& dir, int timeoutSeconds) {
  const fs::path outPath = dir / "stdout.txt";
  const fs::path errPath = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  RunResult result;
  if (rc != 0) {
    result.err = "cannot start " + args[0];
    return result;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.err = "timed out: ";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadText(outPath);
  result.err += ReadText(errPath);
  return result;
}

Rgb PaletteColour(float r, float g, float b) {
  auto channel = [](float value) { return static_cast<int>(std::lround(value * 255.0f)); };
  return {channel(r), channel(g), channel(b)};
}

Rgb Image::At(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::size_t Image::CountColour(const Box& box, Rgb colour, int tolerance) const {
  std::size_t count = 0;
  for (int y = std::max(box.y0, 0); y < std::min(box.y1, height); ++y) {
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, width); ++x) {
      const Rgb pixel = At(x, y);
      if (std::abs(pixel.r - colour.r) <= tolerance && std::abs(pixel.g - colour.g) <= tolerance &&
          std::abs(pixel.b - colour.b) <= tolerance)
        ++count;
    }
  }
  return count;
}

bool LoadPng(const fs::path& path, Image& image) {
  int channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
  if (pixels == nullptr) return false;
  image.rgb.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height * 3);
  stbi_image_free(pixels);
  return true;
}

Difference Compare(const Image& a, const Image& b, const Box* within) {
  Difference difference;
  if (a.width != b.width || a.height != b.height) {
    difference.pixels = static_cast<std::size_t>(-1);
    return difference;
  }
  int x0 = a.width, y0 = a.height, x1 = 0, y1 = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (within != nullptr && !within->Contains(x, y)) continue;
      if (a.At(x, y) == b.At(x, y)) continue;
      ++difference.pixels;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x + 1);
      y1 = std::max(y1, y + 1);
    }
  }
  if (difference.pixels > 0) difference.bounds = {x0, y0, x1, y1};
  return difference;
}

void PreviewScriptTest::SetUp() {
  char pattern[] = "/tmp/lumora-window-script-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  dataDir_ = dir_ / "data";
}

void PreviewScriptTest::TearDown() {
  // Kept for a look when something failed, or when asked for.
  if (HasFailure() || std::getenv("LUMORA_KEEP_SCREENSHOTS") != nullptr) {
    std::fprintf(stderr, "screenshots and logs kept in %s\n", dir_.c_str());
    return;
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

RunResult PreviewScriptTest::RunScript(const std::string& script, std::vector<std::string> extra) {
  const fs::path scriptPath = dir_ / "walk.script";
  std::ofstream(scriptPath) << script;
  std::vector<std::string> command = {"xvfb-run",    "-a",           LUMORA_PREVIEW_PATH, "--headless",
                                      "--no-options", "--data-dir",  dataDir_.string(),   "--script",
                                      scriptPath.string()};
  command.insert(command.end(), extra.begin(), extra.end());
  return RunProcess(command, dir_);
}

RunResult PreviewScriptTest::RunScriptWithDevServer(const std::string& script,
                                                   const std::vector<std::string>& devServerArgs,
                                                   std::vector<std::string> extra) {
#ifdef LUMORA_DEVSERVER_PATH
  const fs::path scriptPath = dir_ / "walk.script";
  std::ofstream(scriptPath) << script;
  std::vector<std::string> command = {LUMORA_DEVSERVER_PATH};
  command.insert(command.end(), devServerArgs.begin(), devServerArgs.end());
  command.insert(command.end(), {"--", "xvfb-run", "-a", LUMORA_PREVIEW_PATH, "--headless", "--no-options",
                                 "--data-dir", dataDir_.string(), "--script", scriptPath.string()});
  command.insert(command.end(), extra.begin(), extra.end());
  return RunProcess(command, dir_);
#else
  ADD_FAILURE() << "lumora-devserver is not part of this build";
  return {};
#endif
}

RunResult PreviewScriptTest::RunWithoutDisplay(std::vector<std::string> args) {
  std::vector<std::string> command = {LUMORA_PREVIEW_PATH};
  command.insert(command.end(), args.begin(), args.end());
  return RunProcess(command, dir_);
}

Image PreviewScriptTest::Shot(const std::string& name) {
  Image image;
  EXPECT_TRUE(LoadPng(ShotPath(name), image)) << "no screenshot " << ShotPath(name);
  return image;
}

}  // namespace lumora::test
