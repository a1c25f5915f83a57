/*
 * Fills a scripted server with fixed answers under /service/ that exercise a client's size limits,
 * cookie capture, error handling and timeouts. A handler starts from Json, which sets status,
 * content type and body, then may add headers or set the delay, chunking or early-close fields
 * that the server acts on while sending. The handlers capture nothing and keep no state, so an
 * answer depends at most on the request, as in /service/echo. Installing the table again replaces
 * the routes with the same answers.
 */
#include "support/service_routes.h"

#include <algorithm>

namespace lumora::test {

namespace {

ScriptedResponse Json(int status, std::string body, std::string type = "application/json; charset=utf-8") {
  ScriptedResponse response;
  response.status = status;
  response.headers.push_back({"Content-Type", std::move(type)});
  response.body = std::move(body);
  return response;
}

// A backslash goes in front of a quote or a backslash, so a"b becomes "a\"b" with the outer
// quotes.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// The fixed text takes 10 bytes (8 before the padding, 2 after), so 2048 gives 2038 letters. The
// size must be at least 10, because the unsigned subtraction wraps below that.
std::string JsonObjectOfSize(std::size_t bytes) {
  const std::string head = "{\"pad\":\"", tail = "\"}";
  return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

void InstallServiceRoutes(ScriptedServer& server) {
  server.Route("/service/ok", [](const ScriptedRequest&) { return Json(200, R"({"code":0,"data":{"ok":true}})"); });
  server.Route("/service/empty", [](const ScriptedRequest&) { return Json(200, ""); });
  server.Route("/service/array", [](const ScriptedRequest&) { return Json(200, "[1,2]"); });
  server.Route("/service/exact-limit",
               [](const ScriptedRequest&) { return Json(200, JsonObjectOfSize(kServiceBodyLimitBytes)); });
  server.Route("/service/over-limit",
               [](const ScriptedRequest&) { return Json(200, JsonObjectOfSize(kServiceBodyLimitBytes + 1)); });
  // The target is a route of this table that answers 200, so a client that follows the redirect
  // can be told from one that reports the 302.
  server.Route("/service/redirect", [](const ScriptedRequest&) {
    ScriptedResponse response = Json(302, "{}");
    response.headers.push_back({"Location", "https://api.bilibili.com/service/ok"});
    return response;
  });
  // What arrived: the request headers as one JSON object (names lower case; repeated names
  // joined with "\n").
  server.Route("/service/echo", [](const ScriptedRequest& request) {
    std::string body = "{";
    std::vector<std::pair<std::string, std::string>> headers;
    // The pair is copied, so lowering the name leaves the request as it arrived.
    for (auto [name, value] : request.headers) {
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
      if (same == headers.end()) headers.emplace_back(name, value);
      else same->second += "\n" + value;
    }
    // The body holds just "{" before the first header, so size 1 means no comma yet.
    for (const auto& [name, value] : headers) body += (body.size() > 1 ? "," : "") + Quoted(name) + ":" + Quoted(value);
    return Json(200, body + "}");
  });
  // Set-Cookie in header order: a replaced value, a skipped empty one, others kept.
  server.Route("/service/set-cookie", [](const ScriptedRequest&) {
    ScriptedResponse response = Json(200, R"({"code":0,"data":{}})");
    response.headers.push_back({"Set-Cookie", "SESSDATA=first; Path=/"});
    response.headers.push_back({"Set-Cookie", "bili_jct=csrf0123; Path=/; Domain=bilibili.com"});
    response.headers.push_back({"Set-Cookie", "buvid3=other"});
    response.headers.push_back({"Set-Cookie", "DedeUserID=; Path=/"});
    response.headers.push_back({"Set-Cookie", "SESSDATA=ab%2C12%2Ccd; Path=/; HttpOnly; Secure"});
    response.headers.push_back({"Set-Cookie", "DedeUserID__ckMd5=with space"});
    return response;
  });
  // Sixteen headers are read; the seventeenth is not.
  server.Route("/service/many-cookies", [](const ScriptedRequest&) {
    ScriptedResponse response = Json(200, R"({"code":0,"data":{}})");
    for (int i = 0; i < 16; ++i) response.headers.push_back({"Set-Cookie", "n" + std::to_string(i) + "=v"});
    response.headers.push_back({"Set-Cookie", "SESSDATA=seventeenth"});
    return response;
  });
  // A header that does not fit 9,216 bytes ends the capture.
  server.Route("/service/long-cookie", [](const ScriptedRequest&) {
    ScriptedResponse response = Json(200, R"({"code":0,"data":{}})");
    response.headers.push_back({"Set-Cookie", "bili_jct=before"});
    // 4,702 characters, which pass 9,216 bytes when counted as two-byte text (9,404). The short
    // cookies on both sides show where reading stopped.
    response.headers.push_back({"Set-Cookie", "x=" + std::string(4700, 'y')});
    response.headers.push_back({"Set-Cookie", "SESSDATA=after"});
    return response;
  });
  server.Route("/service/rejected",
               [](const ScriptedRequest&) { return Json(412, R"({"code":-352,"message":"-352","ttl":1})"); });
  server.Route("/service/rejected-html", [](const ScriptedRequest&) {
    return Json(412, R"({"code":-352})", "text/html; charset=utf-8");
  });
  server.Route("/service/rejected-chunked", [](const ScriptedRequest&) {
    ScriptedResponse response = Json(412, R"({"code":-352,"message":"-352","ttl":1})");
    response.chunked = true;
    return response;
  });
  server.Route("/service/rejected-fraction", [](const ScriptedRequest&) { return Json(412, R"({"code":-352.5})"); });
  // Slow and stalled bodies: past the 6 s deadline while bytes still arrive, and a pause past
  // the 4 s receive timeout.
  server.Route("/service/slow-body", [](const ScriptedRequest&) {
    // Forty pieces with 39 waits of 250 ms take about 9.75 s, while no single wait comes near 4 s.
    ScriptedResponse response = Json(200, JsonObjectOfSize(40 * 1024));
    response.chunkSize = 1024;
    response.chunkDelayMs = 250;
    return response;
  });
  server.Route("/service/stalled-body", [](const ScriptedRequest&) {
    // Two pieces with one 5 s wait between them: past the receive timeout but still inside the 6 s
    // deadline.
    ScriptedResponse response = Json(200, JsonObjectOfSize(2048));
    response.chunkSize = 1024;
    response.chunkDelayMs = 5000;
    return response;
  });
  server.Route("/service/slow-headers", [](const ScriptedRequest&) {
    ScriptedResponse response = Json(200, "{}");
    response.headerDelayMs = 5000;
    return response;
  });
  server.Route("/service/truncated", [](const ScriptedRequest&) {
    ScriptedResponse response = Json(200, R"({"code":0,"data":{"text":"0123456789"}})");
    // 39 bytes are announced and 12 sent, so the client is left with {"code":0,"d.
    response.closeAfter = 12;
    return response;
  });
  // The literal is split because b is a hex digit and would otherwise join the \xff escape. The
  // byte 0xFF cannot occur in UTF-8.
  server.Route("/service/not-utf8", [](const ScriptedRequest&) { return Json(200, "{\"name\":\"a\xff" "b\"}"); });
}

}  // namespace lumora::test
