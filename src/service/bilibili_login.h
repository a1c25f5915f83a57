// QR sign-in: generation asks the passport host for a login key and scan URL; a poll asks
// whether the key was scanned and confirmed, and on confirmation collects the session cookies,
// proves them with the account call and returns the session header with the account's id and
// name. The session lives in memory only and is never logged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

struct BilibiliLogin {
  enum State : std::int32_t {
    WaitingForScan = 0,
    Scanned = 1,
    Expired = 2,
    SignedIn = 3,
    Failed = 4,
  };

  std::int32_t state = Failed;
  std::string qrUrl;          // UTF-8; generation only
  std::u16string qrKey;       // generation only
  std::u16string cookieHeader;  // SignedIn only
  std::uint64_t userId = 0;     // SignedIn only
  std::string userName;         // UTF-8, at most 100 UTF-16 units before conversion; SignedIn only
};

inline constexpr std::int32_t kPollNotScanned = 86101;
inline constexpr std::int32_t kPollScanned = 86090;
inline constexpr std::int32_t kPollExpired = 86038;
inline constexpr std::size_t kFormDecodeLimit = 8192;
inline constexpr std::size_t kAccountNameUnits = 100;

// 20 to 100 units, each an ASCII letter or digit, '-' or '_'.
bool IsValidQrKey(std::u16string_view key);
// 57 to 271 printable ASCII units (no space) on one of the two scan pages, whose "qrcode_key"
// parameter equals `key` exactly.
bool IsValidScanUrl(std::u16string_view url, std::u16string_view key);
// The raw value of the first pair named exactly `name` in the text after the first '?'; empty
// when there is no '?' or no such pair.
std::u16string_view QueryParameter(std::u16string_view url, std::u16string_view name);
// '+' becomes a space, "%XY" the one unit 0xXY; a '%' without two hex digits, or more than
// 8,192 units of input, gives the empty text.
std::u16string FormDecode(std::u16string_view text);
// The account name as shown: at most 100 units without a trailing high surrogate, control
// units (below 32, and 127) as spaces, in UTF-8.
std::string AccountName(std::u16string_view name);

// Both block for their service calls and log their failures.
BilibiliLogin GenerateLoginQr(std::int32_t route);
BilibiliLogin PollLoginQr(std::u16string_view key, std::int32_t route);

}  // namespace lumora
