#pragma once

// A fake second-generation management server on loopback, built from the
// management binding's own server side (the same interface headers as the
// client). It answers from an in-memory site (servers with their addresses,
// devices with their cameras and parts, camera associations, role and
// rights, users, matrices, view and view-profile trees, layouts, e-maps,
// panoramas, events, metadata settings, volumes, failover log, one session)
// built by a test or loaded from a scenario file; the set operations of the
// trees and lists keep what they were sent, read back into the site's
// records (FakeManagementSiteData.cpp),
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
//   device <server id> <id> video|io|metadata "<name>" ["<login name>" "<password>"]
//   device <server id> <id> metadata "<name>" "<plug-in id>"
//   camera <device id> <id> "<name>"
//   view public|private <view id> "<name>" ["<folder>"]
//   fault <operation> <errorCode> "<errorInfo>"     (every call of it)
// The lines below describe the rest of a site (the structs of the same
// names); numbers are decimal, lists run to the end of the line.
//   interface <server or device id> <LAN ip> <LAN port> <WAN ip> <WAN port> <mac>
//   servemode <server id> <mode>
//   part <device id> <id> input|output|ptz|node "<name>" [<ptz: camera id> | <node: plug-in node id>]
//   profile <camera id> <stream index> "<name>" "<resolution>" "<codec>"
//   associate <camera id> input|output|ptz|node <server id> <device id>
//   role <id> "<name>" "<general bits>"
//   rights default <type> "<bits>"
//   rights server <type> <server id> "<bits>"
//   rights device <server id> <device id> "<bits>"   (added to the last rights server line of that server)
//   access <type> "<default bits>" <bit code>...
//   matrix <id> "<name>" <ip> <port> <monitors>
//   folder public|private|profile-public|profile-private "<name>" ["<parent>"]
//   cell <view id> <kind> <row> <col> <rowSpan> <colSpan> [<server> <device> | <target id>]
//   carousel public|private <id> "<name>" <dwell> "<folder>" <view id>...
//   viewprofile public|private <id> "<name>" ["<folder>"]
//   monitor <view profile id> <matrix id> <monitor index> <view id>
//   layout <id> "<name>" <rows> <cols>          (a grid of rows x cols cells)
//   emap <id> <parent id or 0> "<name>" <image id>
//   indicator <e-map id> <id> camera|io|server "<name>" <x> <y> <server> <device>
//   panorama <id> "<name>" <server> <camera>...
//   couple <event> <event>
//   event <server id> <server type> <event id> "<name>" <action id>...
//   action <server id> <device id> <event id> "<name>" <action type>...
//   custom <server id> <device id> <event id> "<name>"
//   osd <server id> <node id> "<font>" <font size> <text colour>
//   tag <server id> <plug-in node id> "<tag>" <format>
//   plugin <server id> <plug-in id> "<display name>"
//   volume <id> "<name>" <size> <used> [current]
//   failover <server id> <failover server id> <start> <end>
//   addressbook on|off "<WAN ip>" <WAN port> "<LAN ip>" <LAN port> "<account>" "<password>"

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
  // One network address of a server or device. The MAC address names a
  // server to the first generation, whose server ids are made from it.
  struct Interface {
    std::string ipLan;
    unsigned int portLan = 0;
    std::string ipWan;
    unsigned int portWan = 0;
    std::string mac;  // "00:11:22:33:44:55"
  };
  struct Server {
    std::uint64_t id = 0;
    std::string kind;  // "manage", "recording" or "metadata"
    std::string name;
    std::vector<Interface> interfaces;
    unsigned int serveMode = 0;
    std::string info;
    std::string version;
    int areaCode = 0;
    int dst = 0;
  };
  struct Device {
    std::uint64_t serverId = 0;
    std::uint64_t id = 0;
    std::string kind;  // "video", "io" or "metadata" (a metadata source, whose parts are nodes)
    std::string name;
    std::string loginName;  // the device's own account, sent in the device list
    std::string password;
    std::vector<Interface> interfaces;
    std::string brand;
    std::string model;
    std::string pluginId;  // a metadata source's
  };
  struct OutputProfile {
    int streamIndex = 0;
    std::string name;
    std::string resolution;
    std::string codec;
    std::string frameRate;
    std::string bitrate;
    std::string quality;
  };
  struct Camera {
    std::uint64_t deviceId = 0;
    std::uint64_t id = 0;
    std::string name;
    std::vector<OutputProfile> profiles;
    bool recording = false;
  };
  // What a device holds beside its cameras.
  struct Part {
    std::uint64_t deviceId = 0;
    std::uint64_t id = 0;
    std::string kind;  // "input", "output", "ptz" or "node"
    std::string name;
    unsigned char mode = 0;             // input, output
    std::uint64_t cameraId = 0;         // ptz: the camera it moves
    std::uint32_t ptzCapabilities = 0;  // ptz: bit i is capability flag i, supportPan first
    std::string pluginNodeId;           // node
  };
  // A view cell. Kinds: 0 empty, 1 one camera's stream (`source`, `profileId`),
  // 3 a panorama, 4 an e-map (`target` is its id), 5 an I/O device (`source`).
  struct Cell {
    int kind = 0;
    int row = 0;
    int col = 0;
    int rowSpan = 1;
    int colSpan = 1;
    int orderNumber = 0;
    std::uint64_t sourceServer = 0;
    std::uint64_t sourceDevice = 0;
    int profileId = 0;
    std::uint64_t target = 0;
  };
  // Views, carousels and view profiles sit in the root folder of their tree
  // when `folder` is empty, else in the folder of that name (folder names are
  // unique within a tree).
  struct View {
    bool isPrivate = false;
    std::uint64_t id = 0;
    std::string name;
    std::string folder;
    std::vector<Cell> cells;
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
  struct Folder {
    bool isPrivate = false;
    std::string name;
    std::string parent;  // empty: under the root
    bool expanded = false;
  };
  struct Carousel {
    bool isPrivate = false;
    std::uint64_t id = 0;
    std::string name;
    int dwell = 10;
    std::vector<std::uint64_t> viewIds;
    std::string folder;
  };
  // A view put on a matrix monitor by a view profile.
  struct MonitorView {
    std::uint64_t matrixId = 0;
    unsigned int monitorIndex = 0;
    std::uint64_t viewId = 0;
  };
  struct ViewProfile {
    bool isPrivate = false;
    std::uint64_t id = 0;
    std::string name;
    std::string folder;
    std::vector<MonitorView> monitors;
  };
  // A server-defined layout: its cells' positions only.
  struct Layout {
    unsigned int id = 0;
    std::string name;
    std::string info;
    std::vector<Cell> cells;
  };
  // The parts a camera is associated with.
  struct Association {
    std::uint64_t cameraId = 0;
    std::vector<DeviceRef> inputs;
    std::vector<DeviceRef> outputs;
    std::vector<DeviceRef> ptzMotors;
    std::vector<DeviceRef> metadataNodes;
  };
  struct ServerRights {
    unsigned short type = 0;
    std::uint64_t serverId = 0;
    std::string bits;
    std::vector<std::pair<std::uint64_t, std::string>> devices;  // device id, bits
  };
  // The logged-in user's role; without `present` the role answer names the
  // user and grants everything, as before roles were described.
  struct Role {
    bool present = false;
    std::uint64_t id = 0;
    std::string name;
    std::string info;
    unsigned int priorityPTZ = 0, priorityTalk = 0, priorityView = 0, priorityMatrix = 0;
    std::string generalBits;
    std::vector<std::pair<unsigned short, std::string>> defaultDeviceBits;  // access type, bits
    std::vector<ServerRights> servers;
  };
  // One row of the access-right bit-stream table.
  struct AccessTable {
    unsigned short type = 0;
    std::vector<unsigned int> bitCodes;
    std::string defaultBits;
  };
  struct Matrix {
    std::uint64_t id = 0;
    std::string name;
    std::string info;
    std::string ip;
    unsigned int port = 0;
    unsigned int monitorNumbers = 0;
    bool isShowInfo = false;
    unsigned int infoMask = 0;
  };
  // An item placed on an e-map: a camera or I/O device (`target`), or a
  // server (`target.server`).
  struct Indicator {
    std::string kind;  // "camera", "io" or "server"
    std::uint64_t id = 0;
    std::string name;
    int x = 0;
    int y = 0;
    DeviceRef target;
    int profileId = 0;
  };
  // An e-map; one with a parent is placed on that e-map.
  struct EMap {
    std::uint64_t id = 0;
    std::uint64_t parent = 0;
    std::string name;
    std::string info;
    int imageId = 0;
    std::vector<Indicator> indicators;
  };
  struct PanoramaSource {
    DeviceRef camera;
    int profileId = 0;
  };
  struct Panorama {
    std::uint64_t id = 0;
    std::string name;
    std::string info;
    double eyeRotateH = 0;
    double eyeRotateV = 0;
    std::vector<PanoramaSource> sources;
  };
  // An event a server supports, with the actions it may trigger.
  struct SupportedEvent {
    std::uint64_t serverId = 0;
    unsigned int serverType = 0;
    unsigned int eventId = 0;
    std::string name;
    std::vector<unsigned int> actionIds;
  };
  // An action of an event-action item; a video pop-up lists its monitors,
  // its cameras and the monitors of each matrix it shows on.
  struct Action {
    unsigned int typeId = 0;
    std::vector<unsigned int> monitors;
    std::vector<DeviceRef> cameras;
    std::vector<std::pair<std::uint64_t, std::vector<unsigned int>>> matrixMonitors;  // matrix id, monitors
  };
  struct EventAction {
    std::uint64_t serverId = 0;
    std::uint64_t deviceId = 0;
    unsigned int eventId = 0;
    std::string name;
    std::vector<Action> actions;
    unsigned char closeActionType = 0;
    unsigned int closeActionTime = 0;
  };
  struct CustomEvent {
    std::uint64_t serverId = 0;  // a metadata server
    std::uint64_t deviceId = 0;
    unsigned int eventId = 0;
    std::string name;
  };
  // The on-screen display of a metadata node.
  struct NodeDisplay {
    std::uint64_t serverId = 0;
    std::uint64_t nodeId = 0;
    std::string font;
    unsigned int fontSize = 0;
    unsigned int textColor = 0;
    unsigned int displayTimeout = 0;
  };
  struct NodeTag {
    std::uint64_t serverId = 0;
    std::string pluginNodeId;
    std::string tag;
    unsigned char format = 0;
  };
  struct Plugin {
    std::uint64_t serverId = 0;
    std::string pluginId;
    std::string displayName;
  };
  struct Volume {
    unsigned int id = 0;
    std::string name;
    unsigned int size = 0;
    unsigned int usedSize = 0;
  };
  struct FailoverPeriod {
    std::uint64_t serverId = 0;
    std::uint64_t failoverServerId = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
  };
  // One server of a user's address book, as it travels (the password as
  // the client enciphered it).
  struct AddressBookEntry {
    bool enable = true;
    std::string wanAddress;
    unsigned int wanPort = 0;
    std::string lanAddress;
    unsigned int lanPort = 0;
    std::string account;
    std::string password;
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
    std::vector<Part> parts;
    std::vector<Association> associations;
    Role role;
    std::vector<AccessTable> accessTable;
    std::vector<Matrix> matrices;
    std::vector<Folder> folders;  // of the view trees
    std::vector<Carousel> carousels;
    std::vector<Folder> profileFolders;  // of the view-profile trees
    std::vector<ViewProfile> viewProfiles;
    std::vector<Layout> layouts;
    std::vector<EMap> emaps;
    std::vector<Panorama> panoramas;
    std::vector<std::pair<unsigned int, unsigned int>> eventCouples;
    std::vector<SupportedEvent> supportedEvents;
    std::vector<EventAction> eventActions;
    std::vector<CustomEvent> customEvents;
    std::vector<NodeDisplay> nodeDisplays;
    std::vector<NodeTag> nodeTags;
    std::vector<Plugin> plugins;
    std::vector<Volume> volumes;
    unsigned int currentVolumeId = 0;
    std::vector<FailoverPeriod> failoverLog;
    std::vector<AddressBookEntry> addressBook;  // what getServerAddressBook answers
  };
  // A view tree, a view-profile tree, e-maps or panoramas as a set operation
  // sent them, read back into the site's own records.
  struct StoredViews {
    std::vector<Folder> folders;
    std::vector<View> views;
    std::vector<Carousel> carousels;
  };
  struct StoredProfiles {
    std::vector<Folder> folders;
    std::vector<ViewProfile> profiles;
  };

  explicit FakeManagementServer(Site site);
  ~FakeManagementServer();
  FakeManagementServer(const FakeManagementServer &) = delete;
  FakeManagementServer &operator=(const FakeManagementServer &) = delete;

  // Parses a scenario text; false with a message naming the line otherwise.
  static bool parseScenario(const std::string &text, Site *site, std::string *error);
  static bool loadScenario(const std::string &path, Site *site, std::string *error);
  // One scenario line past the first words the original format knew
  // (FakeManagementScenario.cpp): false when `words` is none of them or is
  // malformed.
  static bool parseSiteLine(const std::vector<std::string> &words, Site *site);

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
  // The whole trees and lists the last set operations sent (the view and
  // profile trees per type), and the (source, target) server ids of every
  // migrateServer item received.
  StoredViews storedViewTree(int type) const;
  StoredProfiles storedViewProfileTree(int type) const;
  std::vector<EMap> storedEMaps() const;
  std::vector<Panorama> storedPanoramas() const;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> migrations() const;
  // The address book getServerAddressBook answers from now on (as a server
  // whose book an administrator changed).
  void setAddressBook(std::vector<AddressBookEntry> book);
  // Every book setConfigServerAddressBook received, with the user id it
  // was sent for, in order; the last one is also what getServerAddressBook
  // answers from then on.
  std::vector<std::pair<std::uint64_t, std::vector<AddressBookEntry>>> storedAddressBooks() const;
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

  class SiteHandler;
  class Handler;
  class RecordingHandler;

 private:
  friend class SiteHandler;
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
  std::map<int, StoredViews> storedViewTrees_;
  std::map<int, StoredProfiles> storedProfileTrees_;
  std::vector<EMap> storedEMaps_;
  std::vector<Panorama> storedPanoramas_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> migrations_;
  std::vector<std::pair<std::uint64_t, std::vector<AddressBookEntry>>> storedAddressBooks_;
  std::vector<Picture> pictures_;
  std::vector<Upload> uploads_;
  std::vector<std::string> literals_;
  RecordingAnswers recordingAnswers_;
  std::vector<RecordingRequest> recordingRequests_;
  Peers::LoopbackServer server_;
};
