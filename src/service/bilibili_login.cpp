/*
 * Signs a user in by QR code in two steps that share nothing but the key. GenerateLoginQr hands
 * out a key and scan URL once both pass the validators here, and PollLoginQr takes that key back
 * and can be called again while the state is WaitingForScan or Scanned. A confirmed poll gathers
 * cookies into a jar of its own, formats them as a header and proves that header with an account
 * call before it reports SignedIn. No state is kept between calls, and a step that fails ends in a
 * result whose state is Failed.
 */
#include "service/bilibili_login.h"

#include <optional>

#include "base/log.h"
#include "base/utf.h"
#include "json/json.h"
#include "lumora/build_config.h"
#include "service/service_call.h"
#include "service/service_get.h"

namespace lumora {
namespace {

constexpr std::size_t kQrKeyMin = 20;
constexpr std::size_t kQrKeyMax = 100;
constexpr std::size_t kScanUrlMin = 57;
// An accepted URL is plain ASCII, so 271 units become 271 UTF-8 bytes, which is exactly
// kQrMaxBytes. Raising this limit alone would let through URLs that EncodeQrCode refuses.
constexpr std::size_t kScanUrlMax = 271;

// Widens the host byte by byte, which is right for ASCII only. The result has no trailing slash,
// so callers must add one to close the host name.
std::u16string HttpsOrigin(const char* host) {
  std::u16string origin = u"https://";
  for (const char* p = host; *p; ++p) origin.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return origin;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The '?' belongs to each prefix, so the path must end exactly there and a query must follow.
bool IsScanPage(std::u16string_view url) {
  return StartsWith(url, HttpsOrigin(build_config::kAccountHost) + u"/h5/account-h5/auth/scan-web?") ||
         StartsWith(url, HttpsOrigin(build_config::kPassportHost) + u"/h5-app/passport/login/scan?");
}

// The slash after the host matters: without it, a longer host name that merely begins with the
// passport host would match too.
bool IsPassportOrigin(std::u16string_view url) {
  return StartsWith(url, HttpsOrigin(build_config::kPassportHost) + u"/") ||
         StartsWith(url, HttpsOrigin(build_config::kGamesPassportHost) + u"/");
}

// Leaves the other fields at their defaults, so a result that is not a success carries no key, URL
// or cookie header.
BilibiliLogin WithState(std::int32_t state) {
  BilibiliLogin login;
  login.state = state;
  return login;
}

}  // namespace

// None of the accepted characters needs escaping in a query, which is why PollLoginQr can append
// the key to its path as it stands.
bool IsValidQrKey(std::u16string_view key) {
  if (key.size() < kQrKeyMin || key.size() > kQrKeyMax) return false;
  for (char16_t c : key) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                    c == u'_';
    if (!ok) return false;
  }
  return true;
}

// Check the key with IsValidQrKey first: a URL without the parameter yields an empty view, which
// would equal an empty key. The comparison uses the raw value, so a percent-encoded key does not
// match.
bool IsValidScanUrl(std::u16string_view url, std::u16string_view key) {
  if (url.size() < kScanUrlMin || url.size() > kScanUrlMax) return false;
  for (char16_t c : url)
    if (c < u'!' || c > u'~') return false;
  return IsScanPage(url) && QueryParameter(url, u"qrcode_key") == key;
}

// The result is a view into `url` and lives only as long as that text. For "?a=1&b=2&b=3" the name
// "b" gives "2".
std::u16string_view QueryParameter(std::u16string_view url, std::u16string_view name) {
  const std::size_t question = url.find(u'?');
  if (question == std::u16string_view::npos) return {};
  std::u16string_view rest = url.substr(question + 1);
  for (;;) {
    const std::size_t amp = rest.find(u'&');
    const std::u16string_view pair = rest.substr(0, amp);
    const std::size_t equals = pair.find(u'=');
    // Without an '=' the whole pair is the name; it then matches with an empty value and ends the
    // search, even if a later pair of the same name has one.
    if (pair.substr(0, equals) == name) return equals == std::u16string_view::npos ? std::u16string_view() : pair.substr(equals + 1);
    if (amp == std::u16string_view::npos) return {};
    // A trailing '&' leaves an empty rest, which the next turn handles as one last empty pair.
    rest.remove_prefix(amp + 1);
  }
}

std::u16string FormDecode(std::u16string_view text) {
  if (text.size() > kFormDecodeLimit) return {};
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'+') {
      out.push_back(u' ');
    } else if (c == u'%') {
      const int h = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      const int l = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (h < 0 || l < 0) return {};
      // "%2C" gives 2 * 16 + 12 = 44, a comma. Each escape becomes its own unit; UTF-8 sequences
      // are not joined into one character.
      out.push_back(static_cast<char16_t>(h * 16 + l));
      // Skips the two digits; the loop's own increment passes the '%'.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string AccountName(std::u16string_view name) {
  std::u16string kept(name.substr(0, kAccountNameUnits));
  // The cut at 100 units can fall inside a surrogate pair, and half a pair has no valid UTF-8
  // form.
  if (!kept.empty() && kept.back() >= 0xD800 && kept.back() <= 0xDBFF) kept.pop_back();
  for (char16_t& c : kept)
    if (c < 32 || c == 127) c = u' ';
  return Utf16ToUtf8(kept);
}

BilibiliLogin GenerateLoginQr(std::int32_t route) {
  const std::optional<json::Value> data = ServiceCall("login-qr", ServicePassportHost(),
                                                      u"/x/passport-login/web/qrcode/generate", ServiceRootReferer(),
                                                      route, u"", nullptr, nullptr);
  if (!data) return WithState(BilibiliLogin::Failed);
  std::u16string key = ServiceString(*data, "qrcode_key");
  const std::u16string url = ServiceString(*data, "url");
  // The key is tested first because the URL check compares against it.
  if (!IsValidQrKey(key) || !IsValidScanUrl(url, key)) {
    LogPrint(kLogFailure, "bilibili operation=login-qr stage=invalid-qr");
    return WithState(BilibiliLogin::Failed);
  }
  BilibiliLogin login = WithState(BilibiliLogin::WaitingForScan);
  login.qrUrl = Utf16ToUtf8(url);
  login.qrKey = std::move(key);
  return login;
}

BilibiliLogin PollLoginQr(std::u16string_view key, std::int32_t route) {
  // The key comes from the caller and goes into the path unescaped, so it is checked before any
  // request is built.
  if (!IsValidQrKey(key)) return WithState(BilibiliLogin::Failed);
  CookieJar jar;
  const std::u16string path = u"/x/passport-login/web/qrcode/poll?qrcode_key=" + std::u16string(key);
  const std::optional<json::Value> poll =
      ServiceCall("login-poll", ServicePassportHost(), path, ServiceRootReferer(), route, u"", &jar, nullptr);
  if (!poll) return WithState(BilibiliLogin::Failed);

  // A missing code reads as -1 and ends in Failed; a default of 0 would pass for a confirmed
  // sign-in.
  const double code = json::NumberOr(*poll, "code", -1);
  if (code == kPollNotScanned) return WithState(BilibiliLogin::WaitingForScan);
  if (code == kPollScanned) return WithState(BilibiliLogin::Scanned);
  if (code == kPollExpired) return WithState(BilibiliLogin::Expired);
  if (code != 0) {
    LogPrint(kLogFailure, "bilibili operation=login-poll stage=api-code code=%.0f", code);
    return WithState(BilibiliLogin::Failed);
  }

  // The session normally arrives as Set-Cookie headers; some answers carry it only in the
  // confirmation URL's query.
  if (jar.Session().empty()) {
    // The origin is checked before anything in the query is taken as a cookie.
    const std::u16string url = ServiceString(*poll, "url");
    if (!IsPassportOrigin(url)) {
      LogPrint(kLogFailure, "bilibili operation=login-poll stage=invalid-confirmation");
      return WithState(BilibiliLogin::Failed);
    }
    // The values are escaped in the query, so they are decoded before they enter the jar. An
    // absent parameter, or one that does not decode, is passed on as empty text.
    for (std::u16string_view name : CookieJar::kNames) jar.Set(name, FormDecode(QueryParameter(url, name)));
  }
  std::u16string header = jar.FormatHeader();
  if (header.empty()) {
    LogPrint(kLogFailure, "bilibili operation=login-poll stage=missing-session");
    return WithState(BilibiliLogin::Failed);
  }

  // The first call to send the new header. Holding cookies is not enough: the service must answer
  // that they belong to a signed-in account.
  const std::optional<json::Value> account =
      ServiceCall("login-account", ServiceApiHost(), u"/x/web-interface/nav", ServiceRootReferer(), route, header,
                  nullptr, nullptr);
  if (!account) return WithState(BilibiliLogin::Failed);
  if (!json::BoolOr(*account, "isLogin", false)) {
    LogPrint(kLogFailure, "bilibili operation=login-account stage=session-rejected");
    return WithState(BilibiliLogin::Failed);
  }
  // Zero stands for a missing id, so such an account is not accepted.
  const std::uint64_t mid = ServiceInteger(json::NumberOr(*account, "mid", 0));
  if (mid == 0) return WithState(BilibiliLogin::Failed);

  BilibiliLogin login = WithState(BilibiliLogin::SignedIn);
  login.cookieHeader = std::move(header);
  login.userId = mid;
  login.userName = AccountName(ServiceString(*account, "uname"));
  return login;
}

}  // namespace lumora
