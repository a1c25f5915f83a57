/*
 * Turns the command line into a list of requests and each request into the payload for the helper.
 * One index, passed by reference, moves through argv: a request's parser takes its fixed words,
 * then its options, and stops at the next request word. Parsing sends nothing, so an error in the
 * last request rejects the line before the first one runs. False with an empty error string means
 * a plain usage mistake, for which the caller prints just the usage text.
 */
#include "helper_requests.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "base/utf.h"
#include "helper/wire_messages.h"

namespace lumora::tool {
namespace {

// Takes digits only, with no sign or space. The limit of 19 digits rules out overflow: the largest
// such value, 9999999999999999999, is below 2^64, which has 20 digits. Leading zeros count toward
// the limit.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// These words end the option list of the request before them, so a new kind of request must be
// added here as well as in ParseToolRequests. A sign-in key spelled like one of them is read as
// the next request.
bool IsRequestWord(std::string_view word) {
  return word == "ready" || word == "sign-in" || word == "tracks" || word == "range" || word == "wait" ||
         word == "--raw-request";
}

// The Cookie header value: one line; one trailing line break is not part of it.
bool ReadCookieFile(const char* path, std::u16string& cookie, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = std::string("cannot read the cookie file ") + path;
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The order matters for a CRLF ending: "a=1\r\n" loses the line feed first, which exposes the
  // carriage return to the next test. Just one break is removed, so "a=1\n\n" keeps one.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  std::optional<std::u16string> wide = Utf8ToUtf16(text);
  if (!wide) {
    error = "the cookie file is not UTF-8";
    return false;
  }
  // Line breaks inside are sent as they are: the helper is the one to refuse them.
  cookie = *wide;
  return true;
}

// Leaves route untouched when the word is unknown. "direct" gives 1, which is also the default in
// ToolRequest.
bool ParseRoute(std::string_view value, std::int32_t& route) {
  if (value != "direct" && value != "system-proxy") return false;
  route = value == "direct" ? 1 : 0;
  return true;
}

// On entry at points just past the word "tracks"; on success it rests on the next request word or
// on argc. Too few words or an unknown option return false without setting error.
bool ParseTracks(int argc, char** argv, int& at, ToolRequest& request, std::string& error) {
  if (at + 2 > argc) return false;
  request.videoId = argv[at];
  const auto part = ParseNumber(argv[at + 1]);
  at += 2;
  // The range is checked before the cast to 32 bits; otherwise 4294967296 would silently become
  // part 0.
  if (!part || *part > 0xFFFFFFFFu) {
    error = "PART must be a decimal number";
    return false;
  }
  request.part = static_cast<std::uint32_t>(*part);
  // Each option here takes a value, so the loop moves two words at a time. The value itself is not
  // compared with the request words.
  while (at < argc && !IsRequestWord(argv[at])) {
    const std::string_view option = argv[at];
    if (at + 1 >= argc) return false;
    const char* value = argv[at + 1];
    at += 2;
    if (option == "--cookie-file") {
      if (!ReadCookieFile(value, request.cookie, error)) return false;
    } else if (option == "--height") {
      const auto height = ParseNumber(value);
      if (!height || *height > 0xFFFFFFFFu) {
        error = "--height takes a decimal number";
        return false;
      }
      request.height = static_cast<std::uint32_t>(*height);
    } else if (option != "--route" || !ParseRoute(value, request.route)) {
      return false;
    }
  }
  return true;
}

// Hex digits with any whitespace between them.
bool ReadHexFile(const char* path, WireBytes& bytes, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = std::string("cannot read ") + path;
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Holds the first digit of a pair, or -1 between pairs. Whitespace does not reset it, so "4 f"
  // and "4f" give the same byte.
  int high = -1;
  for (char c : text) {
    // The cast is needed because the character functions are undefined for negative values, which
    // a plain char can hold for bytes above 127.
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      error = std::string(path) + " holds a character that is not a hex digit";
      return false;
    }
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (high < 0) {
      high = digit;
    } else {
      // For "4F", high is 4 and digit is 'f' - 'a' + 10 = 15, so the byte is 4 * 16 + 15 = 79.
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  // A digit still waiting for its partner means the count was odd. Bytes already appended stay in
  // the vector, but the caller drops the whole request.
  if (high >= 0) {
    error = std::string(path) + " holds an odd number of hex digits";
    return false;
  }
  return true;
}

bool ParseRange(int argc, char** argv, int& at, ToolRequest& request, std::string& error) {
  if (at + 3 > argc) return false;
  const std::optional<std::u16string> url = Utf8ToUtf16(argv[at]);
  const auto first = ParseNumber(argv[at + 1]);
  const auto last = ParseNumber(argv[at + 2]);
  at += 3;
  if (!url) {
    error = "URL is not valid UTF-8";
    return false;
  }
  if (!first || !last) {
    error = "FIRST and LAST must be decimal byte offsets";
    return false;
  }
  request.url = *url;
  request.first = *first;
  request.last = *last;
  // A separate flag tells a missing referer from an empty one: --referer "" is accepted, leaving
  // the option out is not.
  bool haveReferer = false;
  while (at < argc && !IsRequestWord(argv[at])) {
    const std::string_view option = argv[at];
    if (at + 1 >= argc) return false;
    const std::string_view value = argv[at + 1];
    at += 2;
    if (option == "--referer") {
      const std::optional<std::u16string> referer = Utf8ToUtf16(value);
      if (!referer) {
        error = "referer is not valid UTF-8";
        return false;
      }
      request.referer = *referer;
      haveReferer = true;
    } else if (option != "--route" || !ParseRoute(value, request.route)) {
      // ParseRoute is called only when the option is --route, so this one test refuses both an
      // unknown option and a bad route value.
      return false;
    }
  }
  if (!haveReferer) error = "range needs --referer";
  return haveReferer;
}

}  // namespace

// Appends to requests as it goes. After a false return the vector may hold the requests parsed
// before the error, so use it only on success.
bool ParseToolRequests(int argc, char** argv, std::vector<ToolRequest>& requests, std::string& error) {
  int at = 0;
  while (at < argc) {
    const std::string_view word = argv[at++];
    ToolRequest request;
    if (word == "ready") {
      request.kind = ToolRequest::Ready;
    } else if (word == "sign-in") {
      request.kind = ToolRequest::SignIn;
      // The key is optional, so the next word is taken as one unless it starts another request or
      // is --route. "sign-in ready" is therefore two requests, while "sign-in abc ready" polls abc
      // first.
      if (at < argc && !IsRequestWord(argv[at]) && std::string_view(argv[at]) != "--route") {
        const std::optional<std::u16string> key = Utf8ToUtf16(argv[at++]);
        if (!key) {
          error = "KEY is not valid UTF-8";
          return false;
        }
        request.qrKey = *key;
      }
      if (at + 1 < argc && std::string_view(argv[at]) == "--route") {
        if (!ParseRoute(argv[at + 1], request.route)) return false;
        at += 2;
      }
    } else if (word == "tracks") {
      request.kind = ToolRequest::Tracks;
      if (!ParseTracks(argc, argv, at, request, error)) return false;
    } else if (word == "range") {
      request.kind = ToolRequest::Range;
      if (!ParseRange(argc, argv, at, request, error)) return false;
    } else if (word == "wait" && at < argc) {
      request.kind = ToolRequest::Wait;
      const auto ms = ParseNumber(argv[at++]);
      // The cap is one hour. A missing or non-numeric value gets the same message as one out of
      // range.
      if (!ms || *ms > 3600000) {
        error = "wait takes 0 to 3600000 milliseconds";
        return false;
      }
      request.waitMs = *ms;
    } else if (word == "--raw-request" && at < argc) {
      request.kind = ToolRequest::Raw;
      if (!ReadHexFile(argv[at++], request.raw, error)) return false;
    } else {
      error = "unknown request " + std::string(word);
      return false;
    }
    requests.push_back(std::move(request));
  }
  // An empty list counts as an error, so a caller that gets true has at least one request to run.
  if (requests.empty()) error = "no request";
  return !requests.empty();
}

WireBytes EncodeToolRequest(const ToolRequest& request) {
  switch (request.kind) {
    case ToolRequest::Ready:
      return EncodeReadyRequest(request.route);
    case ToolRequest::SignIn:
      return EncodeSignInRequest(request.route, request.qrKey);
    case ToolRequest::Tracks:
      return EncodeTracksRequest(request.route, request.videoId, request.part, request.cookie, request.height);
    case ToolRequest::Range:
      return EncodeRangeReadRequest(request.route, request.url, request.referer, request.first, request.last);
    case ToolRequest::Raw:
      // The file's bytes bypass the encoders, so the route and the other fields have no effect on
      // a raw request.
      return request.raw;
    case ToolRequest::Wait:
      // A wait has no wire form; RunDirect handles it before encoding, and the empty payload just
      // completes the switch.
      return {};
  }
  return {};
}

}  // namespace lumora::tool
