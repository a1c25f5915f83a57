// One-shot service GET on synchronous WinHTTP: session, connection and request per exchange,
// closed in reverse order when it ends.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "platform/service_http.h"

namespace lumora::platform {

namespace {

// Copies the UTF-16 units one for one, since wchar_t has 16 bits on Windows. The owned string also
// gives c_str() a terminator, which a string_view need not have.
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::vector<std::uint8_t> AddressBytes(const SOCKADDR_STORAGE& address) {
  if (address.ss_family == AF_INET) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    return {bytes, bytes + 4};
  }
  if (address.ss_family == AF_INET6) {
    const auto* bytes =
        reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
    return {bytes, bytes + 16};
  }
  return {};
}

}  // namespace

struct ServiceHttpExchange::Impl {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  std::uint32_t status = 0;

  // The null checks let a half-opened exchange be destroyed: if WinHttpConnect fails, just the
  // session is closed.
  ~Impl() {
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
  }

  // Makes one attempt with a buffer of the caller's size. A missing header or one too long for the
  // buffer gives false and leaves text as it was. The index is a copy, so the caller does not see
  // WinHTTP advance it.
  bool QueryText(DWORD level, DWORD index, std::size_t bufferBytes, std::u16string& text) {
    // The extra unit covers an odd byte count and zero: 5 bytes give 5 / 2 + 1 = 3 units, which is
    // 6 bytes.
    std::vector<wchar_t> buffer(bufferBytes / sizeof(wchar_t) + 1);
    DWORD size = static_cast<DWORD>(bufferBytes);
    if (!WinHttpQueryHeaders(request, level, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size, &index))
      return false;
    // On success size is the length in bytes without the terminator, so "HTTP/1.1" reports 16
    // bytes and yields 8 units.
    text.assign(reinterpret_cast<const char16_t*>(buffer.data()), size / sizeof(wchar_t));
    return true;
  }
};

ServiceHttpExchange::ServiceHttpExchange(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServiceHttpExchange::~ServiceHttpExchange() = default;

// Blocks until the response headers are in and leaves the body for Read. On failure it returns
// null, with the step and the system error filled in, and impl closes whatever was opened. On
// success failed and error are not written.
std::unique_ptr<ServiceHttpExchange> ServiceHttpExchange::Open(const ServiceHttpRequest& request,
                                                               ServiceHttpStep& failed, std::uint32_t& error) {
  auto impl = std::make_unique<Impl>();
  Impl& r = *impl;
  // The error is read before the return destroys impl, because closing the handles could change
  // the thread's last error.
  auto fail = [&](ServiceHttpStep step) {
    failed = step;
    error = GetLastError();
    return nullptr;
  };

  const std::wstring agent = Wide(request.userAgent);
  r.session = WinHttpOpen(agent.c_str(), request.direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!r.session) return fail(ServiceHttpStep::OpenSession);
  // Set on the session before the connection and the request are made, as those handles inherit
  // the timeouts.
  if (!WinHttpSetTimeouts(r.session, request.resolveTimeoutMs, request.connectTimeoutMs, request.sendTimeoutMs,
                          request.receiveTimeoutMs))
    return fail(ServiceHttpStep::SetTimeouts);
  const std::wstring host = Wide(request.host);
  r.connection = WinHttpConnect(r.session, host.c_str(), request.port, 0);
  if (!r.connection) return fail(ServiceHttpStep::Connect);
  const std::wstring path = Wide(request.path);
  const std::wstring referer = Wide(request.referer);
  // The secure flag asks for TLS whatever the port number is.
  r.request = WinHttpOpenRequest(r.connection, L"GET", path.c_str(), nullptr,
                                 referer.empty() ? WINHTTP_NO_REFERER : referer.c_str(), WINHTTP_DEFAULT_ACCEPT_TYPES,
                                 WINHTTP_FLAG_SECURE);
  if (!r.request) return fail(ServiceHttpStep::OpenRequest);
  // Must be set before the request is sent. A redirect then comes back as an ordinary 3xx status,
  // and WinHTTP neither stores cookies nor adds them, so a Cookie header has to come from
  // request.headers.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  if (!WinHttpSetOption(r.request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features)))
    return fail(ServiceHttpStep::SetOptions);
  const std::wstring headers = Wide(request.headers);
  if (!WinHttpSendRequest(r.request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return fail(ServiceHttpStep::Send);
  if (!WinHttpReceiveResponse(r.request, nullptr)) return fail(ServiceHttpStep::ReceiveHeaders);
  DWORD status = 0;
  DWORD size = sizeof(status);
  // The number flag delivers the status as a DWORD instead of text. An HTTP error such as 404
  // still opens; the caller learns of it through Status.
  if (!WinHttpQueryHeaders(r.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return fail(ServiceHttpStep::StatusHeader);
  r.status = status;
  return std::make_unique<ServiceHttpExchange>(std::move(impl));
}

std::uint32_t ServiceHttpExchange::Status() const { return impl_->status; }

// The index counts from 0 over repeated Set-Cookie headers, so a caller can go up until false.
// Here the buffer size is in bytes, while Version and ContentType take wchar_t units.
bool ServiceHttpExchange::SetCookie(std::uint32_t index, std::size_t bufferBytes, std::u16string& value) {
  return impl_->QueryText(WINHTTP_QUERY_SET_COOKIE, index, bufferBytes, value);
}

bool ServiceHttpExchange::Addresses(std::vector<std::uint8_t>& local, std::vector<std::uint8_t>& remote) {
  WINHTTP_CONNECTION_INFO info{};
  // WinHTTP needs the structure's size in place before the query.
  info.cbSize = sizeof(info);
  DWORD size = sizeof(info);
  if (!WinHttpQueryOption(impl_->request, WINHTTP_OPTION_CONNECTION_INFO, &info, &size)) {
    local.clear();
    remote.clear();
    return false;
  }
  local = AddressBytes(info.LocalAddress);
  remote = AddressBytes(info.RemoteAddress);
  return true;
}

bool ServiceHttpExchange::Version(std::size_t bufferUnits, std::u16string& text) {
  return impl_->QueryText(WINHTTP_QUERY_VERSION, 0, bufferUnits * sizeof(wchar_t), text);
}

bool ServiceHttpExchange::ContentType(std::size_t bufferUnits, std::u16string& text) {
  return impl_->QueryText(WINHTTP_QUERY_CONTENT_TYPE, 0, bufferUnits * sizeof(wchar_t), text);
}

// False when the header is absent, as in a chunked response; value then keeps what it held.
bool ServiceHttpExchange::ContentLength(std::uint32_t& value) {
  DWORD number = 0;
  DWORD size = sizeof(number);
  if (!WinHttpQueryHeaders(impl_->request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &number, &size, WINHTTP_NO_HEADER_INDEX))
    return false;
  value = number;
  return true;
}

ServiceHttpRead ServiceHttpExchange::Read(void* buffer, std::size_t size, std::size_t& bytesRead,
                                          std::uint32_t& error) {
  DWORD count = 0;
  bytesRead = 0;
  if (!WinHttpReadData(impl_->request, buffer, static_cast<DWORD>(size), &count)) {
    error = GetLastError();
    return ServiceHttpRead::Failed;
  }
  bytesRead = count;
  // A successful read of 0 bytes is how WinHTTP marks the end of the body.
  return count > 0 ? ServiceHttpRead::Data : ServiceHttpRead::End;
}

}  // namespace lumora::platform
