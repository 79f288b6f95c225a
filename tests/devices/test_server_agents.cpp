// Every device manager of this program makes its server agents through the
// tests' factory (TestServerAgents.h).
#include <gtest/gtest.h>

#include "TestServerAgents.h"

namespace {

class ServerAgentFactoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TestServerAgentFactory::Install(); }
};

::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new ServerAgentFactoryEnvironment);

}  // namespace
