// Fetching the helper executable from the download server: the latest build (one accepted
// redirect), else the build pinned by its digest. Only bytes whose SHA-256 is the expected
// digest ever leave this step.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

inline constexpr char16_t kDownloadUserAgent[] = u"LumoraGuide/PyxNetwork";
inline constexpr char16_t kLatestHelperPath[] = u"/downloads/plugins/pyx-network/latest";
inline constexpr char16_t kHelperPathPrefix[] = u"/downloads/plugins/pyx-network/";
inline constexpr char16_t kHelperFileName[] = u"PyxNetwork.exe";
inline constexpr std::size_t kMaxHelperBytes = 2097152;
inline constexpr std::size_t kDownloadChunkBytes = 16384;
inline constexpr std::uint64_t kDownloadBodyDeadlineMs = 15000;
inline constexpr std::size_t kMaxLocationUnits = 255;

// The SHA-256 of `bytes` as 64 upper-case hexadecimal characters.
std::string HelperDigestOf(std::string_view bytes);
// The executable's bytes are the accepted ones: 1 to 2 MiB with the expected digest.
bool IsAcceptedHelper(std::string_view bytes, std::string_view expectedDigest);

// "/downloads/plugins/pyx-network/" + digest + "/PyxNetwork.exe".
std::u16string PinnedHelperPath(std::string_view digest);
// A redirect target of the latest build that is followed: at least 47 units, the prefix, one
// non-empty segment of ASCII letters, digits, "+", "-", "." or "_" starting with a letter or
// digit, then "/PyxNetwork.exe".
bool IsAcceptedHelperRedirect(std::u16string_view location);

// Downloads from `host` on port 443: the latest build, else the pinned one. The verified bytes,
// or empty (the reason is logged where the rules say so). `stop`, when set, ends it early.
std::optional<std::string> DownloadHelper(std::u16string_view host, std::string_view expectedDigest,
                                          const std::atomic<bool>* stop);

}  // namespace lumora
