// The service client's decoders of outside text, one per build (chosen by a definition): the
// Set-Cookie capture into the jar, form decoding, the query parameter and the scan-URL rule.
// Input bytes are widened to UTF-16 units one by one, so every unit below 256 is reachable.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/bilibili_login.h"
#include "service/service_get.h"

namespace {

using namespace lumora;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::u16string Widen(const std::uint8_t* data, std::size_t size) { return std::u16string(data, data + size); }

bool Contains(std::u16string_view text, std::u16string_view part) {
  return part.empty() || text.find(part) != std::u16string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = Widen(data, size);
#if defined(LUMORA_FUZZ_KIND_cookies)
  // Header texts separated by line feeds, captured in order.
  CookieJar jar;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(u'\n', at);
    if (end == std::u16string::npos) end = text.size();
    CaptureSetCookie(jar, std::u16string_view(text).substr(at, end - at));
    at = end + 1;
  }
  for (const std::u16string& value : jar.values) Require(value.empty() || IsValidCookieValue(value));
  const std::u16string header = jar.FormatHeader();
  Require(header.empty() == jar.Session().empty());
  Require(header.find_first_of(u"\r\n") == std::u16string::npos);
#elif defined(LUMORA_FUZZ_KIND_form)
  const std::u16string decoded = FormDecode(text);
  Require(decoded.size() <= text.size());
  if (text.size() > kFormDecodeLimit) Require(decoded.empty());
  if (text.find(u'%') == std::u16string::npos && text.size() <= kFormDecodeLimit) {
    // Without escapes only '+' changes, and only into a space.
    Require(decoded.size() == text.size());
    for (std::size_t i = 0; i < text.size(); ++i) Require(decoded[i] == (text[i] == u'+' ? u' ' : text[i]));
  }
#elif defined(LUMORA_FUZZ_KIND_query)
  // The name is the text before the first NUL byte, the URL the rest.
  const std::size_t split = text.find(u'\0');
  const std::u16string_view name = std::u16string_view(text).substr(0, split);
  const std::u16string_view url = split == std::u16string::npos ? std::u16string_view() : std::u16string_view(text).substr(split + 1);
  const std::u16string_view value = QueryParameter(url, name);
  Require(Contains(url, value));
  Require(value.find(u'&') == std::u16string_view::npos);
  if (url.find(u'?') == std::u16string_view::npos) Require(value.empty());
#else
  const std::size_t split = text.find(u'\0');
  const std::u16string_view key = std::u16string_view(text).substr(0, split);
  const std::u16string_view url = split == std::u16string::npos ? std::u16string_view() : std::u16string_view(text).substr(split + 1);
  if (IsValidScanUrl(url, key)) {
    Require(url.size() >= 57 && url.size() <= 271);
    Require(url.substr(0, 8) == u"https://");
    Require(QueryParameter(url, u"qrcode_key") == key);
    for (char16_t c : url) Require(c > u' ' && c < 127);
  }
#endif
  return 0;
}
