// The one engine factory of the process. It keeps no list of what it hands
// out: the caller owns each object until it gives it back.
#pragma once

#include <memory>
#include <mutex>

#include "engine/core/IRoAgentCore.h"

class CSysInfoLogger;

class RoAgentCore : public IRoAgentCore {
 public:
  // The factory, made on the first call (safe against concurrent first
  // calls) and destroyed at process exit. Never null.
  static IRoAgentCore *Instance();

  void StartSysInfoLogger() override;
  bool CreateEventDispatcher(IEventDispatcher **dispatcher) override;
  void ReleaseEventDispatcher(IEventDispatcher *dispatcher) override;
  bool CreateMultisiteHelper(IEventDispatcher *dispatcher, const std::string &first, const std::string &second,
                             IMultisiteHelper **helper) override;
  void ReleaseMultisiteHelper(IMultisiteHelper *helper) override;

  // The logger, once a create operation has made it; null before.
  CSysInfoLogger *SysInfoLogger();

  RoAgentCore();
  ~RoAgentCore() override;
  RoAgentCore(const RoAgentCore &) = delete;
  RoAgentCore &operator=(const RoAgentCore &) = delete;

 private:
  // Two sites logging in on two threads may both be first: one logger.
  void EnsureSysInfoLogger();

  std::mutex loggerLock;
  std::unique_ptr<CSysInfoLogger> logger;
};
