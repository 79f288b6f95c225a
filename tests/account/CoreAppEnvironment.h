// One QCoreApplication for the whole test program: the account service's
// requests run their own event loop on the calling thread under it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

namespace sb::test {

class AccountCoreAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "account_tests";
    static char *argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QCoreApplication> app_;
};

inline const bool kAccountCoreAppAdded = (::testing::AddGlobalTestEnvironment(new AccountCoreAppEnvironment), true);

}  // namespace sb::test
