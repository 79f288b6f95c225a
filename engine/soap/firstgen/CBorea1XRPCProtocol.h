/*
 * Carries out the management operations as SOAP requests to one configured server and hands back
 * typed results. Callers first store the address, user name, password and time-outs, then run
 * operations, each of which sends its request to a path from the table below. Results are owned by
 * the object in a single slot, so the next operation replaces what the previous one returned.
 * Image transfers go through two shared helpers, with the MIME names here framing the picture
 * data.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"

// Declared at global scope, because the same line inside namespace Borea1X would introduce a
// different type from the runtime's own.
struct soap;

namespace Borea1X {

// Paths of the operations under the server address. The server tells the
// operations that share a path apart by their request element.
namespace Paths {
// Each path brings its own leading slash, so a server address that ends in one would give a double
// slash if the two are simply joined.
constexpr const char *kAddressConfirm = "/api/AddressConfirm";
constexpr const char *kGetUserPrivilege = "/api/getUserPrivilege";
constexpr const char *kDigitalOutputControl = "/api/digitalOutputControl";
constexpr const char *kStartRecording = "/api/startRecording";
constexpr const char *kStopRecording = "/api/stopRecording";
constexpr const char *kPtzPreset = "/api/getPtzPreset";  // presets and the four patrol operations
constexpr const char *kGetPresentArchiverBasicStatus = "/api/getPresentArchiverBasicStatus";
constexpr const char *kPlayback = "/api/playback";  // backup size and both log operations
constexpr const char *kSyncVersion = "/api/syncVersion";
constexpr const char *kPtzControl = "/api/ptzControl";
constexpr const char *kGetRecordingDates = "/api/getRecordingDates";
constexpr const char *kGetEMapTreeList = "/api/getEMapTreeList";
constexpr const char *kSetEMapTreeList = "/api/setEMapTreeList";
constexpr const char *kGetEMapImageIDList = "/api/getEMapImageIDList";
constexpr const char *kGetEMapIconImageIDList = "/api/getEMapIconImageIDList";
constexpr const char *kGetEMapImage = "/api/getEMapImage";
constexpr const char *kSetEMapImage = "/api/setEMapImage";
constexpr const char *kGetEMapIconImage = "/api/getEMapIconImage";
constexpr const char *kSetEMapIconImage = "/api/setEMapIconImage";
constexpr const char *kGetAllSupportedEventList = "/api/getAllSupportedEventList";
constexpr const char *kGetEventActionPairSetting = "/api/getEventActionPairSetting";
constexpr const char *kGetUserDisplayEventList = "/api/getUserDisplayEventList";
constexpr const char *kSetUserDisplayEventList = "/api/setUserDisplayEventList";
constexpr const char *kQueryEvent = "/api/queryEvent";
constexpr const char *kGetLayoutList = "/api/getLayoutList";
constexpr const char *kGetViewTree = "/api/getViewTree";
constexpr const char *kSetViewTree = "/api/setViewTree";
constexpr const char *kGetPanoramaList = "/api/getPanoramaList";
constexpr const char *kSetPanoramaList = "/api/setPanoramaList";
constexpr const char *kGetBoreaDeviceTreeList = "/api/getBoreaDeviceTreeList";
}  // namespace Paths

// MIME framing of the E-Map images.
namespace Mime {
// A delimiter line in the body is two hyphens followed by this text. The Content-Type header must
// announce the same text, or the receiver cannot split the parts.
constexpr const char *kBoundary = "MIME_boundary";
// Content ids are written with their angle brackets. Within one message the start id and the
// attachment id must differ, since they tell the envelope from the image.
constexpr const char *kSetEMapImageStart = "<setEMapImage>";
constexpr const char *kSetEMapImageAttachment = "<setEMapImage attachment>";
constexpr const char *kSetEMapIconImageStart = "<setEMapIconImage>";
constexpr const char *kSetEMapIconImageAttachment = "<setEMapIconImage attachment>";
constexpr const char *kGetEMapImageAttachment = "<getEMapImage attachment>";
constexpr const char *kGetEMapIconImageAttachment = "<getEMapIconImage attachment>";
// Completed with an image extension, so "png" gives "image/png".
constexpr const char *kImageTypePrefix = "image/";
}  // namespace Mime

class CBorea1XRPCProtocol : public IBorea1XRPCProtocol {
 public:
  CBorea1XRPCProtocol();
  ~CBorea1XRPCProtocol() override;
  // Returned raw pointers refer to an object owned by exactly one instance, so copying is ruled
  // out. Declaring these also suppresses the implicit moves.
  CBorea1XRPCProtocol(const CBorea1XRPCProtocol &) = delete;
  CBorea1XRPCProtocol &operator=(const CBorea1XRPCProtocol &) = delete;

  // For example, 5 means five seconds and -500000 half a second.
  bool setConnectTimeout(int timeout) override;
  int getConnectTimeout() const override;
  bool setRecvTimeout(int timeout) override;
  int getRecvTimeout() const override;
  bool setSendTimeout(int timeout) override;
  int getSendTimeout() const override;
  bool setServerUrl(const char *url) override;
  const char *getServerUrl() const override;
  bool setUserName(const char *name) override;
  const char *getUserName() const override;
  bool setPassword(const char *password) override;
  const char *getPassword() const override;
  void releaseLastResult() override;

  BOREA_String *AddressConfirm(int *code) override;
  BOREA_String *getUserPrivilege(int type, int *code) override;
  bool digitalOutputControl(unsigned int deviceId, bool turnOn, int *code) override;
  bool startRecording(unsigned int sensorId, int *code) override;
  bool stopRecording(unsigned int sensorId, int *code) override;
  BOREA_PtzPresetData *getPtzPreset(unsigned int ptzMotorId, int *code) override;
  BOREA_PtzPatrolData *getPtzPatrol(unsigned int ptzMotorId, int *code) override;
  // The patrols may be the object getPtzPatrol just returned, but that pointer is dead once this
  // call returns, although the call yields only a boolean.
  bool setPtzPatrol(unsigned int ptzMotorId, const BOREA_PtzPatrolData *patrols, int *code) override;
  BOREA_PTZPatrolStatus *getPtzPatrolStatus(unsigned int ptzMotorId, int *code) override;
  BOREA_PTZPatrolParameterLimit *getPtzPatrolParameterLimit(unsigned int ptzMotorId, int *code) override;
  BOREA_ServerBasicStatus *getPresentArchiverBasicStatus(int *code) override;
  // The unsigned return type leaves no negative value to mark a failure, so read the code before
  // trusting a size of 0.
  std::uint64_t queryBackupDataSize(unsigned int sensorId, std::int64_t startTime, std::int64_t endTime,
                                    int *code) override;
  BOREA_String *syncVersion(unsigned int count, const char *const *versions, int *code) override;
  bool ptzControl(unsigned int ptzMotorId, const BOREA_PTZCommand *command, int *code) override;
  // The ids are signed here but unsigned in getLog, so an id above 2147483647 does not keep its
  // value as an int. The count must match the array, as the pointer carries no length.
  BOREA_String *getRecordingDates(unsigned int count, const int *sensorIds, std::int64_t startDate,
                                  std::int64_t endDate, int areaCode, int dst, int *code) override;
  // The three flags are adjacent booleans, so the compiler accepts them in the wrong order without
  // complaint.
  BOREA_LogData *getLog(unsigned int sensorId, std::int64_t startTime, std::int64_t endTime, bool includeRecordingLog,
                        bool includeSystemLog, bool includeEventLog, int *code) override;
  BOREA_LogData *getMultiSourceLog(unsigned int count, const int *sourceDeviceIds, std::int64_t startTime,
                                   std::int64_t endTime, bool includeRecordingLog, bool includeSystemLog,
                                   bool includeEventLog, int *code) override;
  BOREA_EMapTreeData *getEMapTreeList(int *code) override;
  bool setEMapTreeList(const BOREA_EMapTreeData *tree, int *code) override;
  BOREA_EMapImageIDData *getEMapImageIDList(int *code) override;
  BOREA_EMapIconImageIDData *getEMapIconImageIDList(int *code) override;
  BOREA_ImageData *getEMapImage(int id, int *code) override;
  int setEMapImage(int id, const BOREA_ImageData *image, int *code) override;
  BOREA_ImageData *getEMapIconImage(int id, int *code) override;
  int setEMapIconImage(int iconType, int id, const BOREA_ImageData *image, int *code) override;
  BOREA_EventIdData *getAllSupportedEventList(int *code) override;
  BOREA_EventActionPairSetting *getEventActionPairSetting(unsigned int count, const int *actionIds, int *code) override;
  BOREA_EventIdData *getUserDisplayEventList(int *code) override;
  bool setUserDisplayEventList(const BOREA_EventIdData *events, int *code) override;
  // The filter type is only forward-declared by the interface; a caller needs its full definition
  // to fill one in.
  BOREA_EventData *queryEvent(const CorporateServerSoap::QueryEventFilter *filter, int *code) override;
  BOREA_ViewFolder *getLayoutList(int *code) override;
  BOREA_ViewFolder *getViewTree(int type, int *code) override;
  bool setViewTree(int type, const BOREA_ViewFolder *root, int *code) override;
  BOREA_Entity *getPanoramaList(int *code) override;
  bool setPanoramaList(const BOREA_Entity *panoramaUnit, int *code) override;
  BOREA_DeviceTreeData *getBoreaDeviceTreeList(int type, const char *boreaId, int *code) override;

  // The address as setServerUrl stores it: kept when it starts (in any
  // letter case) with "http://" or "https://", otherwise "http://" in front.
  static std::string normalisedUrl(const std::string &url);
  // Whether an image extension may go into a Content-Type header.
  static bool isSafeImageExtension(const std::string &extension);

 private:
  // Defined outside this header, which keeps the details of a request away from the users of the
  // class. As a nested class it can reach the private members.
  class Call;
  // Passes ownership of the previous result to the running operation, which can hold it until it
  // returns. Freeing it earlier would break a call such as setViewTree when its root is the tree
  // getViewTree has just returned.
  std::unique_ptr<Borea1XDataBaseClass> takeLastResult();
  // Stores a new result in lastResult_ and gives the caller a plain pointer of the concrete type.
  // T must derive from Borea1XDataBaseClass, whose destructor has to be virtual because the object
  // is deleted through the base.
  template <class T>
  T *keep(std::unique_ptr<T> result);
  BOREA_ImageData *getImage(bool icon, int id, int *code);
  // setEMapImage has no iconType to pass on, so the value must not matter while icon is false.
  int setImage(bool icon, int iconType, int id, const BOREA_ImageData *image, int *code);

  // Zero leaves each time-out to the system until a setter changes it.
  int connectTimeout_ = 0;
  int recvTimeout_ = 0;
  int sendTimeout_ = 0;
  // Optional keeps "never set", which the getters report as null, apart from a stored empty
  // string.
  std::optional<std::string> serverUrl_;
  std::optional<std::string> userName_;
  std::optional<std::string> password_;
  // Being const, the table is fixed at construction and must be searched with find or at, since
  // operator[] does not compile on it.
  const std::map<std::string, std::string> mimeTypeToExtension_;
  // Owns the one result a caller may still be using. Replacing or resetting it invalidates every
  // pointer into that result.
  std::unique_ptr<Borea1XDataBaseClass> lastResult_;
};

}  // namespace Borea1X
