#include "shell/settings.h"

namespace lumora {

Settings& CurrentSettings() {
  static Settings settings;
  return settings;
}

// Reading and writing the file arrive with the settings subsystem.
void LoadSettings(const HostApi*) {}
void SaveSettings() {}

void ResetSettings() { CurrentSettings() = Settings{}; }

}  // namespace lumora
