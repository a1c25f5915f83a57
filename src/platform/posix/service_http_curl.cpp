// One-shot service GET on libcurl: one easy handle per exchange, driven through a private multi
// handle so that the status and headers can be examined before the body is pulled in the
// caller's own chunks, as with WinHTTP. libcurl times resolution, TCP connect and the TLS
// handshake as one phase; sending and every wait for response bytes are bounded here.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "base/utf.h"
#include "platform/service_http.h"

namespace lumora::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Caps a single wait, so Pump returns to curl_multi_perform and its idle check about every 50 ms
// even on a silent socket.
constexpr int kPollSliceMs = 50;
// Body bytes that may wait outside the caller's buffer before the transfer is paused.
constexpr std::size_t kSpillLimit = 64 * 1024;

// call_once lets several threads open their first exchange together: one runs curl_global_init and
// the others wait until it is done.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header bytes count as Latin-1, as WinHTTP's conversion of a header does for these texts.
std::u16string WidenLatin1(std::string_view text) { return std::u16string(text.begin(), text.end()); }

long Elapsed(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

// The callbacks receive a raw pointer to this object and run on the caller's thread, inside
// curl_multi_perform or curl_easy_pause, so the fields need no lock. It must keep its heap address
// while the handles live; Open moves only the unique_ptr.
struct ServiceHttpExchange::Impl {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  // True once the multi handle holds the easy handle; the destructor detaches only then.
  bool attached = false;
  std::string url, userAgent, referer;
  int receiveMs = 0;
  std::uint32_t status = 0;

  // The blank line of a final response was seen; a new status line clears it again.
  bool headersDone = false;
  // Set by Collect when libcurl reports the transfer done; `result` means something only from then
  // on.
  bool finished = false;
  CURLcode result = CURLE_OK;
  // Start of the current idle period: renewed by both callbacks, and by Open and Read before they
  // begin a new wait.
  Clock::time_point lastActivity{};
  // Counts callback calls, so Pump can tell whether one curl_multi_perform moved anything.
  std::uint64_t callbacks = 0;

  // The buffer of the Read in progress, null at other times; `filled` never passes `room`.
  unsigned char* target = nullptr;
  std::size_t room = 0;
  std::size_t filled = 0;
  // Body bytes that arrived with no caller buffer to take them; those before `spillAt` are already
  // handed out.
  std::string spill;
  std::size_t spillAt = 0;
  bool paused = false;

  // The order matters: detach the easy handle, clean it up, then free the multi handle. The header
  // list goes last because libcurl keeps the caller's pointer instead of a copy.
  ~Impl() {
    if (attached) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
  }

  std::size_t Spilled() const { return spill.size() - spillAt; }

  // libcurl calls this once per header line, status line and closing blank line included.
  // Returning a count other than the one received would abort the transfer.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::string_view line(data, size * count);
    self->lastActivity = Clock::now();
    ++self->callbacks;
    // Each response block opens with its own status line, so a 100 followed by a 200 starts over
    // here and only the second block sets the flag.
    if (line.starts_with("HTTP/")) self->headersDone = false;
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      // An interim 1xx block is followed by the real one.
      if (code >= 200 || code == 0) self->headersDone = true;
    }
    return line.size();
  }

  // Bytes go straight into the caller's buffer while it has room and the rest into the spill. With
  // 96 bytes of room and a 16384-byte chunk, 96 are copied and 16288 are spilled.
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::size_t total = size * count;
    self->lastActivity = Clock::now();
    ++self->callbacks;
    std::size_t take = 0;
    // While older bytes wait in the spill, new ones must queue behind them or the body would come
    // out of order.
    if (self->target && self->Spilled() == 0) {
      take = std::min(total, self->room - self->filled);
      std::memcpy(self->target + self->filled, data, take);
      self->filled += take;
    }
    if (take == total) return total;
    // Pausing makes libcurl deliver this whole chunk again later, so it is allowed only when none
    // of it was copied. The spill can therefore pass the limit by part of a chunk, but does not
    // grow once it is there.
    if (take == 0 && self->Spilled() >= kSpillLimit) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // Once everything was handed out the string restarts at zero; otherwise the consumed front
    // would stay in memory.
    if (self->spillAt == self->spill.size()) self->spill.clear(), self->spillAt = 0;
    self->spill.append(data + take, total - take);
    return total;
  }

  // Drains the message queue of the multi handle, the one place where the final CURLcode of the
  // transfer appears.
  void Collect() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        finished = true;
        result = message->data.result;
      }
    }
  }

  // Drives the transfer until `ready` holds, it ends, or `idleMs` pass without a byte.
  // False with `error` set on a multi failure or the idle limit.
  template <typename Ready>
  bool Pump(Ready ready, int idleMs, std::uint32_t& error) {
    // A true result may also mean that the transfer ended before `ready` held, so callers test
    // their condition again. Idle time counts from `lastActivity`, which the caller must set
    // beforehand.
    for (;;) {
      int running = 0;
      const std::uint64_t before = callbacks;
      const CURLMcode code = curl_multi_perform(multi, &running);
      if (code != CURLM_OK) {
        error = static_cast<std::uint32_t>(code);
        return false;
      }
      Collect();
      if (ready() || finished) return true;
      const long idle = Elapsed(lastActivity);
      if (idle >= idleMs) {
        error = CURLE_OPERATION_TIMEDOUT;
        return false;
      }
      // TLS may hold decrypted bytes the socket poll cannot see: go on while things move.
      if (callbacks != before) continue;
      // Sleeps for the rest of the idle limit, within 1 to 50 ms: with 5000 ms left it waits 50,
      // with 30 left it waits 30.
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<long>(idleMs - idle, 1, kPollSliceMs)), nullptr);
    }
  }

  // Needs `target` and `room` set by Read. What does not fit stays in the spill for the next call.
  void TakeSpill() {
    const std::size_t n = std::min(Spilled(), room - filled);
    std::memcpy(target + filled, spill.data() + spillAt, n);
    filled += n;
    spillAt += n;
  }

  // The final response's header of this name; CURLHE_* code on failure.
  CURLHcode Header(const char* name, std::size_t index, curl_header*& header) {
    // Request -1 means the last one, and CURLH_HEADER leaves out trailers, interim 1xx blocks and
    // proxy CONNECT headers. The header found belongs to libcurl, so callers copy its value.
    return curl_easy_header(easy, name, index, CURLH_HEADER, -1, &header);
  }
};

ServiceHttpExchange::ServiceHttpExchange(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
ServiceHttpExchange::~ServiceHttpExchange() = default;

std::unique_ptr<ServiceHttpExchange> ServiceHttpExchange::Open(const ServiceHttpRequest& request,
                                                               ServiceHttpStep& failed, std::uint32_t& error) {
  GlobalInit();
  auto impl = std::make_unique<Impl>();
  Impl& r = *impl;
  // Returning null also destroys the local `impl`, which releases whatever was opened up to that
  // step.
  auto fail = [&](ServiceHttpStep step, std::uint32_t code) {
    failed = step;
    error = code;
    return nullptr;
  };

  r.easy = curl_easy_init();
  r.multi = curl_multi_init();
  if (!r.easy || !r.multi) return fail(ServiceHttpStep::OpenSession, CURLE_FAILED_INIT);
  r.userAgent = Utf16ToUtf8(request.userAgent);

  if (request.resolveTimeoutMs < 0 || request.connectTimeoutMs < 0 || request.sendTimeoutMs < 0 ||
      request.receiveTimeoutMs < 0)
    return fail(ServiceHttpStep::SetTimeouts, CURLE_BAD_FUNCTION_ARGUMENT);
  // One limit covers both phases: 5000 ms to resolve and 10000 ms to connect give 15000. A sum of
  // 0 leaves libcurl's default connect timeout in force.
  const long connectMs = static_cast<long>(request.resolveTimeoutMs) + request.connectTimeoutMs;
  // Zero means no practical limit: 1 << 30 ms is about twelve days and still fits an int.
  r.receiveMs = request.receiveTimeoutMs > 0 ? request.receiveTimeoutMs : (1 << 30);
  if (connectMs > 0 && curl_easy_setopt(r.easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs) != CURLE_OK)
    return fail(ServiceHttpStep::SetTimeouts, CURLE_BAD_FUNCTION_ARGUMENT);

  const std::string host = Utf16ToUtf8(request.host);
  // These characters would end the host early or turn part of it into user info once it is pasted
  // into the URL.
  if (host.empty() || host.find_first_of("/?#@ \r\n") != std::string::npos)
    return fail(ServiceHttpStep::Connect, CURLE_URL_MALFORMAT);

  std::string path = Utf16ToUtf8(request.path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  r.url = "https://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
          std::to_string(request.port) + path;
  r.referer = Utf16ToUtf8(request.referer);
  CURLcode code = CURLE_OK;
  // The first failing option sticks in `code` and the later ones are skipped, so each check below
  // reports its own group's step. curl_easy_setopt is variadic: numbers must be passed as long,
  // hence the L suffixes and casts.
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(r.easy, option, value);
  };
  set(CURLOPT_URL, r.url.c_str());
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_HTTPGET, 1L);
  if (!r.referer.empty()) set(CURLOPT_REFERER, r.referer.c_str());
  if (code != CURLE_OK) return fail(ServiceHttpStep::OpenRequest, code);

  // libcurl keeps no cookies unless its cookie engine is switched on; redirects are refused.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));  // WinHTTP's default
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERAGENT, r.userAgent.c_str());
  // Without these two options libcurl would take a proxy from environment variables such as
  // https_proxy.
  if (request.direct) {
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
  }
  if (code != CURLE_OK) return fail(ServiceHttpStep::SetOptions, code);

  // The caller's lines replace libcurl's own Accept line, which would otherwise be added.
  const std::string block = Utf16ToUtf8(request.headers);
  bool hasAccept = false;
  // Splits at CRLF; a last line without one still counts. For "Accept: x\r\n" the line ends at 9
  // and `at` becomes 11, the block's size, which ends the loop.
  for (std::size_t at = 0; at < block.size();) {
    std::size_t end = block.find("\r\n", at);
    if (end == std::string::npos) end = block.size();
    const std::string line = block.substr(at, end - at);
    at = end + 2;
    if (line.empty()) continue;
    if (line.size() >= 7 && strncasecmp(line.c_str(), "Accept:", 7) == 0) hasAccept = true;
    // curl_slist_append copies the text, so `line` may go out of scope.
    r.headers = curl_slist_append(r.headers, line.c_str());
  }
  // A name with nothing after the colon tells libcurl to leave out its own header.
  if (!hasAccept) r.headers = curl_slist_append(r.headers, "Accept:");
  set(CURLOPT_HTTPHEADER, r.headers);
  set(CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  set(CURLOPT_HEADERDATA, &r);
  set(CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  set(CURLOPT_WRITEDATA, &r);
  if (code != CURLE_OK) return fail(ServiceHttpStep::Send, code);

  const CURLMcode added = curl_multi_add_handle(r.multi, r.easy);
  if (added != CURLM_OK) return fail(ServiceHttpStep::Send, added);
  r.attached = true;
  // Connecting triggers no callback, so the idle clock has to start here; the default time point
  // would look like a long silence.
  r.lastActivity = Clock::now();
  // A request size above zero shows that libcurl has issued the request; any callback proves it
  // too, since the server has answered.
  auto sent = [&] {
    long size = 0;
    curl_easy_getinfo(r.easy, CURLINFO_REQUEST_SIZE, &size);
    return size > 0 || r.callbacks > 0;
  };
  std::uint32_t pumpError = 0;
  // This wait spans connecting and sending, so the limits add up: 15000 ms plus 5000 ms to send
  // allow 20000.
  const long sendLimit = connectMs + request.sendTimeoutMs;
  if (!r.Pump(sent, sendLimit > 0 ? static_cast<int>(sendLimit) : (1 << 30), pumpError))
    return fail(ServiceHttpStep::Send, pumpError);
  // Pump also returns true for a transfer that ended early, such as a refused connection; `result`
  // then holds the reason.
  if (!sent()) return fail(ServiceHttpStep::Send, r.result != CURLE_OK ? r.result : CURLE_SEND_ERROR);

  // The receive limit starts afresh, without the time spent connecting. Body bytes that arrive
  // along with the headers go to the spill, as no Read is active yet.
  r.lastActivity = Clock::now();
  if (!r.Pump([&] { return r.headersDone; }, r.receiveMs, pumpError))
    return fail(ServiceHttpStep::ReceiveHeaders, pumpError);
  if (!r.headersDone) return fail(ServiceHttpStep::ReceiveHeaders, r.result != CURLE_OK ? r.result : CURLE_GOT_NOTHING);

  long status = 0;
  const CURLcode got = curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &status);
  if (got != CURLE_OK || status <= 0) return fail(ServiceHttpStep::StatusHeader, got != CURLE_OK ? got : CURLE_WEIRD_SERVER_REPLY);
  r.status = static_cast<std::uint32_t>(status);
  return std::make_unique<ServiceHttpExchange>(std::move(impl));
}

std::uint32_t ServiceHttpExchange::Status() const { return impl_->status; }

bool ServiceHttpExchange::SetCookie(std::uint32_t index, std::size_t bufferBytes, std::u16string& value) {
  curl_header* header = nullptr;
  if (impl_->Header("Set-Cookie", index, header) != CURLHE_OK) return false;
  const std::size_t length = std::strlen(header->value);
  // The limit is in bytes and includes the terminator: a value of 10 characters needs 22.
  if ((length + 1) * sizeof(char16_t) > bufferBytes) return false;
  value = WidenLatin1(std::string_view(header->value, length));
  return true;
}

bool ServiceHttpExchange::Addresses(std::vector<std::uint8_t>& local, std::vector<std::uint8_t>& remote) {
  local.clear();
  remote.clear();
  char* remoteText = nullptr;
  char* localText = nullptr;
  if (curl_easy_getinfo(impl_->easy, CURLINFO_PRIMARY_IP, &remoteText) != CURLE_OK ||
      curl_easy_getinfo(impl_->easy, CURLINFO_LOCAL_IP, &localText) != CURLE_OK)
    return false;
  auto bytes = [](const char* text, std::vector<std::uint8_t>& out) {
    unsigned char raw[16];
    if (!text || !*text) return;
    if (inet_pton(AF_INET, text, raw) == 1) out.assign(raw, raw + 4);
    else if (inet_pton(AF_INET6, text, raw) == 1) out.assign(raw, raw + 16);
  };
  bytes(localText, local);
  bytes(remoteText, remote);
  return true;
}

bool ServiceHttpExchange::Version(std::size_t bufferUnits, std::u16string& text) {
  long version = 0;
  if (curl_easy_getinfo(impl_->easy, CURLINFO_HTTP_VERSION, &version) != CURLE_OK) return false;
  const char* name = version == CURL_HTTP_VERSION_1_0   ? "HTTP/1.0"
                     : version == CURL_HTTP_VERSION_1_1 ? "HTTP/1.1"
                     : version == CURL_HTTP_VERSION_2_0 ? "HTTP/2"
                     : version == CURL_HTTP_VERSION_3   ? "HTTP/3"
                                                        : nullptr;
  // The terminator counts: "HTTP/1.1" needs 9 units. A version outside the table gives false.
  if (name == nullptr || std::strlen(name) + 1 > bufferUnits) return false;
  text = WidenLatin1(name);
  return true;
}

bool ServiceHttpExchange::ContentType(std::size_t bufferUnits, std::u16string& text) {
  curl_header* header = nullptr;
  if (impl_->Header("Content-Type", 0, header) != CURLHE_OK) return false;
  const std::size_t length = std::strlen(header->value);
  if (length + 1 > bufferUnits) return false;
  text = WidenLatin1(std::string_view(header->value, length));
  return true;
}

bool ServiceHttpExchange::ContentLength(std::uint32_t& value) {
  curl_header* header = nullptr;
  if (impl_->Header("Content-Length", 0, header) != CURLHE_OK) return false;
  const std::string_view text = header->value;
  // Ten digits are enough for any 32-bit value and cannot overflow the 64-bit sum; 4294967296
  // passes here and is refused after the loop.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number > 0xFFFFFFFFu) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

ServiceHttpRead ServiceHttpExchange::Read(void* buffer, std::size_t size, std::size_t& bytesRead,
                                          std::uint32_t& error) {
  Impl& r = *impl_;
  bytesRead = 0;
  // A zero-size read leaves the transfer alone and returns Data with no bytes.
  if (size == 0) return ServiceHttpRead::Data;
  r.target = static_cast<unsigned char*>(buffer);
  r.room = size;
  r.filled = 0;
  // Runs on every return, so a later callback cannot write into a buffer the caller has taken
  // back.
  struct Reset {
    Impl& r;
    ~Reset() { r.target = nullptr, r.room = 0, r.filled = 0; }
  } reset{r};

  r.TakeSpill();
  // Resumes only after the spill has dropped below the limit. `paused` is cleared first because
  // curl_easy_pause may call OnBody at once, and that may pause again.
  if (r.paused && r.Spilled() < kSpillLimit) {
    r.paused = false;
    curl_easy_pause(r.easy, CURLPAUSE_CONT);  // may deliver held bytes right here
  }
  // Waits only when nothing is at hand, so a read may return fewer bytes than asked for. The clock
  // restarts because the caller's time between reads is not the server's silence.
  if (r.filled == 0 && !r.finished) {
    r.lastActivity = Clock::now();
    if (!r.Pump([&] { return r.filled > 0; }, r.receiveMs, error) && r.filled == 0) return ServiceHttpRead::Failed;
  }
  // Bytes go out before any error: `finished` and `result` persist, so the next read that finds
  // the spill empty reports the failure or the end.
  if (r.filled > 0) {
    bytesRead = r.filled;
    return ServiceHttpRead::Data;
  }
  // A peer that closes before its announced length ends the body, as WinHTTP reports it; the
  // caller then sees a short document.
  if (r.result != CURLE_OK && r.result != CURLE_PARTIAL_FILE) {
    error = static_cast<std::uint32_t>(r.result);
    return ServiceHttpRead::Failed;
  }
  return ServiceHttpRead::End;
}

}  // namespace lumora::platform
