// What a site consists of: one class tree rooted at Entity (servers, devices
// and their parts, metadata sources, E-Map indicators, panoramas, carousels),
// the root classes around it (output profiles, camera associations, address
// books, panorama and carousel sources, string filter profiles) and the list
// records that hold them. A derived object always carries its class name as
// xsi:type; a reader creates the class the xsi:type names when it derives
// from the declared one, else the declared class.

class Entity {
 public:
  // A pointer, so an entity without a parent element can be told from one whose parent id is 0.
  ULONG64 *parentId;
  ULONG64 id;
  std::string name;
  bool enable;
  std::string info;
  unsigned int uiOrder;
};
struct EntityList {
  std::vector<Entity *> item;
};
class IPEntity : public Entity {
 public:
  struct InterfaceList interfaceList;
};
class GroupIPEntity : public IPEntity {
 public:
  std::string brand;
  std::string model;
  std::string loginName;
  std::string password;
  // The items are Entity pointers, so one list can mix cameras, motors, inputs and relays; the
  // class of each comes from its xsi:type. A VideoDevice is an Entity too, so code walking the
  // list should expect nesting.
  struct EntityList childList;
};
class ServerEntity : public IPEntity {
 public:
  struct TimeZone timeZone;
  ULONG64 totalVolumeSize;
  unsigned int serveMode;
  std::string serverVersion;
  bool hasRedundantPower;
  unsigned int configCompatibility;
  unsigned int osPlatform;
  unsigned int hwPlatform;
  // The identifier supplies the element name, so its spelling is part of the protocol and has to
  // stay as it is.
  unsigned int hwPlatform_addtion_info_1;
};
// Derives from Entity, not from ServerEntity: the configuration classes form a parallel tree that
// carries only a few settings next to the Entity members. A RecordingServer cannot be cast to its
// config item; copy the shared fields one by one.
class ServerEntityBasicConfigItem : public Entity {
 public:
  unsigned int serveMode;
};

// Servers.
class ManageServer : public ServerEntity {
 public:
  unsigned int webPort;
};
class RecordingServer : public ServerEntity {
 public:
  std::string devicePackVersion;
  // The OfSpec values have no counterpart in RecordingServerBasicConfigItem. Only the two plain
  // connection limits below appear there, so those are what a config item can carry.
  unsigned int maxLiveviewConnectionOfSpec;
  unsigned int maxPlaybackConnectionOfSpec;
  unsigned int maxEnabledCameraNum;
  unsigned int maxLiveviewConnection;
  unsigned int maxPlaybackConnection;
};
class MetadataServer : public ServerEntity {
 public:
  std::string filterEngineVersion;
  unsigned int maxLiveviewConnectionOfSpec;
  unsigned int maxPlaybackConnectionOfSpec;
  unsigned int maxEnabledDeviceChannelNum;
  unsigned int maxLiveviewConnection;
  unsigned int maxPlaybackConnection;
};
class IVSServer : public ServerEntity {
 public:
};
class ManageServerBasicConfigItem : public ServerEntityBasicConfigItem {
 public:
};
class RecordingServerBasicConfigItem : public ServerEntityBasicConfigItem {
 public:
  unsigned int maxLiveviewConnection;
  unsigned int maxPlaybackConnection;
};
class MetadataServerBasicConfigItem : public ServerEntityBasicConfigItem {
 public:
  unsigned int maxLiveviewConnection;
  unsigned int maxPlaybackConnection;
};
class IVSServerBasicConfigItem : public ServerEntityBasicConfigItem {
 public:
};
class IVSTask : public Entity {
 public:
};
struct ServerEntityList {
  std::vector<ServerEntity *> item;
};
struct ServerEntityBasicConfigList {
  std::vector<ServerEntityBasicConfigItem *> item;
};
// In no message; schema types only.
struct IPEntityList {
  std::vector<IPEntity *> item;
};
struct GroupIPEntityList {
  std::vector<GroupIPEntity *> item;
};

// Devices and their parts.
class VideoDevice : public GroupIPEntity {
 public:
  unsigned int selectProtocol;
};
class IODevice : public GroupIPEntity {
 public:
  std::string type;
  unsigned int addr;
};
class OutputProfile {
 public:
  int streamIndex;
  std::string frameRate;
  std::string bitrate;
  std::string resolution;
  std::string codec;
  std::string quality;
  std::string profileName;
  std::string customProfileName;
};
struct OutputProfileList {
  // Holds the profiles by value: each item is exactly an OutputProfile, and copying the list
  // copies them all.
  std::vector<OutputProfile> item;
};
class Camera : public Entity {
 public:
  // Null leaves the element out, while a list with no items still writes an empty element. Check
  // for null before looping.
  struct OutputProfileList *outputProfileList;
};
class IOEntity : public Entity {
 public:
  unsigned char mode;
};
class DigitalInput : public IOEntity {
 public:
};
class OutputRelay : public IOEntity {
 public:
};
class Microphone : public Entity {
 public:
};
class Speaker : public Entity {
 public:
};
struct PTZCapability {
  bool supportPan;
  bool supportTilt;
  bool supportZoom;
  bool supportFocus;
  bool supportPreset;
  bool supportAutoPan;
  bool supportAreaZoom;
  bool supportHome;
  bool supportMove;
  bool supportContinuous;
  bool supportDynamicSpeed;
  bool supportAutoFocus;
};
class PTZMotor : public Entity {
 public:
  ULONG64 cameraId;
  // Null means that no capabilities were stated, which is not the same as a record whose flags are
  // all false.
  struct PTZCapability *capability;
};
class SearchedDeviceList {
 public:
  std::vector<GroupIPEntity *> item;
};

// Camera associations and user address books (the only class attributes).
class AssociateList {
 public:
  // The @ makes this an XML attribute: camera 12 appears as cameraId="12" on the start tag, ahead
  // of the id lists, not as a child element. Dropping the sign would change the message format.
  @ULONG64 cameraId;
  struct DeviceIDList digitalInput;
  struct DeviceIDList outputRelay;
  struct DeviceIDList microphone;
  struct DeviceIDList speaker;
  struct DeviceIDList ptzMotor;
  struct DeviceIDList metadataNode;
};
class CameraAssociateCameraList {
 public:
  std::vector<AssociateList *> item;
};
class CameraAssociateServerItem {
 public:
  @ULONG64 serverId;
  // Held by value, so the cameraList element is written even for a server with no cameras. The
  // associations inside are pointers, two levels down from the server list.
  CameraAssociateCameraList cameraList;
};
class CameraAssociateServerList {
 public:
  std::vector<CameraAssociateServerItem *> item;
};
class UserServerAddressBookItem {
 public:
  ULONG64 id;
  struct ServerAddressBook *serverAddressBook;
};
class UserServerAddressBookList {
 public:
  std::vector<UserServerAddressBookItem *> item;
};

// E-Maps: maps nest through the indicators placed on them.
class Indicator : public Entity {
 public:
  int scaledWidth;
  int scaledHeight;
  int relativePosX;
  int relativePosY;
  int rotateAngle;
  bool flip;
  int iconImageId;
};
struct SubIndicatorList {
  std::vector<Indicator *> item;
};
class MetadataSourceIndicator : public Indicator {
 public:
  struct DeviceIDItem associateSourceId;
};
class MetadataNodeIndicator : public Indicator {
 public:
  struct DeviceIDItem associateNodeId;
};
class VideoDeviceIndicator : public Indicator {
 public:
  struct DeviceIDItem associateDeviceId;
};
class IODeviceIndicator : public Indicator {
 public:
  struct DeviceIDItem associateDeviceId;
};
class CameraIndicator : public Indicator {
 public:
  struct DeviceIDItem associateCameraId;
  int profileId;
  bool showFOV;
  int fovRange;
  int fovStartAngle;
  int fovSweepAngle;
};
class ServerIndicator : public Indicator {
 public:
  // A plain 64-bit number, the same type as Entity's id, whereas the other indicators wrap their
  // target in a DeviceIDItem. Code that resolves indicators needs a separate branch for servers.
  ULONG64 associateServerId;
};
class IOIndicator : public Indicator {
 public:
  struct DeviceIDItem associateIOId;
};
class EMapIndicator : public Indicator {
 public:
  int imageId;
  int subIconScaleMode;
  int subIconScale;
  struct SubIndicatorList subIndicatorList;
};
class EMapTreeList {
 public:
  std::vector<EMapIndicator *> item;
};

// Panoramas and carousels.
class PanoramaSource {
 public:
  StreamSrc realSource;
  float transMatrix[16];
  float homoMatrix[9];
  bool useParameter;
  int rotateX;
  int rotateY;
  int rotateZ;
  double scale;
  double transX;
  double transY;
  double transZ;
  double yDisplayRot;
};
struct PanoramaSourceList {
  std::vector<PanoramaSource *> item;
};
class Panorama : public Entity {
 public:
  double eyeRotateH;
  double eyeRotateV;
  struct PanoramaSourceList panoramaSourceList;
};
struct PanoramaList {
  std::vector<Panorama *> item;
};
class CarouselSource {
 public:
  StreamSrc realSource;
  // A display time exists here and in Carousel. Both are required numbers, so neither can be
  // marked as unset by leaving it out.
  int displayTime;
};
struct CarouselSourceList {
  std::vector<CarouselSource *> item;
};
class Carousel : public Entity {
 public:
  int displayTime;
  struct CarouselSourceList carouselSourceList;
};
struct CarouselList {
  std::vector<Carousel *> item;
};

// Metadata sources, their node trees and string filter profiles. A null
// childList (no list) and an empty one are different states.
class MetadataNode;
// Closes a circle: a node points to a list whose items point to nodes. The class name declared
// above is enough for the pointer, and the nesting can go to any depth until a childList is null
// or empty.
struct MetadataNodeList {
  std::vector<MetadataNode *> item;
};
class MetadataSourceDevice : public Entity {
 public:
  std::string pluginId;
  struct MetadataNodeList *childList;
};
class MetadataNode : public Entity {
 public:
  std::string pluginNodeId;
  struct MetadataNodeList *childList;
};
struct TagItem {
  std::string name;
  std::string preTag;
  std::string tagData;
  std::string postTag;
  unsigned char format;
  unsigned int color;
};
struct TagList {
  std::vector<struct TagItem> item;
};
struct FilterItem {
  unsigned char command;
  unsigned char expressionType;
  std::string source;
  std::string target;
};
struct FilterList {
  std::vector<struct FilterItem> item;
};
// The base class has to be fully defined first, which is why management.h imports
// schema/sysconfig.h ahead of this file. The inherited members are also written before charset.
class StringFilterProfile : public SysConfigBasicDetailItem {
 public:
  std::string charset;
  unsigned int transactionTimeOut;
  struct FilterList filterList;
  struct TagList tagList;
};
class StringFilterProfileList {
 public:
  std::vector<StringFilterProfile *> item;
};
