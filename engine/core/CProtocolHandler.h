// The numbered data-set fetches of a login, run in order through the
// management agent's step interface, resumable at the step that failed.
#pragma once

#include <QList>
#include <atomic>
#include <cstdint>

#include "engine/core/CoreRecords.h"

class IDeviceManager;

// The step numbers are the management data-set codes the agent's step
// interface takes.
namespace LoginStep {
constexpr int32_t kServers = 1;
constexpr int32_t kDevices = 2;
constexpr int32_t kMetadataNodeParameters = 3;
constexpr int32_t kCameraAssociations = 4;
constexpr int32_t kMatrices = 5;
constexpr int32_t kAccessRights = 6;
constexpr int32_t kCurrentRole = 7;
constexpr int32_t kPrivateViews = 8;
constexpr int32_t kSharedViews = 9;
constexpr int32_t kPrivateProfiles = 10;
constexpr int32_t kSharedProfiles = 11;
constexpr int32_t kLayouts = 12;
constexpr int32_t kEMapTree = 13;
constexpr int32_t kPanoramas = 14;
constexpr int32_t kEMapImageIds = 15;
constexpr int32_t kEMapIconIds = 16;
constexpr int32_t kEventCouples = 17;
constexpr int32_t kEventActionItems = 18;
constexpr int32_t kSupportedEventActions = 19;
constexpr int32_t kCustomEvents = 20;
constexpr int32_t kMetadataNodeTags = 21;
constexpr int32_t kManagementVolume = 22;
constexpr int32_t kFailoverLog = 23;
constexpr int32_t kMetadataPlugins = 25;
constexpr int32_t kUsers = 27;
constexpr int32_t kFirst = 1;
constexpr int32_t kLast = 27;
}  // namespace LoginStep

// What a step or a run answers besides the agent's own codes.
constexpr int32_t kProtocolStepOk = 1000;
// A step number outside the table, or a site without a management agent.
constexpr int32_t kProtocolStepInvalid = 1001;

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

  // Runs the steps from the current index; 1000 when all succeeded (or the
  // handler was stopped after a successful step), else the failed step's
  // code with the index left on that step.
  int32_t Run();
  int32_t RunStep(const SProtocolStep &step);
  // One step of that number outside the step list.
  int32_t RunSingleStep(int32_t number, qulonglong serverId = 0);
  // May be called from any thread; the run looks at it after each
  // successful step.
  void Stop();
  bool IsStopped() const;
  // Whether the last run completed at least one step.
  bool HasProgress() const;
  // The number of the step a run would start with; 0 past the end.
  int32_t CurrentStep() const;
  const QList<SProtocolStep> &Steps() const { return steps; }

 protected:
  void AddStep(int32_t number);
  void AddStep(const SProtocolStep &step) { steps.append(step); }

  IDeviceManager &deviceManager;
  QList<SProtocolStep> steps;
  int32_t currentIndex = 0;

 private:
  // Asks the step of every listed server in turn; the first failure ends it.
  int32_t RunForServers(const SProtocolStep &step, bool onlyKnownServers);

  std::atomic<bool> stopped{false};
  bool progress = false;
};

// What the dispatcher fetches once a login has succeeded.
class CPostLogInProtocolHandler : public CProtocolHandler {
 public:
  explicit CPostLogInProtocolHandler(IDeviceManager &deviceManager);
};

// What a background login refreshes.
class CBgLogInProtocolHandler : public CProtocolHandler {
 public:
  explicit CBgLogInProtocolHandler(IDeviceManager &deviceManager);
};

// The data sets a server event says have changed; no steps for other events.
class CEventProtocolHandler : public CProtocolHandler {
 public:
  CEventProtocolHandler(IDeviceManager &deviceManager, const SEventInfo &event);
  const SEventInfo &Event() const { return event; }

 private:
  // The device ids of the event's list on its server, or none (all
  // devices of the server) when the site lacks any of them.
  QList<qulonglong> KnownDeviceIds() const;

  SEventInfo event;
};
