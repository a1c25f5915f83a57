// HTTP client seam on synchronous WinHTTP. Calls map one to one; the stop tests are not asked,
// since a synchronous WinHTTP call is bounded only by the session's timeouts.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "platform/http_client.h"

namespace lumora::platform {

namespace {

// Copies each 16-bit unit and adds the terminating null that the WinHTTP calls need and a string
// view does not promise.
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// The cast works because wchar_t is 16 bits wide on Windows. The length is explicit, since the
// text may have no terminator.
std::u16string FromWide(const wchar_t* text, std::size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

DWORD QueryInfoLevel(HttpHeader header) {
  switch (header) {
    case HttpHeader::StatusCode: return WINHTTP_QUERY_STATUS_CODE;
    case HttpHeader::Version: return WINHTTP_QUERY_VERSION;
    case HttpHeader::ContentType: return WINHTTP_QUERY_CONTENT_TYPE;
    case HttpHeader::ContentLength: return WINHTTP_QUERY_CONTENT_LENGTH;
    case HttpHeader::ContentRange: return WINHTTP_QUERY_CONTENT_RANGE;
    case HttpHeader::SetCookie: return WINHTTP_QUERY_SET_COOKIE;
    case HttpHeader::Location: return WINHTTP_QUERY_LOCATION;
  }
  return WINHTTP_QUERY_STATUS_CODE;
}

// The bytes stay in network order, 4 for IPv4 and 16 for IPv6. Another family, such as the zero of
// an unfilled address, gives an empty vector.
std::vector<std::uint8_t> AddressBytes(const SOCKADDR_STORAGE& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v4.sin_addr);
    return {bytes, bytes + 4};
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v6.sin6_addr);
    return {bytes, bytes + 16};
  }
  return {};
}

std::uint16_t AddressPort(const SOCKADDR_STORAGE& address) {
  std::uint16_t networkOrder = 0;
  if (address.ss_family == AF_INET) networkOrder = reinterpret_cast<const sockaddr_in&>(address).sin_port;
  else if (address.ss_family == AF_INET6) networkOrder = reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
  // Swaps the two bytes, as ports are stored high byte first. Port 443 is 0x01BB, reads as 0xBB01
  // on a little-endian machine and comes back as 0x01BB. An unknown family gives 0.
  return static_cast<std::uint16_t>((networkOrder >> 8) | (networkOrder << 8));
}

// Closes its WinHTTP handle exactly once, provided it is never copied; the Impl types below
// inherit this and are held by unique_ptr.
struct Handle {
  HINTERNET handle = nullptr;
  ~Handle() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

}  // namespace

struct HttpSession::Impl : Handle {};
struct HttpConnection::Impl : Handle {};
struct HttpRequest::Impl : Handle {
  // Body bytes delivered over all Read calls, which Read compares with the announced length at the
  // end.
  std::uint64_t bodyRead = 0;
};

// Clears parts before parsing, so a failure leaves no values from an earlier URL.
bool CrackHttpUrl(std::u16string_view url, HttpUrlParts& parts, std::uint32_t& error) {
  parts = HttpUrlParts{};
  const std::wstring text = Wide(url);
  URL_COMPONENTS components{};
  components.dwStructSize = sizeof(components);
  // A length of -1 with a null pointer asks WinHTTP to point into the source text and not copy.
  // The results are therefore unterminated and valid only while text lives, which is why each one
  // is copied out by length below.
  components.dwSchemeLength = static_cast<DWORD>(-1);
  components.dwHostNameLength = static_cast<DWORD>(-1);
  components.dwUserNameLength = static_cast<DWORD>(-1);
  components.dwPasswordLength = static_cast<DWORD>(-1);
  components.dwUrlPathLength = static_cast<DWORD>(-1);
  components.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(text.c_str(), static_cast<DWORD>(text.size()), 0, &components)) {
    error = GetLastError();
    return false;
  }
  parts.scheme = components.nScheme == INTERNET_SCHEME_HTTPS  ? kHttpSchemeHttps
                 : components.nScheme == INTERNET_SCHEME_HTTP ? kHttpSchemeHttp
                                                              : 0;
  parts.port = components.nPort;
  if (components.lpszHostName) parts.host = FromWide(components.lpszHostName, components.dwHostNameLength);
  if (components.lpszUserName) parts.userName = FromWide(components.lpszUserName, components.dwUserNameLength);
  if (components.lpszPassword) parts.password = FromWide(components.lpszPassword, components.dwPasswordLength);
  if (components.lpszUrlPath) parts.path = FromWide(components.lpszUrlPath, components.dwUrlPathLength);
  // The extra part keeps its leading mark: a URL ending in "/a?b=1" gives the path "/a" and the
  // extra "?b=1".
  if (components.lpszExtraInfo) parts.extra = FromWide(components.lpszExtraInfo, components.dwExtraInfoLength);
  return true;
}

HttpSession::HttpSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
HttpSession::~HttpSession() = default;

std::unique_ptr<HttpSession> HttpSession::Open(HttpProxyMode mode, std::u16string_view userAgent, std::uint32_t& error) {
  const std::wstring agent = Wide(userAgent);
  // Any mode other than None uses the system's automatic proxy choice.
  const DWORD access = mode == HttpProxyMode::None ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
  // The final 0 leaves out the asynchronous flag, so every call made under this session blocks
  // until it finishes or times out.
  HINTERNET session = WinHttpOpen(agent.c_str(), access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) {
    // The error code is read straight after the failed call, before another API call can replace
    // it. On success error is left untouched.
    error = GetLastError();
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->handle = session;
  return std::make_unique<HttpSession>(std::move(impl));
}

// Set these before opening requests, since a request takes its timeouts from the session when it
// is created.
bool HttpSession::SetTimeouts(const HttpTimeouts& timeouts, std::uint32_t& error) {
  if (!WinHttpSetTimeouts(impl_->handle, timeouts.resolveMs, timeouts.connectMs, timeouts.sendMs, timeouts.receiveMs)) {
    error = GetLastError();
    return false;
  }
  return true;
}

std::unique_ptr<HttpConnection> HttpSession::Connect(std::u16string_view host, std::uint16_t port, std::uint32_t& error) {
  const std::wstring name = Wide(host);
  HINTERNET connection = WinHttpConnect(impl_->handle, name.c_str(), port, 0);
  if (!connection) {
    error = GetLastError();
    return nullptr;
  }
  auto impl = std::make_unique<HttpConnection::Impl>();
  impl->handle = connection;
  return std::make_unique<HttpConnection>(std::move(impl));
}

HttpConnection::HttpConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpConnection::~HttpConnection() = default;

std::unique_ptr<HttpRequest> HttpConnection::OpenRequest(std::u16string_view verb, std::u16string_view objectName,
                                                         std::u16string_view referer, bool secure,
                                                         std::uint32_t& error) {
  const std::wstring method = Wide(verb);
  const std::wstring object = Wide(objectName);
  const std::wstring referrer = Wide(referer);
  // The null version selects HTTP/1.1. An empty referer is sent as no header at all, and secure
  // turns on TLS for the request.
  HINTERNET request = WinHttpOpenRequest(impl_->handle, method.c_str(), object.c_str(), nullptr,
                                         referrer.empty() ? WINHTTP_NO_REFERER : referrer.c_str(),
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  if (!request) {
    error = GetLastError();
    return nullptr;
  }
  auto impl = std::make_unique<HttpRequest::Impl>();
  impl->handle = request;
  return std::make_unique<HttpRequest>(std::move(impl));
}

HttpRequest::HttpRequest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpRequest::~HttpRequest() = default;

// Call before Send. Redirect responses then reach the caller, who can read Location with
// QueryText, and cookies are neither stored nor added by WinHTTP.
bool HttpRequest::DisableCookiesAndRedirects(std::uint32_t& error) {
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  if (!WinHttpSetOption(impl_->handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features))) {
    error = GetLastError();
    return false;
  }
  return true;
}

// Sends headers only, with a body length of zero. ReceiveResponse must follow before headers or
// body can be read.
HttpStepResult HttpRequest::Send(std::u16string_view headers, std::uint32_t& error, const HttpStopTest&) {
  const std::wstring block = Wide(headers);
  if (!WinHttpSendRequest(impl_->handle, block.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : block.c_str(),
                          static_cast<DWORD>(block.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    error = GetLastError();
    return HttpStepResult::Failed;
  }
  return HttpStepResult::Done;
}

HttpStepResult HttpRequest::ReceiveResponse(std::uint32_t& error, const HttpStopTest&) {
  if (!WinHttpReceiveResponse(impl_->handle, nullptr)) {
    error = GetLastError();
    return HttpStepResult::Failed;
  }
  return HttpStepResult::Done;
}

bool HttpRequest::QueryNumber(HttpHeader header, std::uint32_t& value, std::uint32_t& error) {
  DWORD number = 0;
  DWORD size = sizeof(number);
  // The number flag makes WinHTTP parse the header into 32 bits. A missing or non-numeric header
  // fails and leaves value unchanged.
  if (!WinHttpQueryHeaders(impl_->handle, QueryInfoLevel(header) | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &number, &size, WINHTTP_NO_HEADER_INDEX)) {
    error = GetLastError();
    return false;
  }
  value = number;
  return true;
}

bool HttpRequest::QueryText(HttpHeader header, std::size_t bufferBytes, std::u16string& value, std::uint32_t& error,
                            std::uint32_t index) {
  // The extra element covers an odd byte count and keeps the buffer from being empty: 7 bytes give
  // 3 + 1 elements, or 8 bytes. Text that does not fit in bufferBytes makes the query fail and is
  // not cut short.
  std::vector<wchar_t> buffer(bufferBytes / sizeof(wchar_t) + 1);
  DWORD size = static_cast<DWORD>(bufferBytes);
  // Selects among repeated headers such as Set-Cookie, counting from 0. WinHTTP advances this
  // copy, so the caller must step its own index.
  DWORD headerIndex = index;
  if (!WinHttpQueryHeaders(impl_->handle, QueryInfoLevel(header), WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                           &headerIndex)) {
    error = GetLastError();
    return false;
  }
  // On success size is the length in bytes without the terminator, so 10 bytes are 5 characters.
  value = FromWide(buffer.data(), size / sizeof(wchar_t));
  return true;
}

// Needs a size above zero, because a read of zero bytes is taken as the end of the body.
HttpReadResult HttpRequest::Read(void* buffer, std::size_t size, std::size_t& bytesRead, std::uint32_t& error,
                                 const HttpStopTest&) {
  bytesRead = 0;
  // Ask for what has arrived only: some WinHTTP implementations (Wine's) otherwise block until
  // the whole buffer is full, and the caller's stop tests between reads would never run.
  DWORD available = 0;
  if (!WinHttpQueryDataAvailable(impl_->handle, &available)) {
    error = GetLastError();
    return HttpReadResult::Failed;
  }
  DWORD count = 0;
  DWORD want = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(size);
  // With a 65536-byte buffer and 1200 bytes waiting, 1200 are requested. When nothing is available
  // the full size stands, and the read then returns 0 to mark the end.
  if (available > 0 && available < want) want = available;
  if (!WinHttpReadData(impl_->handle, buffer, want, &count)) {
    error = GetLastError();
    return HttpReadResult::Failed;
  }
  bytesRead = count;
  impl_->bodyRead += count;
  if (count > 0) return HttpReadResult::Data;
  // WinHTTP reports a connection closed early as the end of the body; the announced length
  // tells the two apart.
  DWORD announced = 0;
  DWORD announcedSize = sizeof(announced);
  // With 1000 bytes announced, ending at 600 is Truncated and ending at 1000 is End. Without a
  // Content-Length, as in a chunked response, the query fails and the result is End.
  if (WinHttpQueryHeaders(impl_->handle, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &announced, &announcedSize, WINHTTP_NO_HEADER_INDEX) &&
      impl_->bodyRead < announced) {
    error = ERROR_WINHTTP_CONNECTION_ERROR;
    return HttpReadResult::Truncated;
  }
  return HttpReadResult::End;
}

bool HttpRequest::QueryConnectionInfo(HttpConnectionInfo& info, std::uint32_t& error) {
  info = HttpConnectionInfo{};
  WINHTTP_CONNECTION_INFO connection{};
  // WinHTTP requires the structure's size to be filled in before the call.
  connection.cbSize = sizeof(connection);
  DWORD size = sizeof(connection);
  if (!WinHttpQueryOption(impl_->handle, WINHTTP_OPTION_CONNECTION_INFO, &connection, &size)) {
    error = GetLastError();
    return false;
  }
  info.localAddress = AddressBytes(connection.LocalAddress);
  info.remoteAddress = AddressBytes(connection.RemoteAddress);
  info.localPort = AddressPort(connection.LocalAddress);
  info.remotePort = AddressPort(connection.RemoteAddress);
  return true;
}

}  // namespace lumora::platform
