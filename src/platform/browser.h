// Opening a web page in the user's default browser.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumora::platform {

// Hands an "https://" or "http://" address to the system's browser launcher (ShellExecuteW
// on Windows, xdg-open elsewhere) and returns at once. False when the address is not such a
// URL or the launcher could not be started; whether the browser then shows the page is not
// known here.
bool OpenInBrowser(std::u16string_view url);

// The check OpenInBrowser makes first: an http(s) address without spaces or control
// characters, so that no launcher can read it as anything but one address.
inline bool IsBrowsableUrl(std::u16string_view url) {
  constexpr std::u16string_view kHttps = u"https://";
  constexpr std::u16string_view kHttp = u"http://";
  const std::size_t scheme = url.substr(0, kHttps.size()) == kHttps ? kHttps.size()
                             : url.substr(0, kHttp.size()) == kHttp ? kHttp.size()
                                                                     : 0;
  if (scheme == 0 || url.size() == scheme) return false;
  for (char16_t c : url)
    if (c <= u' ' || c == 0x7F) return false;
  return true;
}

}  // namespace lumora::platform
