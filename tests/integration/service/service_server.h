// A scripted server with the service routes for one test, inside the network sandbox.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/log_lines.h"
#include "support/scripted_server.h"
#include "support/service_routes.h"

namespace lumora::test {

// Gives each test its own scripted server, with the service routes installed before it starts,
// skips the test outside the sandbox, and empties the log at both ends so that one test's lines
// don't reach the next.
class ServiceServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    server_ = std::make_unique<ScriptedServer>();
    InstallServiceRoutes(*server_);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    TakeLog();
  }
  // gtest calls this even when SetUp skipped the test, and server_ is still null then.
  void TearDown() override {
    if (server_) server_->Stop();
    TakeLog();
  }

  ScriptedServer& Server() { return *server_; }

  static ScriptedResponse Json(int status, std::string body) {
    ScriptedResponse response;
    response.status = status;
    response.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
    response.body = std::move(body);
    return response;
  }

 private:
  std::unique_ptr<ScriptedServer> server_;
};

}  // namespace lumora::test
