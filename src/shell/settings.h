// The user's settings: the guide window's opacity, kept in "settings.ini" in the addon's
// data directory, which this also fixes for the catalog cache and the helper.
#pragma once

#include <string>

#include "shell/host_api.h"

namespace lumora {

struct Settings {
  int opacity = 100;
  int savedOpacity = 100;
  std::u16string settingsPath;
  bool saveFailed = false;
};

Settings& CurrentSettings();
void LoadSettings(const HostApi* host);
void SaveSettings();
void ResetSettings();

}  // namespace lumora
