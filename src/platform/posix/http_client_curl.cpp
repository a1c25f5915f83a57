// HTTP client seam on libcurl. One easy handle per session, driven through a private multi
// handle so that every wait can be bounded, interrupted and turned into WinHTTP-like steps:
// Send ends once the request is on the wire, ReceiveResponse once the final header block is in,
// Read hands out body bytes as they arrive, straight into the caller's buffer.
//
// Timeouts, as close as libcurl allows:
//   resolve + connect -> CURLOPT_CONNECTTIMEOUT_MS (libcurl times name resolution, TCP connect
//                        and the TLS handshake as one phase)
//   send              -> our own bound on Send: connect phase plus sendMs until the request is out
//   receive           -> our own bound on every wait for response bytes (headers or one Read):
//                        receiveMs without any byte arriving fails with CURLE_OPERATION_TIMEDOUT
#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/http_client.h"
#include "base/numbers.h"
#include "base/utf.h"

namespace lumora::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait inside curl_multi_poll, so stop tests are asked often enough.
constexpr int kPollSliceMs = 50;
// Body bytes that may wait outside the caller's buffer before the transfer is paused.
constexpr std::size_t kSpillLimit = 256 * 1024;

// Error codes reported for conditions libcurl has no call for.
constexpr std::uint32_t kHeaderMissing = 2;     // CURLHE_MISSING
constexpr std::uint32_t kHeaderTooLong = 63;    // CURLE_FILESIZE_EXCEEDED
constexpr std::uint32_t kNotReady = 48;         // CURLE_UNKNOWN_OPTION: called out of order

// Reached from both CrackHttpUrl and HttpSession::Open, so either may come first. call_once makes
// concurrent first callers wait until the one initialisation has run.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Narrow(std::u16string_view text) { return Utf16ToUtf8(text); }

// Header bytes are Latin-1 as far as we are concerned, as with WinHTTP's ANSI conversion.
std::u16string WidenLatin1(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // Reading each byte as unsigned keeps values from 0x80 up positive: 0xE9 becomes U+00E9, where a
  // signed char would sign-extend to 0xFFE9.
  for (unsigned char c : text) out.push_back(static_cast<char16_t>(c));
  return out;
}

// Folds A to Z by hand, so the result does not depend on the process locale; other bytes must
// match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Returns a view into the caller's text. CR and LF are stripped at the back because OnHeader
// stores lines with their line ending.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// StatusCode and Version have no header line of their own. The null they get here keeps the search
// loop in QueryText from running, which ends in kHeaderMissing.
const char* HeaderName(HttpHeader header) {
  switch (header) {
    case HttpHeader::ContentType: return "Content-Type";
    case HttpHeader::ContentLength: return "Content-Length";
    case HttpHeader::ContentRange: return "Content-Range";
    case HttpHeader::SetCookie: return "Set-Cookie";
    case HttpHeader::Location: return "Location";
    default: return nullptr;
  }
}

}  // namespace

// Owns the two libcurl handles. Connections and requests hold plain pointers to this object, so
// the session must outlive them, and since they share one easy handle, one request at a time can
// use it.
struct HttpSession::Impl {
  HttpProxyMode mode = HttpProxyMode::System;
  std::string userAgent;
  HttpTimeouts timeouts{};
  CURL* easy = nullptr;
  CURLM* multi = nullptr;

  // The easy handle goes before the multi handle. It has to be detached by then, which the
  // request's Impl does in its own destructor.
  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

// Just the target and a borrowed session pointer; no socket belongs to it, as connecting is left
// to libcurl during Send.
struct HttpConnection::Impl {
  HttpSession::Impl* session = nullptr;
  std::string host;
  std::uint16_t port = 0;
};

// State of one transfer, shared between the public steps and the libcurl callbacks. The callbacks
// get this object's address through Send, so it must stay in place while the easy handle is
// attached.
struct HttpRequest::Impl {
  HttpSession::Impl* session = nullptr;
  std::string url;
  std::string verb;
  std::string referer;
  bool secure = true;
  curl_slist* headers = nullptr;

  // Set once Send has added the easy handle to the multi handle, and kept until destruction. It
  // also bars a second Send on the same request.
  bool attached = false;
  bool finished = false;
  // Meaningful once `finished` is set; CollectMessages fills in both.
  CURLcode result = CURLE_OK;
  bool headersComplete = false;
  std::vector<std::string> headerLines;  // the current header block, status line first
  // Restarted at the beginning of each waiting step and moved on by both callbacks; Pump measures
  // idle time from it.
  Clock::time_point lastActivity{};
  std::uint64_t callbacks = 0;  // header and body callbacks so far

  // The caller's buffer, set for the duration of one Read. While it is null, OnBody puts body
  // bytes into `spill`.
  unsigned char* target = nullptr;
  std::size_t targetRoom = 0;
  std::size_t targetFilled = 0;
  // Bytes from `spillPos` to the end are still unread; those before it have been handed out.
  std::vector<unsigned char> spill;
  std::size_t spillPos = 0;
  bool paused = false;

  // Detach first: libcurl does not copy the list given as CURLOPT_HTTPHEADER, so it must stay
  // alive while the transfer can still use it.
  ~Impl() {
    if (attached) curl_multi_remove_handle(session->multi, session->easy);
    if (headers) curl_slist_free_all(headers);
  }

  std::size_t SpillAvailable() const { return spill.size() - spillPos; }

  // libcurl passes one complete header line per call, without a terminating NUL. Returning
  // anything but the full length would abort the transfer.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::size_t total = size * count;
    std::string_view line(data, total);
    self->lastActivity = Clock::now();
    ++self->callbacks;
    // A status line starts a new block and drops the previous one, so after "100 Continue" and
    // then "200 OK" the lines of the 200 response remain for QueryText.
    if (line.substr(0, 5) == "HTTP/") {
      self->headerLines.clear();
      self->headersComplete = false;
    }
    if (line == "\r\n" || line == "\n") {
      // A 1xx block is followed by the real one.
      long code = 0;
      curl_easy_getinfo(self->session->easy, CURLINFO_RESPONSE_CODE, &code);
      // A 103 leaves the flag false and ReceiveResponse keeps waiting; a 200 sets it. A code of 0
      // means libcurl has none to report, and the block is then taken as final.
      if (code >= 200 || code == 0) self->headersComplete = true;
      return total;
    }
    self->headerLines.emplace_back(line);
    return total;
  }

  // Fills the caller's buffer first and spills the rest. With 4096 bytes of room and a 16384-byte
  // block, 4096 are copied to the target and 12288 go to `spill`.
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::size_t total = size * count;
    self->lastActivity = Clock::now();
    ++self->callbacks;
    std::size_t take = 0;
    if (self->target && self->targetFilled < self->targetRoom) {
      take = std::min(total, self->targetRoom - self->targetFilled);
      std::memcpy(self->target + self->targetFilled, data, take);
      self->targetFilled += take;
    }
    if (take == total) return total;
    // After a pause libcurl delivers the whole block again, so pausing is allowed only when none
    // of it was taken; otherwise the copied part would appear twice. The limit is therefore soft:
    // with 262143 bytes waiting, one more whole block is still accepted.
    if (take == 0 && self->SpillAvailable() >= kSpillLimit) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (self->spillPos > 0 && self->spillPos == self->spill.size()) {
      self->spill.clear();
      self->spillPos = 0;
    }
    self->spill.insert(self->spill.end(), reinterpret_cast<unsigned char*>(data) + take,
                       reinterpret_cast<unsigned char*>(data) + total);
    return total;
  }

  // curl_multi_perform does not return the outcome of a transfer; that comes through the message
  // queue, which is emptied here after each perform call.
  void CollectMessages() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(session->multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == session->easy) {
        finished = true;
        result = message->data.result;
      }
    }
  }

  // Pump sets `error` for TimedOut and Failed. After Finished the caller has to look at `result`,
  // and Interrupted carries no code.
  enum class Pumped { Ready, Finished, Interrupted, TimedOut, Failed };

  // Drives the transfer until `ready` holds, the transfer ends, the stop test says stop, or
  // `idleMs` pass without a byte arriving (measured from `lastActivity`).
  template <typename Ready>
  Pumped Pump(Ready ready, int idleMs, const HttpStopTest& stop, std::uint32_t& error) {
    for (;;) {
      int running = 0;
      // Compared after the perform call to see whether a callback ran, which means the transfer
      // moved.
      const std::uint64_t before = callbacks;
      const CURLMcode code = curl_multi_perform(session->multi, &running);
      if (code != CURLM_OK) {
        error = static_cast<std::uint32_t>(code);
        return Pumped::Failed;
      }
      CollectMessages();
      // Readiness is tested before the end of the transfer: a small response can deliver its
      // headers and finish within one perform call, and the step must still count as successful.
      if (ready()) return Pumped::Ready;
      if (finished) return Pumped::Finished;
      if (stop && stop()) return Pumped::Interrupted;
      const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity).count();
      if (idle >= idleMs) {
        error = CURLE_OPERATION_TIMEDOUT;
        return Pumped::TimedOut;
      }
      // Bytes may wait inside the TLS layer where polling the socket cannot see them: keep
      // going while the transfer moves.
      if (callbacks != before) continue;
      // The idle check above leaves at least 1 ms. With a limit of 30000 and 29980 already idle
      // the wait is 20 ms; further from the limit it is capped at 50, so the stop test is asked
      // again soon.
      const int wait = static_cast<int>(std::min<long long>(kPollSliceMs, idleMs - idle));
      curl_multi_poll(session->multi, nullptr, 0, std::max(wait, 1), nullptr);
    }
  }

  // The request size stays 0 until libcurl has issued the request. Response lines count as proof
  // too, since a server answers what it has received.
  bool RequestSent() const {
    long size = 0;
    curl_easy_getinfo(session->easy, CURLINFO_REQUEST_SIZE, &size);
    return size > 0 || headersComplete || !headerLines.empty();
  }

  // The read result once the transfer is over and nothing is left to hand out.
  HttpReadResult Ended(std::uint32_t& error) const {
    if (result == CURLE_OK) return HttpReadResult::End;
    error = static_cast<std::uint32_t>(result);
    // A peer that closes before the announced length: a short body, not a failed read.
    return result == CURLE_PARTIAL_FILE ? HttpReadResult::Truncated : HttpReadResult::Failed;
  }

  // Takes what already waits outside the caller's buffer.
  void DrainSpill() {
    // The smaller of what waits and what fits, so both cursors stay in range. It is 0 when nothing
    // waits, and the copy is skipped.
    const std::size_t n = std::min(SpillAvailable(), targetRoom - targetFilled);
    if (n == 0) return;
    std::memcpy(target + targetFilled, spill.data() + spillPos, n);
    targetFilled += n;
    spillPos += n;
    if (spillPos == spill.size()) {
      spill.clear();
      spillPos = 0;
    }
  }
};

// Splits a URL with libcurl's parser. `parts` is reset first, so after a failure it does not hold
// values from an earlier call.
bool CrackHttpUrl(std::u16string_view url, HttpUrlParts& parts, std::uint32_t& error) {
  GlobalInit();
  parts = HttpUrlParts{};
  CURLU* handle = curl_url();
  if (!handle) {
    error = CURLUE_OUT_OF_MEMORY;
    return false;
  }
  const std::string text = Narrow(url);
  // Other schemes are accepted here, and `parts.scheme` then keeps its default for the caller to
  // judge. CURLU_PATH_AS_IS leaves dot segments alone: "/a/../b" is not shortened to "/b".
  CURLUcode code = curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (code != CURLUE_OK) {
    curl_url_cleanup(handle);
    error = static_cast<std::uint32_t>(code);
    return false;
  }
  // libcurl allocates each part, so it is copied and released here. A part that is absent leaves
  // `out` empty, and the return code tells the caller.
  auto get = [&](CURLUPart part, unsigned flags, std::string& out) {
    char* value = nullptr;
    const CURLUcode rc = curl_url_get(handle, part, &value, flags);
    if (rc == CURLUE_OK && value) out = value;
    if (value) curl_free(value);
    return rc;
  };
  std::string scheme, host, port, user, password, path, query, fragment;
  get(CURLUPART_SCHEME, 0, scheme);
  // The host is the one part whose absence fails the call; the others may be missing.
  code = get(CURLUPART_HOST, 0, host);
  if (code != CURLUE_OK) {
    curl_url_cleanup(handle);
    error = static_cast<std::uint32_t>(code);
    return false;
  }
  get(CURLUPART_PORT, CURLU_DEFAULT_PORT, port);
  get(CURLUPART_USER, 0, user);
  get(CURLUPART_PASSWORD, 0, password);
  get(CURLUPART_PATH, 0, path);
  const bool hasQuery = get(CURLUPART_QUERY, 0, query) == CURLUE_OK;
  const bool hasFragment = get(CURLUPART_FRAGMENT, 0, fragment) == CURLUE_OK;
  curl_url_cleanup(handle);

  if (EqualsNoCase(scheme, "https")) parts.scheme = kHttpSchemeHttps;
  else if (EqualsNoCase(scheme, "http")) parts.scheme = kHttpSchemeHttp;
  // For an https URL without a port the default flag has already supplied "443". A scheme for
  // which libcurl knows no default leaves the text empty and gives port 0.
  const std::optional<std::uint64_t> portNumber = port.empty() ? 0 : ParseDigits(port, 65535);
  if (!portNumber) {
    error = CURLUE_BAD_PORT_NUMBER;
    return false;
  }
  parts.port = static_cast<std::uint16_t>(*portNumber);
  parts.host = WidenLatin1(host);
  parts.userName = WidenLatin1(user);
  parts.password = WidenLatin1(password);
  parts.path = WidenLatin1(path);
  // Query and fragment are joined again with their separators, so "?a=1#top" comes back as one
  // string.
  std::string extra;
  if (hasQuery) extra += "?" + query;
  if (hasFragment) extra += "#" + fragment;
  parts.extra = WidenLatin1(extra);
  return true;
}

HttpSession::HttpSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpSession::~HttpSession() = default;

std::unique_ptr<HttpSession> HttpSession::Open(HttpProxyMode mode, std::u16string_view userAgent, std::uint32_t& error) {
  GlobalInit();
  auto impl = std::make_unique<Impl>();
  impl->mode = mode;
  impl->userAgent = Narrow(userAgent);
  impl->easy = curl_easy_init();
  impl->multi = curl_multi_init();
  // If one handle was created and the other was not, the destructor of `impl` releases the one
  // that exists.
  if (!impl->easy || !impl->multi) {
    error = CURLE_FAILED_INIT;
    return nullptr;
  }
  return std::make_unique<HttpSession>(std::move(impl));
}

// One negative value rejects the whole set and the earlier timeouts stay in force. Later steps
// read the stored values when they start, so a changed receive timeout applies from the next
// ReceiveResponse or Read.
bool HttpSession::SetTimeouts(const HttpTimeouts& timeouts, std::uint32_t& error) {
  if (timeouts.resolveMs < 0 || timeouts.connectMs < 0 || timeouts.sendMs < 0 || timeouts.receiveMs < 0) {
    error = CURLE_BAD_FUNCTION_ARGUMENT;
    return false;
  }
  impl_->timeouts = timeouts;
  return true;
}

// Records the target without touching the network, so an unreachable host shows up in Send, not
// here.
std::unique_ptr<HttpConnection> HttpSession::Connect(std::u16string_view host, std::uint16_t port, std::uint32_t& error) {
  if (host.empty()) {
    error = CURLE_URL_MALFORMAT;
    return nullptr;
  }
  auto impl = std::make_unique<HttpConnection::Impl>();
  impl->session = impl_.get();
  impl->host = Narrow(host);
  impl->port = port;
  return std::make_unique<HttpConnection>(std::move(impl));
}

HttpConnection::HttpConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpConnection::~HttpConnection() = default;

// Builds the URL that Send will use; nothing is transmitted yet.
std::unique_ptr<HttpRequest> HttpConnection::OpenRequest(std::u16string_view verb, std::u16string_view objectName,
                                                         std::u16string_view referer, bool secure,
                                                         std::uint32_t& error) {
  if (verb.empty()) {
    error = CURLE_BAD_FUNCTION_ARGUMENT;
    return nullptr;
  }
  auto impl = std::make_unique<HttpRequest::Impl>();
  impl->session = impl_->session;
  impl->verb = Narrow(verb);
  impl->referer = Narrow(referer);
  impl->secure = secure;
  std::string host = impl_->host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string object = Narrow(objectName);
  if (object.empty() || object.front() != '/') object.insert(object.begin(), '/');
  impl->url = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(impl_->port) + object;
  return std::make_unique<HttpRequest>(std::move(impl));
}

HttpRequest::HttpRequest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpRequest::~HttpRequest() = default;

bool HttpRequest::DisableCookiesAndRedirects(std::uint32_t&) {
  // libcurl keeps no cookies unless its cookie engine is enabled and follows no redirect unless
  // asked; Send sets both explicitly.
  return true;
}

// Configures the session's easy handle, attaches it and pumps until the request is out. The
// response may already begin to arrive here; the callbacks keep it for ReceiveResponse and Read.
HttpStepResult HttpRequest::Send(std::u16string_view headerBlock, std::uint32_t& error, const HttpStopTest& stop) {
  Impl& r = *impl_;
  if (r.attached) {
    error = kNotReady;
    return HttpStepResult::Failed;
  }
  CURL* easy = r.session->easy;
  // The handle is shared by the session's requests. The reset drops options left by an earlier
  // one, including callback pointers to a request that may be gone.
  curl_easy_reset(easy);

  bool hasAccept = false;
  std::string block = Narrow(headerBlock);
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t end = block.find("\r\n", pos);
    // The last line may lack CRLF. `end` then becomes the block size and `pos` lands two past it,
    // which ends the loop.
    if (end == std::string::npos) end = block.size();
    const std::string line = block.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && EqualsNoCase(std::string_view(line).substr(0, colon), "Accept")) hasAccept = true;
    // curl_slist_append copies the text, so `line` may go out of scope.
    r.headers = curl_slist_append(r.headers, line.c_str());
  }
  // WinHTTP sends no Accept line unless asked; libcurl would add "Accept: */*".
  if (!hasAccept) r.headers = curl_slist_append(r.headers, "Accept:");

  const HttpTimeouts& t = r.session->timeouts;
  // libcurl has one timer for both phases, so the two limits are added: 5000 for resolving and
  // 10000 for connecting allow 15000 ms together.
  const long connectMs = static_cast<long>(t.resolveMs) + t.connectMs;
  CURLcode code = CURLE_OK;
  // The first option that fails is remembered and the later ones are skipped, so one check after
  // the list covers them all.
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_URL, r.url.c_str());
  if (r.verb == "GET") set(CURLOPT_HTTPGET, 1L);
  else set(CURLOPT_CUSTOMREQUEST, r.verb.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, r.secure ? "https" : "http");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_USERAGENT, r.session->userAgent.c_str());
  if (!r.referer.empty()) set(CURLOPT_REFERER, r.referer.c_str());
  set(CURLOPT_HTTPHEADER, r.headers);
  // With 0 the option stays unset and libcurl's own default connect timeout applies, not an
  // unlimited one.
  if (connectMs > 0) set(CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  // In the other modes no proxy option is set, which leaves libcurl to its usual environment
  // variables such as https_proxy.
  if (r.session->mode == HttpProxyMode::None) {
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
  }
  set(CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  set(CURLOPT_HEADERDATA, &r);
  set(CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  set(CURLOPT_WRITEDATA, &r);
  if (code != CURLE_OK) {
    error = static_cast<std::uint32_t>(code);
    return HttpStepResult::Failed;
  }
  const CURLMcode added = curl_multi_add_handle(r.session->multi, easy);
  if (added != CURLM_OK) {
    error = static_cast<std::uint32_t>(added);
    return HttpStepResult::Failed;
  }
  // Set after the add succeeded, because the destructor removes the handle from the multi handle
  // on the strength of this flag.
  r.attached = true;
  r.lastActivity = Clock::now();
  // Connect 15000 plus send 30000 allows 45000 ms. The sum is capped to fit an int, and a sum of 0
  // turns into 1 << 30 ms, about 12 days, which is as good as no limit.
  const int limit = static_cast<int>(std::min<long long>(connectMs + t.sendMs, 1LL << 30));
  switch (r.Pump([&] { return r.RequestSent(); }, limit > 0 ? limit : (1 << 30), stop, error)) {
    case Impl::Pumped::Ready:
      return HttpStepResult::Done;
    case Impl::Pumped::Interrupted:
      return HttpStepResult::Interrupted;
    case Impl::Pumped::Finished:
      // A transfer that ended cleanly counts as sent; whether it brought a usable response is left
      // to ReceiveResponse.
      if (r.result == CURLE_OK) return HttpStepResult::Done;
      error = static_cast<std::uint32_t>(r.result);
      return HttpStepResult::Failed;
    case Impl::Pumped::TimedOut:
    case Impl::Pumped::Failed:
      break;
  }
  return HttpStepResult::Failed;
}

HttpStepResult HttpRequest::ReceiveResponse(std::uint32_t& error, const HttpStopTest& stop) {
  Impl& r = *impl_;
  if (!r.attached) {
    error = kNotReady;
    return HttpStepResult::Failed;
  }
  // The headers may have come in while Send was pumping.
  if (r.headersComplete) return HttpStepResult::Done;
  // Restarts the clock, so time the caller spent between the steps does not count against the
  // receive limit.
  r.lastActivity = Clock::now();
  const int limit = r.session->timeouts.receiveMs > 0 ? r.session->timeouts.receiveMs : (1 << 30);
  switch (r.Pump([&] { return r.headersComplete; }, limit, stop, error)) {
    case Impl::Pumped::Ready:
      return HttpStepResult::Done;
    case Impl::Pumped::Interrupted:
      return HttpStepResult::Interrupted;
    case Impl::Pumped::Finished:
      if (r.headersComplete) return HttpStepResult::Done;
      // The transfer can end cleanly without a final header block. CURLE_OK would be a useless
      // error code for a failed step, so CURLE_GOT_NOTHING replaces it.
      error = static_cast<std::uint32_t>(r.result == CURLE_OK ? CURLE_GOT_NOTHING : r.result);
      return HttpStepResult::Failed;
    case Impl::Pumped::TimedOut:
    case Impl::Pumped::Failed:
      break;
  }
  return HttpStepResult::Failed;
}

// The status comes from libcurl itself; other headers are read as text through QueryText and
// parsed. `value` is written on success only.
bool HttpRequest::QueryNumber(HttpHeader header, std::uint32_t& value, std::uint32_t& error) {
  Impl& r = *impl_;
  if (!r.headersComplete) {
    error = kNotReady;
    return false;
  }
  if (header == HttpHeader::StatusCode) {
    long code = 0;
    const CURLcode rc = curl_easy_getinfo(r.session->easy, CURLINFO_RESPONSE_CODE, &code);
    if (rc != CURLE_OK || code <= 0) {
      error = rc != CURLE_OK ? static_cast<std::uint32_t>(rc) : kHeaderMissing;
      return false;
    }
    value = static_cast<std::uint32_t>(code);
    return true;
  }
  std::u16string text;
  // 64 bytes hold 31 UTF-16 units and a terminator, ample for 32-bit numbers, which have at most
  // 10 digits.
  if (!QueryText(header, 64, text, error)) return false;
  // The upper bound keeps the cast below from losing bits. Text that does not parse is reported
  // like a missing header.
  const std::optional<std::uint64_t> number = ParseDigits(text, 0xFFFFFFFFull);
  if (!number) {
    error = kHeaderMissing;
    return false;
  }
  value = static_cast<std::uint32_t>(*number);
  return true;
}

// `bufferBytes` is a size in bytes that includes a terminator, although the result is a string. On
// failure `value` keeps what it held. `index` selects among repeated headers, counted from 0.
bool HttpRequest::QueryText(HttpHeader header, std::size_t bufferBytes, std::u16string& value, std::uint32_t& error,
                            std::uint32_t index) {
  Impl& r = *impl_;
  if (!r.headersComplete) {
    error = kNotReady;
    return false;
  }
  std::u16string found;
  bool have = false;
  if (header == HttpHeader::StatusCode) {
    std::uint32_t status = 0;
    // No endless recursion: QueryNumber answers StatusCode itself and does not come back here.
    if (!QueryNumber(header, status, error)) return false;
    const std::string text = std::to_string(status);
    found.assign(text.begin(), text.end());
    // There is one status, so index 1 reports a missing header, which ends a caller's loop over
    // the indexes.
    have = index == 0;
  } else if (header == HttpHeader::Version) {
    long version = 0;
    curl_easy_getinfo(r.session->easy, CURLINFO_HTTP_VERSION, &version);
    const char* text = version == CURL_HTTP_VERSION_1_0   ? "HTTP/1.0"
                       : version == CURL_HTTP_VERSION_1_1 ? "HTTP/1.1"
                       : version == CURL_HTTP_VERSION_2_0 ? "HTTP/2"
                       : version == CURL_HTTP_VERSION_3   ? "HTTP/3"
                                                          : nullptr;
    if (text && index == 0) {
      found = WidenLatin1(text);
      have = true;
    }
  } else {
    const char* name = HeaderName(header);
    std::uint32_t seen = 0;
    // Entry 0 is the status line, so the search starts at 1.
    for (std::size_t i = 1; name && i < r.headerLines.size(); ++i) {
      std::string_view line = r.headerLines[i];
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || !EqualsNoCase(line.substr(0, colon), name)) continue;
      // Counts matching lines alone: with two Set-Cookie lines, index 1 yields the second and
      // index 2 finds nothing.
      if (seen++ == index) {
        found = WidenLatin1(Trim(line.substr(colon + 1)));
        have = true;
        break;
      }
    }
  }
  if (!have) {
    error = kHeaderMissing;
    return false;
  }
  // "200" needs (3 + 1) * 2 = 8 bytes; a limit of 7 fails with kHeaderTooLong.
  if ((found.size() + 1) * sizeof(char16_t) > bufferBytes) {
    error = kHeaderTooLong;
    return false;
  }
  value = std::move(found);
  return true;
}

// Returns as soon as there are some bytes, so a short count does not mean the end of the body; End
// or Truncated does.
HttpReadResult HttpRequest::Read(void* buffer, std::size_t size, std::size_t& bytesRead, std::uint32_t& error,
                                 const HttpStopTest& stop) {
  Impl& r = *impl_;
  bytesRead = 0;
  if (!r.headersComplete) {
    error = kNotReady;
    return HttpReadResult::Failed;
  }
  // Answered early because an empty buffer could never satisfy the wait for a first byte below.
  if (size == 0) return HttpReadResult::Data;
  r.target = static_cast<unsigned char*>(buffer);
  r.targetRoom = size;
  r.targetFilled = 0;
  // Clears the target on each way out, so a later callback cannot write into a buffer the caller
  // has taken back. `bytesRead` is copied before this runs.
  struct Reset {
    Impl& r;
    ~Reset() {
      r.target = nullptr;
      r.targetRoom = 0;
      r.targetFilled = 0;
    }
  } reset{r};

  // Spilled bytes are older than what libcurl delivers next, so they go first to keep the body in
  // order.
  r.DrainSpill();
  if (r.paused && r.SpillAvailable() < kSpillLimit) {
    // Cleared before resuming, because OnBody may run inside the call and pause again. Order is
    // kept even then: after DrainSpill either the buffer is full or the spill is empty.
    r.paused = false;
    curl_easy_pause(r.session->easy, CURLPAUSE_CONT);  // may deliver held bytes right here
  }
  if (r.targetFilled > 0) {
    bytesRead = r.targetFilled;
    return HttpReadResult::Data;
  }
  // No bytes are lost here: the buffer has room and is still empty, so DrainSpill found nothing
  // waiting.
  if (r.finished) return r.Ended(error);
  r.lastActivity = Clock::now();
  const int limit = r.session->timeouts.receiveMs > 0 ? r.session->timeouts.receiveMs : (1 << 30);
  const auto pumped = r.Pump([&] { return r.targetFilled > 0; }, limit, stop, error);
  // Tested before the outcome, so bytes copied before curl_multi_perform reported an error still
  // reach the caller.
  if (r.targetFilled > 0) {
    bytesRead = r.targetFilled;
    return HttpReadResult::Data;
  }
  switch (pumped) {
    case Impl::Pumped::Interrupted:
      return HttpReadResult::Interrupted;
    case Impl::Pumped::Finished:
      return r.Ended(error);
    default:
      return HttpReadResult::Failed;
  }
}

// Needs an attached transfer but no complete headers, so it can be asked right after Send.
bool HttpRequest::QueryConnectionInfo(HttpConnectionInfo& info, std::uint32_t& error) {
  Impl& r = *impl_;
  info = HttpConnectionInfo{};
  if (!r.attached) {
    error = kNotReady;
    return false;
  }
  auto address = [](const char* text, std::vector<std::uint8_t>& out) {
    if (!text || !*text) return;
    unsigned char bytes[16];
    if (inet_pton(AF_INET, text, bytes) == 1) out.assign(bytes, bytes + 4);
    else if (inet_pton(AF_INET6, text, bytes) == 1) out.assign(bytes, bytes + 16);
  };
  char* remote = nullptr;
  char* local = nullptr;
  long remotePort = 0, localPort = 0;
  CURLcode code = curl_easy_getinfo(r.session->easy, CURLINFO_PRIMARY_IP, &remote);
  if (code == CURLE_OK) code = curl_easy_getinfo(r.session->easy, CURLINFO_LOCAL_IP, &local);
  if (code == CURLE_OK) code = curl_easy_getinfo(r.session->easy, CURLINFO_PRIMARY_PORT, &remotePort);
  if (code == CURLE_OK) code = curl_easy_getinfo(r.session->easy, CURLINFO_LOCAL_PORT, &localPort);
  if (code != CURLE_OK) {
    error = static_cast<std::uint32_t>(code);
    return false;
  }
  address(remote, info.remoteAddress);
  address(local, info.localAddress);
  info.remotePort = static_cast<std::uint16_t>(remotePort);
  info.localPort = static_cast<std::uint16_t>(localPort);
  return true;
}

}  // namespace lumora::platform
