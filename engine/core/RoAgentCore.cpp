#include "engine/core/RoAgentCore.h"

#include "engine/core/CEventDispatcherCenter.h"
#include "engine/core/CMultisiteHelper.h"
#include "engine/devices/support/CSysInfoLogger.h"

IRoAgentCore *RoAgentCore::Instance() {
  // Never destroyed: sessions still ending on the library's threads use it
  // while the program exits.
  static RoAgentCore &core = *new RoAgentCore;
  return &core;
}

RoAgentCore::RoAgentCore() = default;

// The logger's own destructor asks its thread to stop and waits for it.
RoAgentCore::~RoAgentCore() = default;

void RoAgentCore::EnsureSysInfoLogger() {
  std::lock_guard<std::mutex> guard(loggerLock);
  if (!logger) logger.reset(new CSysInfoLogger());
}

CSysInfoLogger *RoAgentCore::SysInfoLogger() {
  std::lock_guard<std::mutex> guard(loggerLock);
  return logger.get();
}

void RoAgentCore::StartSysInfoLogger() { EnsureSysInfoLogger(); }

bool RoAgentCore::CreateEventDispatcher(IEventDispatcher **dispatcher) {
  auto *center = new CEventDispatcherCenter();
  EnsureSysInfoLogger();
  if (dispatcher) *dispatcher = center;
  return true;
}

void RoAgentCore::ReleaseEventDispatcher(IEventDispatcher *dispatcher) { delete dispatcher; }

bool RoAgentCore::CreateMultisiteHelper(IEventDispatcher *dispatcher, const std::string &first,
                                        const std::string &second, IMultisiteHelper **helper) {
  auto *made = new CMultisiteHelper(dispatcher, first, second);
  EnsureSysInfoLogger();
  if (helper) *helper = made;
  return true;
}

void RoAgentCore::ReleaseMultisiteHelper(IMultisiteHelper *helper) { delete helper; }
