#pragma once

// A fake second-generation management server on loopback, built from the
// management binding's own server side (the same interface headers as the
// client). It answers from a small in-memory site (servers, devices with
// their cameras, views, users, one session) loaded from a scenario file,
// checks HTTP Basic credentials against the site's users (401 otherwise),
// records the operations it served, and fails on command: a SOAP fault with
// errorData, an HTTP 401 or 500, silence until released, a dropped
// connection, given bytes in place of its answer, or its own answer cut off
// after a number of bytes. Operations the site has nothing for answer an empty response.
// E-map pictures (added by the test) are listed and served as MIME
// attachments; uploaded pictures are recorded with their commit. The literal
// XML of the metadata node UI parameter request is recorded and answered back.
// One connection is served at a time, on the server's own thread.
//
// The same endpoint serves the recording service (FakeRecordingService.cpp):
// the request element picks the service, the recording service first (the
// two share getPresentServerBasicStatus and getFisheyeCalibrateParameterList
// on the wire). Its operations answer from the scripted RecordingAnswers,
// meet the same credential check and failures as the management operations,
// and leave a RecordingRequest each (failed ones included, when the request
// could be read).
//
// Scenario file: one entry per line, '#' starts a comment, texts with spaces
// in double quotes.
//   session <id>
//   user <name> <password> <id>
//   server <id> manage|recording|metadata "<name>"
//   device <server id> <id> video|io "<name>" ["<login name>" "<password>"]
//   camera <device id> <id> "<name>"
//   view public|private <view id> "<name>"
//   fault <operation> <errorCode> "<errorInfo>"     (every call of it)

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peers/LoopbackServer.h"

struct soap;

class FakeManagementServer {
 public:
  struct Server {
    std::uint64_t id = 0;
    std::string kind;  // "manage", "recording" or "metadata"
    std::string name;
  };
  struct Device {
    std::uint64_t serverId = 0;
    std::uint64_t id = 0;
    std::string kind;  // "video" or "io"
    std::string name;
    std::string loginName;  // the device's own account, sent in the device list
    std::string password;
  };
  struct Camera {
    std::uint64_t deviceId = 0;
    std::uint64_t id = 0;
    std::string name;
  };
  struct View {
    bool isPrivate = false;
    std::uint64_t id = 0;
    std::string name;
  };
  struct User {
    std::string name;
    std::string password;
    std::uint64_t id = 0;
  };
  // What the next calls of an operation meet (see failNext / failAlways).
  struct Failure {
    enum class Kind { kFault, kHttp401, kHttp500, kSilence, kDrop, kRaw, kCut };
    Kind kind = Kind::kFault;
    int errorCode = 0;         // kFault: errorData's errorCode
    std::string errorInfo;     // kFault: errorData's errorInfo
    std::string raw;           // kRaw: the whole HTTP answer sent instead
    std::size_t cutAfter = 0;  // kCut: bytes of the real answer sent before the connection is closed
  };
  // An e-map picture: an image, or an icon when iconType >= 0. The list
  // gives the bytes' size; the attachment carries `mimeType` as it stands.
  struct Picture {
    int id = 0;
    int iconType = -1;
    int imageType = 0;
    std::string mimeType;
    std::string bytes;
  };
  // A picture received by setEMapImage.
  struct Upload {
    unsigned int commitId = 0;
    int id = 0;
    std::string attachmentId;
    std::string mimeType;
    std::string bytes;
  };
  // A device reference of a recording request (DeviceIDItem).
  struct DeviceRef {
    std::uint64_t server = 0;
    std::uint64_t device = 0;
    bool operator==(const DeviceRef &o) const { return server == o.server && device == o.device; }
  };
  // One recording-service request as read: the operation, the two ids every
  // request carries, its device references in order, and every other
  // argument as text under its element name (numbers in decimal, booleans
  // "true"/"false", id lists comma-separated, literal XML as read, a patrol
  // list written back as XML in the schema's element names, unindented). A
  // PTZ command is read into "command" (its xsi:type) and its members under
  // their names, an axis as "<axis>.direction" (the wire name) and
  // "<axis>.speedLevel"; members left out of the request are absent.
  struct RecordingRequest {
    std::string operation;
    unsigned int sessionId = 0;
    std::uint64_t serverId = 0;
    std::vector<DeviceRef> devices;
    std::map<std::string, std::string> args;
  };
  // One unit (or child) of the getDeviceStatus answer; names may repeat.
  struct StatusItem {
    std::uint64_t id = 0;
    std::vector<std::pair<std::string, std::string>> status;
    std::vector<StatusItem> children;  // only a unit's
  };
  // One patrol of a motor, as getPtzPatrol answers it.
  struct Patrol {
    std::string name;  // UTF-8
    bool autoContinue = false;
    unsigned int idleTime = 0;
    std::vector<std::pair<int, unsigned int>> presets;  // presetNo, presetDuration
  };
  // What the recording operations answer. An empty text is left out of the
  // answer where the schema allows (speed parameter, fisheye XML).
  struct RecordingAnswers {
    std::string recordingDates;
    std::vector<StatusItem> deviceStatus;
    unsigned int storageStatus = 0;
    unsigned int storageProgress = 0;
    std::string storageDescription;
    unsigned int storageTotalStep = 0;
    unsigned int storagePresentStep = 0;
    unsigned char bitrateUnit = 0;
    unsigned int validBitMask = 0;
    unsigned int ulBitrate1 = 0, dlBitrate1 = 0, ulBitrate2 = 0, dlBitrate2 = 0;
    float cpuTemperature = 0, systemTemperature = 0, cpuLoading = 0;
    unsigned short cpuFanSpeed = 0, systemFanSpeed = 0;
    std::vector<std::pair<unsigned char, unsigned int>> volumes;  // index, capacity
    unsigned char storageModuleStatus = 0;
    std::string speedParameter;
    std::string fisheyeXml;
    std::uint64_t backupSize = 0;
    // getPtzPreset: the flag and the presets as (number, name), in order.
    // A PresetSet command stores its preset here and a PresetClear drops
    // it, so a fetch after either sees the change.
    bool setPresetByIndex = false;
    std::vector<std::pair<int, std::string>> physicalPresets;
    std::vector<std::pair<int, std::string>> digitalPresets;
    // The patrol limits in the schema's order (maxPatrolNameLength first),
    // the patrol status and the patrols. A setPtzPatrol replaces `patrols`
    // with what it read, as a server keeps what it is given.
    std::array<unsigned int, 9> patrolLimits{};
    bool doingPatrol = false;
    unsigned int appliedPatrolIndex = 0;
    std::vector<Patrol> patrols;
  };
  // One item of the getServerConnectionStatus answer.
  struct ConnectionStatus {
    std::uint64_t id = 0;
    unsigned int serverType = 0;
    unsigned int status = 0;
    std::uint64_t failoverTargetId = 0;
    std::uint64_t launchedTime = 0;
  };
  struct Site {
    unsigned int session = 1;
    std::vector<Server> servers;
    std::vector<Device> devices;
    std::vector<Camera> cameras;
    std::vector<View> views;
    std::vector<User> users;
    std::vector<ConnectionStatus> connectionStatus;  // answered in this order, whatever ids are asked for
    std::map<std::string, Failure> faults;           // operation -> fault on every call
  };

  explicit FakeManagementServer(Site site);
  ~FakeManagementServer();
  FakeManagementServer(const FakeManagementServer &) = delete;
  FakeManagementServer &operator=(const FakeManagementServer &) = delete;

  // Parses a scenario text; false with a message naming the line otherwise.
  static bool parseScenario(const std::string &text, Site *site, std::string *error);
  static bool loadScenario(const std::string &path, Site *site, std::string *error);

  std::uint16_t port() const { return server_.port(); }
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"
  std::string rpcUrl() const;   // baseUrl() + "/api/RPC"

  // The next call of `operation` (local name, "getServerList"; "*" for any)
  // meets `failure` once; failAlways until cleared.
  void failNext(const std::string &operation, Failure failure);
  void failAlways(const std::string &operation, Failure failure);
  void clearFailures();
  // Ends every silence (it also ends when the server stops).
  void releaseSilence();

  // The last answer the server sent in full, HTTP header included. The
  // client can have read an answer before the server is done with its call,
  // so this waits (a few seconds at most) for a call still being served.
  std::string lastAnswer() const;

  // The operations served so far, in order (failed ones included).
  std::vector<std::string> operations() const;
  // The commit ids given out and ended.
  unsigned int lastCommitId() const;
  std::vector<unsigned int> endedCommits() const;
  // The names of the views the last setViewTree sent, per tree type.
  std::vector<std::string> storedViewNames(int type) const;
  // E-map pictures: served by getEMapImage / getEMapIconImage and listed.
  void addPicture(Picture picture);
  std::vector<Upload> uploads() const;
  // The literal XML of each getMetadataSourceNodeUIParameter, as read (it is
  // answered back as the result).
  std::vector<std::string> receivedLiterals() const;
  const Site &site() const { return site_; }

  // The recording service's scripted answers and the requests it read.
  void setRecordingAnswers(RecordingAnswers answers);
  RecordingAnswers recordingAnswers() const;
  std::vector<RecordingRequest> recordingRequests() const;
  void clearRecordingRequests();

  class Handler;
  class RecordingHandler;

 private:
  friend class Handler;
  friend class RecordingHandler;
  // Records the operation and applies the credential check and the failure
  // set for it; a nonzero result is the call's answer already given.
  int admit(struct soap *soap, const char *operation);
  // The recording handler of FakeRecordingService.cpp, and its dispatch:
  // SOAP_NO_METHOD when the request element is none of its operations.
  static std::shared_ptr<RecordingHandler> makeRecordingHandler(FakeManagementServer *owner);
  static int serveRecordingRequest(struct soap *soap, RecordingHandler *handler);
  // Serves one connection's calls.
  void serve(int fd);
  // The failure for this call of `operation`, if any (consumes a one-shot).
  bool takeFailure(const std::string &operation, Failure *failure);
  void waitForRelease();

  Site site_;
  std::unique_ptr<Handler> handler_;
  std::shared_ptr<RecordingHandler> recording_;
  struct soap *master_ = nullptr;  // the settings every connection's context copies
  mutable std::mutex lock_;
  std::condition_variable released_;
  bool release_ = false;
  bool stop_ = false;
  std::multimap<std::string, Failure> once_;
  std::map<std::string, Failure> always_;
  std::vector<std::string> operations_;
  std::string lastAnswer_;
  int serving_ = 0;  // calls inside the runtime's serve, under lock_
  mutable std::condition_variable served_;
  unsigned int commitId_ = 0;
  std::vector<unsigned int> ended_;
  std::map<int, std::vector<std::string>> storedViews_;
  std::vector<Picture> pictures_;
  std::vector<Upload> uploads_;
  std::vector<std::string> literals_;
  RecordingAnswers recordingAnswers_;
  std::vector<RecordingRequest> recordingRequests_;
  Peers::LoopbackServer server_;
};
