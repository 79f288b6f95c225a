#pragma once

// The first-generation management protocol: 36 synchronous operations, each
// one SOAP request over its own HTTP connection. Every operation writes a
// result code through its last argument (see Borea1XResultCode) and returns
// a result object, a boolean or a number. A returned object belongs to the
// protocol object and stays valid until its next operation returns (so it may
// be passed back as that operation's input), releaseLastResult or its
// destruction; callers copy what they keep.
// One object per user: it is not safe for concurrent use.

#include <cstdint>

#include "engine/soap/firstgen/Borea1XResults.h"

namespace CorporateServerSoap {
struct QueryEventFilter;
}

namespace Borea1X {

enum Borea1XResultCode : int {
  kBoreaOk = 0,
  kBoreaServerFault = 10002,   // a server fault without an error code of its own
  kBoreaUnreachable = 10003,   // host not found, connection refused or connect time-out
  kBoreaMissingInput = 10004,  // a required input is missing or unusable; nothing was sent
};

class IBorea1XRPCProtocol {
 public:
  virtual ~IBorea1XRPCProtocol() = default;

  // Time-outs follow the SOAP runtime: positive seconds, negative
  // microseconds, 0 for the system's own. They apply from the next call.
  virtual bool setConnectTimeout(int timeout) = 0;
  virtual int getConnectTimeout() const = 0;
  virtual bool setRecvTimeout(int timeout) = 0;
  virtual int getRecvTimeout() const = 0;
  virtual bool setSendTimeout(int timeout) = 0;
  virtual int getSendTimeout() const = 0;
  // A null argument keeps the stored value. Getters give null while unset.
  virtual bool setServerUrl(const char *url) = 0;
  virtual const char *getServerUrl() const = 0;
  virtual bool setUserName(const char *name) = 0;
  virtual const char *getUserName() const = 0;
  virtual bool setPassword(const char *password) = 0;
  virtual const char *getPassword() const = 0;
  virtual void releaseLastResult() = 0;

  virtual BOREA_String *AddressConfirm(int *code) = 0;
  virtual BOREA_String *getUserPrivilege(int type, int *code) = 0;
  virtual bool digitalOutputControl(unsigned int deviceId, bool turnOn, int *code) = 0;
  virtual bool startRecording(unsigned int sensorId, int *code) = 0;
  virtual bool stopRecording(unsigned int sensorId, int *code) = 0;
  virtual BOREA_PtzPresetData *getPtzPreset(unsigned int ptzMotorId, int *code) = 0;
  virtual BOREA_PtzPatrolData *getPtzPatrol(unsigned int ptzMotorId, int *code) = 0;
  virtual bool setPtzPatrol(unsigned int ptzMotorId, const BOREA_PtzPatrolData *patrols, int *code) = 0;
  virtual BOREA_PTZPatrolStatus *getPtzPatrolStatus(unsigned int ptzMotorId, int *code) = 0;
  virtual BOREA_PTZPatrolParameterLimit *getPtzPatrolParameterLimit(unsigned int ptzMotorId, int *code) = 0;
  virtual BOREA_ServerBasicStatus *getPresentArchiverBasicStatus(int *code) = 0;
  virtual std::uint64_t queryBackupDataSize(unsigned int sensorId, std::int64_t startTime, std::int64_t endTime,
                                            int *code) = 0;
  virtual BOREA_String *syncVersion(unsigned int count, const char *const *versions, int *code) = 0;
  virtual bool ptzControl(unsigned int ptzMotorId, const BOREA_PTZCommand *command, int *code) = 0;
  virtual BOREA_String *getRecordingDates(unsigned int count, const int *sensorIds, std::int64_t startDate,
                                          std::int64_t endDate, int areaCode, int dst, int *code) = 0;
  virtual BOREA_LogData *getLog(unsigned int sensorId, std::int64_t startTime, std::int64_t endTime,
                                bool includeRecordingLog, bool includeSystemLog, bool includeEventLog, int *code) = 0;
  virtual BOREA_LogData *getMultiSourceLog(unsigned int count, const int *sourceDeviceIds, std::int64_t startTime,
                                           std::int64_t endTime, bool includeRecordingLog, bool includeSystemLog,
                                           bool includeEventLog, int *code) = 0;
  virtual BOREA_EMapTreeData *getEMapTreeList(int *code) = 0;
  virtual bool setEMapTreeList(const BOREA_EMapTreeData *tree, int *code) = 0;
  virtual BOREA_EMapImageIDData *getEMapImageIDList(int *code) = 0;
  virtual BOREA_EMapIconImageIDData *getEMapIconImageIDList(int *code) = 0;
  virtual BOREA_ImageData *getEMapImage(int id, int *code) = 0;
  virtual int setEMapImage(int id, const BOREA_ImageData *image, int *code) = 0;
  virtual BOREA_ImageData *getEMapIconImage(int id, int *code) = 0;
  virtual int setEMapIconImage(int iconType, int id, const BOREA_ImageData *image, int *code) = 0;
  virtual BOREA_EventIdData *getAllSupportedEventList(int *code) = 0;
  virtual BOREA_EventActionPairSetting *getEventActionPairSetting(unsigned int count, const int *actionIds,
                                                                  int *code) = 0;
  virtual BOREA_EventIdData *getUserDisplayEventList(int *code) = 0;
  virtual bool setUserDisplayEventList(const BOREA_EventIdData *events, int *code) = 0;
  virtual BOREA_EventData *queryEvent(const CorporateServerSoap::QueryEventFilter *filter, int *code) = 0;
  virtual BOREA_ViewFolder *getLayoutList(int *code) = 0;
  virtual BOREA_ViewFolder *getViewTree(int type, int *code) = 0;
  virtual bool setViewTree(int type, const BOREA_ViewFolder *root, int *code) = 0;
  virtual BOREA_Entity *getPanoramaList(int *code) = 0;
  virtual bool setPanoramaList(const BOREA_Entity *panoramaUnit, int *code) = 0;
  virtual BOREA_DeviceTreeData *getBoreaDeviceTreeList(int type, const char *boreaId, int *code) = 0;
};

}  // namespace Borea1X

// Factory functions with C names; the protocol object is linked into the
// program (never loaded from a library found by name).
extern "C" Borea1X::IBorea1XRPCProtocol *createBorea1XRPCProtocol();
extern "C" void releaseBorea1XRPCProtocol(Borea1X::IBorea1XRPCProtocol *protocol);
