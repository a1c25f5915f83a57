// The envelope around a service GET.
#include <gtest/gtest.h>

#include "service/service_call.h"
#include "service_server.h"

namespace lumora {
namespace {

// Checks how ServiceCall unwraps an answer: code 0 with an object under data yields that object,
// while a missing member or nonzero code yields an empty result and one log line. Members of the
// wrong type throw instead, and the HTTP status of a refused request reaches the caller.
class ServiceCallTest : public test::ServiceServerTest {};

TEST_F(ServiceCallTest, Envelope) {
  // An empty data object still counts as data. A missing code is read as -1, and 0.5 is refused
  // although the log shows it as 0, so the comparison happens before the fraction is cut.
  const struct {
    const char* body;
    bool data;
    std::vector<std::string> lines;
  } cases[] = {
      {R"({"code":0,"data":{"a":1}})", true, {}},
      {R"({"code":0,"data":{}})", true, {}},
      {R"({"code":0})", false, {"bilibili operation=t stage=missing-data"}},
      {R"({"data":{}})", false, {"bilibili operation=t stage=api-code http=200 code=-1"}},
      {R"({"code":-101,"data":{}})", false, {"bilibili operation=t stage=api-code http=200 code=-101"}},
      {R"({"code":0.5,"data":{}})", false, {"bilibili operation=t stage=api-code http=200 code=0"}},
  };
  for (const auto& c : cases) {
    Server().Route("/envelope", [&](const test::ScriptedRequest&) { return Json(200, c.body); });
    const auto data = ServiceCall("t", u"api.bilibili.com", u"/envelope", u"https://www.bilibili.com/", 1, u"");
    EXPECT_EQ(data.has_value(), c.data) << c.body;
    if (data) {
      EXPECT_TRUE(data->is_object());
    }
    EXPECT_EQ(test::TakeLogTexts(), c.lines) << c.body;
  }
}

TEST_F(ServiceCallTest, WrongMemberTypesEndTheRequest) {
  // A null data differs from an absent one: absent gives an empty result with a missing-data line,
  // null throws like any other wrong type.
  for (const char* body : {R"({"code":"0","data":{}})", R"({"code":0,"data":[]})", R"({"code":0,"data":null})"}) {
    Server().Route("/envelope", [&](const test::ScriptedRequest&) { return Json(200, body); });
    EXPECT_THROW(ServiceCall("t", u"api.bilibili.com", u"/envelope", u"https://www.bilibili.com/", 1, u""),
                 json::Error)
        << body;
  }
}

TEST_F(ServiceCallTest, StatusOfAFailedGetPassesThrough) {
  std::uint32_t status = 0;
  EXPECT_FALSE(ServiceCall("t", u"api.bilibili.com", u"/service/rejected", u"https://www.bilibili.com/", 1, u"",
                           nullptr, &status));
  EXPECT_EQ(status, 412u);
}

}  // namespace
}  // namespace lumora
