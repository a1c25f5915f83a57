// HTTPS client seam: a synchronous session / connection / request model with the controls the
// transport and the service client rely on (no-proxy versus system proxy, four timeouts, no
// cookies, no redirects, header access, incremental body reads, connection addresses).
//
// Every call that can fail returns false (or null) and leaves the backend's own error code in
// `error`: a Windows error code with WinHTTP, a CURLcode (or CURLHcode for header queries) with
// libcurl. Callers only record the code; they never interpret it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::platform {

enum class HttpProxyMode {
  None,    // connect directly, whatever the machine's proxy settings say
  System,  // the machine's proxy configuration (automatic on Windows, the environment on Linux)
};

struct HttpTimeouts {
  int resolveMs = 0;
  int connectMs = 0;
  int sendMs = 0;
  int receiveMs = 0;
};

// Scheme numbers as the platform's URL splitter reports them.
inline constexpr int kHttpSchemeHttp = 1;
inline constexpr int kHttpSchemeHttps = 2;

struct HttpUrlParts {
  int scheme = 0;  // kHttpSchemeHttp, kHttpSchemeHttps, or 0 for anything else
  std::u16string host;
  std::uint16_t port = 0;  // explicit, or the scheme's default
  std::u16string userName;
  std::u16string password;
  std::u16string path;   // begins with '/' when present
  std::u16string extra;  // query (with its '?'), as written
};

// Splits an absolute URL without decoding or re-encoding anything.
bool CrackHttpUrl(std::u16string_view url, HttpUrlParts& parts, std::uint32_t& error);

enum class HttpHeader {
  StatusCode,
  Version,
  ContentType,
  ContentLength,
  ContentRange,
  SetCookie,
  Location,
};

enum class HttpStepResult {
  Done,
  Interrupted,  // the stop test said stop while waiting
  Failed,       // see `error`
};

enum class HttpReadResult {
  Data,         // at least one byte was read
  End,          // the body is complete
  Truncated,    // the peer closed before the announced length; `error` names it
  Interrupted,  // the stop test said stop while waiting; nothing was read
  Failed,       // see `error`
};

struct HttpConnectionInfo {
  // Raw address bytes: 4 for IPv4, 16 for IPv6, empty when unknown.
  std::vector<std::uint8_t> localAddress;
  std::vector<std::uint8_t> remoteAddress;
  std::uint16_t localPort = 0;
  std::uint16_t remotePort = 0;
};

// Asked while a blocking call waits; true ends the wait early (backends whose calls cannot be
// interrupted never ask and rely on their timeouts).
using HttpStopTest = std::function<bool()>;

class HttpRequest;
class HttpConnection;

class HttpSession {
 public:
  struct Impl;
  // Synchronous session with this user agent, no explicit proxy and no flags.
  static std::unique_ptr<HttpSession> Open(HttpProxyMode mode, std::u16string_view userAgent, std::uint32_t& error);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  bool SetTimeouts(const HttpTimeouts& timeouts, std::uint32_t& error);
  // No network traffic yet: the connection is made when the first request is sent.
  std::unique_ptr<HttpConnection> Connect(std::u16string_view host, std::uint16_t port, std::uint32_t& error);

  explicit HttpSession(std::unique_ptr<Impl> impl);

 private:
  friend class HttpConnection;
  std::unique_ptr<Impl> impl_;
};

class HttpConnection {
 public:
  struct Impl;
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // The default HTTP version (1.1) and no accept types; `secure` selects TLS. An empty referer
  // sends none.
  std::unique_ptr<HttpRequest> OpenRequest(std::u16string_view verb, std::u16string_view objectName,
                                           std::u16string_view referer, bool secure, std::uint32_t& error);

  explicit HttpConnection(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// A request belongs to the session it was opened on and must be destroyed before it.
class HttpRequest {
 public:
  struct Impl;
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // The request never sends or stores cookies and never follows a redirect.
  bool DisableCookiesAndRedirects(std::uint32_t& error);
  // `headers` is a block of "Name: value\r\n" lines; no request body.
  HttpStepResult Send(std::u16string_view headers, std::uint32_t& error, const HttpStopTest& stop = {});
  HttpStepResult ReceiveResponse(std::uint32_t& error, const HttpStopTest& stop = {});
  bool QueryNumber(HttpHeader header, std::uint32_t& value, std::uint32_t& error);
  // The `index`-th occurrence of the header; fails when it is missing or when it does not fit
  // a buffer of `bufferBytes` bytes of UTF-16 with its terminating null.
  bool QueryText(HttpHeader header, std::size_t bufferBytes, std::u16string& value, std::uint32_t& error,
                 std::uint32_t index = 0);
  // Reads up to `size` bytes straight into `buffer`; blocks until data, the end, a failure or
  // (where supported) the stop test.
  HttpReadResult Read(void* buffer, std::size_t size, std::size_t& bytesRead, std::uint32_t& error,
                      const HttpStopTest& stop = {});
  bool QueryConnectionInfo(HttpConnectionInfo& info, std::uint32_t& error);

  explicit HttpRequest(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
