// A test against the scripted server on its standard routes, started for each test; skipped
// where the network sandbox cannot be made.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_server.h"

namespace lumora::test {

class StandardServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    InstallStandardRoutes(server);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
  }

  ScriptedServer server;
};

}  // namespace lumora::test
