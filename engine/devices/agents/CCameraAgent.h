// One camera of a device unit: its stream profiles, one live client per
// profile asked for, the recording and fisheye state its server reports, the
// devices associated with it, and recording control through the server's
// request queue. The live clients reach the camera through the stream
// agent face, which refills their connection record on every (re)open.
#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>
#include <map>
#include <memory>
#include <vector>
#include <mutex>

#include "engine/devices/agents/CStreamDeviceAgent.h"
#include "engine/devices/agents/DeviceAgentInterfaces.h"
#include "engine/devices/agents/IDeviceUnitRpcMediator.h"
#include "engine/devices/support/FisheyeCalibration.h"

class CLiveVideoStreamClient;

// Largest difference, in pixels per direction, between a picture size and a
// calibration entry's size for the entry to apply.
constexpr int32_t kFisheyeCalibrationSizeTolerance = 10;

// Takes no lock: the device manager's thread configures the agent; the
// live clients' delivery threads write and read only the fisheye values.
// Callers must not create the same profile's client from two threads at once.
class CCameraAgent : public ICameraAgent, public CStreamDeviceAgent {
 public:
  CCameraAgent(IDeviceUnitMediator *unit, IDeviceUnitRpcMediator *requests);
  ~CCameraAgent() override;

  // ICameraAgent
  StreamProfileInfo GetStreamProfile(int32_t position) override;
  QList<StreamProfileInfo> GetStreamProfiles() override;
  ILiveVideoStreamClient *GetLiveVideoStreamClient(int32_t streamProfile) override;
  int GetImmervisionSetting() override { return immervisionSetting.load(); }
  int GetImmervisionSDKId() override { return immervisionSdkId.load(); }
  QByteArray GetFisheyeCalibration(int32_t width, int32_t height) override;
  DeviceKeyList GetAssociatedDigitalInputs() override;
  DeviceKeyList GetAssociatedOutputRelays() override;
  DeviceKeyList GetAssociatedPTZMotors() override;
  DeviceKeyList GetAssociatedMetadataNodes() override;
  float GetLiveBitRate() override;
  QByteArray GetBrand() override { return brand; }
  QByteArray GetAddress() override { return address; }
  void ControlRecording(bool start) override;
  bool IsAssociated(uint64_t serverId, uint64_t deviceId) override;
  bool IsRecording() override { return recording.load(); }
  bool IsManualRecording() override { return manualRecording.load(); }
  void SetName(const char *name) override;
  using CDeviceAgent::SetName;
  void LogLiveViewStatus() override;

  // Streaming::IStreamAgent
  void SetImmervisionSetting(int value) override { immervisionSetting.store(value); }
  void SetImmervisionSdkId(int value) override { immervisionSdkId.store(value); }
  int GetImmervisionSdkId() override { return immervisionSdkId.load(); }

  // False, keeping the profile there, when the position is taken.
  bool AddStreamProfile(const StreamProfileInfo &profile);
  void ClearStreamProfiles() { profiles.clear(); }
  // Whether the camera holds exactly these profiles (given by ascending
  // position, each position once).
  bool HasStreamProfiles(const std::vector<StreamProfileInfo> &list) const;

  void ClearAssociations();
  void AddAssociatedDigitalInput(uint64_t serverId, uint64_t deviceId);
  void AddAssociatedOutputRelay(uint64_t serverId, uint64_t deviceId);
  void AddAssociatedMicrophone(uint64_t serverId, uint64_t deviceId);
  void AddAssociatedSpeaker(uint64_t serverId, uint64_t deviceId);
  void AddAssociatedPTZMotor(uint64_t serverId, uint64_t deviceId);
  void AddAssociatedMetadataNode(uint64_t serverId, uint64_t deviceId);

  void SetRecording(bool on) { recording.store(on); }
  void SetManualRecording(bool on) { manualRecording.store(on); }
  void SetImmervisionSDKId(int value) { immervisionSdkId.store(value); }
  void SetFisheyeCalibration(const CalibrateParameterList &calibration);
  void SetBrand(const QByteArray &text) { brand = text; }
  void SetAddress(const QByteArray &text) { address = text; }
  IDeviceUnitMediator *GetDeviceUnit() const { return unit; }

 private:
  // By ascending profile.
  void RestartClientsInUse() override;
  // The live clients made so far, in ascending profile.
  std::vector<CLiveVideoStreamClient *> LiveClients();

  // Associations and calibration are replaced by the device manager while
  // other threads read them.
  std::mutex stateLock;
  DeviceKeyList digitalInputs;
  DeviceKeyList outputRelays;
  DeviceKeyList microphones;
  DeviceKeyList speakers;
  DeviceKeyList ptzMotors;
  DeviceKeyList metadataNodes;
  IDeviceUnitMediator *unit;
  IDeviceUnitRpcMediator *requests;
  std::map<int32_t, StreamProfileInfo> profiles;
  // The live clients by profile, made on first use. Threads starting
  // streams make them while others read them.
  std::mutex liveClientsLock;
  std::map<int32_t, std::unique_ptr<CLiveVideoStreamClient> > liveClients;
  std::atomic<bool> recording{false};
  std::atomic<bool> manualRecording{false};
  std::atomic<int> immervisionSetting{-1};
  std::atomic<int> immervisionSdkId{0};
  CalibrateParameterList calibration;
  QByteArray brand;
  QByteArray address;
};
