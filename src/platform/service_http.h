// One-shot HTTPS GET for the video service client: every exchange opens its own session,
// connection and request, and closes all three when it is destroyed. The backend only moves
// bytes and answers header questions; the service client owns every rule, limit and log line.
//
// `error` receives the backend's own code for a failed step: a Windows error code with
// WinHTTP, a CURLcode (or CURLMcode) with libcurl. Callers record it, never interpret it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::platform {

// The steps of opening an exchange, in the order they run.
enum class ServiceHttpStep : std::uint8_t {
  OpenSession,
  SetTimeouts,
  Connect,
  OpenRequest,
  SetOptions,  // cookies and redirects off
  Send,
  ReceiveHeaders,
  StatusHeader,
};

struct ServiceHttpRequest {
  std::u16string_view userAgent;
  bool direct = false;  // no proxy at all; otherwise the machine's automatic proxy
  int resolveTimeoutMs = 0;
  int connectTimeoutMs = 0;
  int sendTimeoutMs = 0;
  int receiveTimeoutMs = 0;  // also bounds every wait inside Read
  std::u16string_view host;
  std::uint16_t port = 443;
  std::u16string_view path;     // absolute path with query, sent as written
  std::u16string_view referer;  // empty sends none
  // Exactly these "Name: value\r\n" lines besides Host, User-Agent and Referer; a backend that
  // adds an Accept line of its own drops it.
  std::u16string_view headers;
};

enum class ServiceHttpRead {
  Data,    // at least one byte
  End,     // the body is complete
  Failed,  // see `error`
};

class ServiceHttpExchange {
 public:
  struct Impl;

  // GET over TLS with cookies and redirects off, up to the status code. On failure: null,
  // `failed` names the step, `error` the backend's code; whatever was opened is closed.
  static std::unique_ptr<ServiceHttpExchange> Open(const ServiceHttpRequest& request, ServiceHttpStep& failed,
                                                   std::uint32_t& error);
  ~ServiceHttpExchange();
  ServiceHttpExchange(const ServiceHttpExchange&) = delete;
  ServiceHttpExchange& operator=(const ServiceHttpExchange&) = delete;

  std::uint32_t Status() const;

  // The `index`-th Set-Cookie header of the response, in header order. False when there is no
  // such header or when it does not fit `bufferBytes` bytes of UTF-16 with its terminator.
  bool SetCookie(std::uint32_t index, std::size_t bufferBytes, std::u16string& value);
  // Raw address bytes of the connection's two ends: 4 for IPv4, 16 for IPv6, none for any
  // other family. False when the backend cannot tell.
  bool Addresses(std::vector<std::uint8_t>& local, std::vector<std::uint8_t>& remote);
  // The response's protocol text ("HTTP/1.1", "HTTP/2"), if it fits `bufferUnits` units with
  // its terminator.
  bool Version(std::size_t bufferUnits, std::u16string& text);
  bool ContentType(std::size_t bufferUnits, std::u16string& text);
  bool ContentLength(std::uint32_t& value);
  // Up to `size` body bytes; blocks until data, the end, a failure or the receive timeout.
  ServiceHttpRead Read(void* buffer, std::size_t size, std::size_t& bytesRead, std::uint32_t& error);

  explicit ServiceHttpExchange(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
