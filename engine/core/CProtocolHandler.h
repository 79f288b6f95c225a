// The numbered data-set fetches of a login, run in order through the
// management agent's step interface, resumable at the step that failed.
#pragma once

#include <QList>
#include <cstdint>

#include "engine/core/CoreRecords.h"

class IDeviceManager;

struct SProtocolStep {
  int32_t number = 0;
  QList<qulonglong> serverIdList;  // empty: every server
  qulonglong serverId = 0;
  QList<qulonglong> paramList;
  bool useManagementServerId = false;
};

class CProtocolHandler {
 public:
  explicit CProtocolHandler(IDeviceManager &deviceManager);
  virtual ~CProtocolHandler();
  CProtocolHandler(const CProtocolHandler &) = delete;
  CProtocolHandler &operator=(const CProtocolHandler &) = delete;

  // Runs the steps from the current index; 1000 when all succeeded.
  int32_t Run();
  int32_t RunStep(const SProtocolStep &step);
  int32_t RunSingleStep(int32_t number, qulonglong serverId = 0);
  void Stop();
  bool IsStopped() const;
  bool HasProgress() const;
  int32_t CurrentStep() const;

 protected:
  IDeviceManager &deviceManager;
  QList<SProtocolStep> steps;
  int32_t currentIndex = 0;
};

class CPostLogInProtocolHandler : public CProtocolHandler {
 public:
  explicit CPostLogInProtocolHandler(IDeviceManager &deviceManager);
};

class CBgLogInProtocolHandler : public CProtocolHandler {
 public:
  explicit CBgLogInProtocolHandler(IDeviceManager &deviceManager);
};

class CEventProtocolHandler : public CProtocolHandler {
 public:
  CEventProtocolHandler(IDeviceManager &deviceManager, const SEventInfo &event);
  const SEventInfo &Event() const { return event; }

 private:
  SEventInfo event;
};
