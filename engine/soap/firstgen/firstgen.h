// Interface header of the first-generation management service (namespace
// CorporateServerSoap). soapcpp2 turns it into the schema's classes, records,
// readers, writers, element dispatcher, factories and the client call stubs
// at build time.
//
// Conventions of this schema: every class member is a required element
// written in declaration order (base class members first); a pointer member
// is optional and left out when null; a std::vector member is an element
// repeated once per value. List records hold their "item" children; the
// lists whose items are polymorphic classes hold pointers, so that a reader
// creates the class an item's xsi:type names. Requests are the parameters
// of the operations at the end of this file; a response element is the last
// parameter's record (rp:getBoreaDeviceTreeList answers with
// rp:getDeviceTreeListResponse). Elements the client never sends or reads
// are declared all the same, so that the element dispatcher knows them.
#import "stlvector.h"

//gsoap rp service name:      CorporateServerSoap
//gsoap rp service style:     document
//gsoap rp service encoding:  literal
//gsoap rp service namespace: urn:example:borea-rp
//gsoap rp schema namespace:  urn:example:borea-rp
//gsoap rp schema form:       unqualified

// Records declared alike in the second-generation bindings: the time zone,
// volume capacities, presets, patrols, recording-log items and the E-Map
// image records.
#import "shared/common.h"
#import "shared/ptz_patrols.h"
#import "shared/emap_images.h"

// The types refer to one another in circles: ChildEntityList holds Entity pointers, while Group,
// itself an Entity, holds a ChildEntityList. A pointer needs only the name announced here; a
// member held by value needs its full type above it.
struct EntityId;
class Entity;
struct ChildEntityList;
class Group;
class PhysicalGroup;
class ServerGroup;
class Directory;
class Gateway;
class Archiver;
class DeviceGroup;
class Unit;
class IOUnit;
class PanoramaUnit;
class CarouselUnit;
class AOIUnit;
class UserUnit;
struct OutputProfileList;
struct EntityIdList;
struct AssociateList;
class Sensor;
class OutputProfile;
class DigitalInput;
class OutputRelay;
class Microphone;
class Speaker;
class SerialPort;
struct PTZCapability;
class PTZMotor;
class User;
struct ViewProfileFolderList;
struct ViewProfileList;
class ViewProfileFolder;
struct MatrixList;
class ViewProfile;
struct ViewFolderList;
struct ViewList;
struct ViewCarouselList;
class ViewFolder;
struct ReferenceViewIDList;
class ViewCarousel;
struct ViewItemList;
class View;
class ViewItem;
class IOViewItem;
class EMapViewItem;
class PTZ;
class PanoViewItem;
class CarouselViewItem;
class StreamSrc;
class SingleStreamViewItem;
class TransformedStreamSrc;
class CarouselStreamSrc;
class PTZCommand;
class Continuous;
class Joystick;
class Stop;
class AutoFocus;
class Home;
class PatrolStop;
class Rectangle;
class PatrolGo;
class PresetGo;
class PresetClear;
class DigitalPresetGo;
class DigitalPresetClear;
class PresetSet;
class DigitalPresetSet;
class Pan;
class Tilt;
class Zoom;
class Focus;
struct rp__getEMapTreeListResponse;
struct rp__setEMapTreeListResponse;
struct SubIndicatorList;
struct rp__getUserPrivilegeResponse;
struct rp__AddressConfirmResponse;
struct EventIdList;
struct rp__getAllSupportedEventListResponse;
struct rp__getAllInvisibleEventList;
struct rp__getAllInvisibleEventListResponse;
struct rp__getUserDisplayEventListResponse;
struct rp__setUserDisplayEventListResponse;
struct ActionIdList;
struct EventActionPairSettingItem;
struct rp__getEventActionPairSettingResponse;
struct TimeValue;
struct QueryEventFilter;
struct EventInfo;
struct EventInfoList;
struct rp__queryEventResponse;
struct rp__setPanoramaListResponse;
struct rp__getAOIList;
struct rp__getCarouselList;
struct rp__setAOIList;
struct rp__setCarouselList;
struct rp__setAOIListResponse;
struct rp__setCarouselListResponse;
struct rp__getUserList;
struct rp__getDeviceTreeList;
struct DeviceTreeList;
struct rp__getDeviceTreeListResponse;
struct rp__getPanoramaListResponse;
struct AOISourceList;
struct CarouselSourceList;
struct PanoramaSourceList;
struct rp__getViewTreeResponse;
struct rp__setViewTreeResponse;
struct rp__getLayoutListResponse;
struct rp__getUserListResponse;
struct rp__getAOIListResponse;
struct rp__getCarouselListResponse;
struct rp__setLayoutList;
struct rp__setLayoutListResponse;
struct rp__getViewProfileTree;
struct rp__getViewProfileTreeResponse;
struct rp__setViewProfileTree;
struct rp__setViewProfileTreeResponse;
struct MatrixItem;
struct TransformedStreamSrcList;
struct CarouselStreamSrcList;
struct EntityIdHelper;
class Panorama;
class PanoramaSource;
class Carousel;
class CarouselSource;
class AOI;
class AOISource;
class Indicator;
class SensorIndicator;
class ServerIndicator;
class IOIndicator;
class POSIndicator;
class EMapIndicator;
class EMapTreeList;
class ActionAdditionalParameter;
class ShowMessageOnGridAdditionalParameter;
struct rp__getPtzPresetResponse;
struct rp__ptzControlResponse;
struct rp__digitalOutputControlResponse;
struct rp__lockPtzMotor;
struct rp__lockPtzMotorResponse;
struct rp__unlockPtzMotor;
struct rp__unlockPtzMotorResponse;
struct rp__startRecordingResponse;
struct rp__stopRecordingResponse;
struct rp__getRecordingDatesResponse;
struct rp__queryBackupDataSizeResponse;
struct systemLogItem;
struct systemLogVector;
struct eventLogItem;
struct eventLogVector;
struct log;
struct rp__getLogResponse;
struct rp__getMultiSourceLogResponse;
struct rp__getLogBitmap;
struct logBitmap;
struct rp__getLogBitmapResponse;
struct rp__getMultiSourceRecordedTimeRange;
struct TimeRange;
struct rp__getMultiSourceRecordedTimeRangeResponse;
struct date;
struct rp__connect;
struct rp__connectResponse;
struct rp__disconnect;
struct rp__disconnectResponse;
struct rp__gotoFrame;
struct attachmentInfo;
struct attachments;
struct rp__gotoFrameResponse;
struct rp__nextFrame;
struct rp__nextFrameResponse;
struct rp__gotoBlock;
struct rp__gotoBlockResponse;
struct rp__nextBlock;
struct rp__nextBlockResponse;
struct rp__previousBlock;
struct rp__previousBlockResponse;
struct rp__syncVersionResponse;
struct rp__getPresentArchiverBasicStatusResponse;
struct errorData;
struct rp__serverDiscovery;
struct rp__serverDiscoveryResponse;
struct ServerDiscoveryInfo;
struct rp__modifyServerIP;
struct rp__modifyServerIPResponse;
struct rp__userAuthorize;
struct rp__userAuthorizeResponse;
struct rp__pollClient;
struct rp__pollClientResponse;
struct rp__getSupportedEventIdList;
struct eventIdList;
struct rp__getSupportedEventIdListResponse;

// Entities carry this pair, while operations such as rp__startRecording take one unsigned int, so
// an EntityId cannot be handed to them as it stands.
struct EntityId {
  unsigned int centralId;
  unsigned int localId;
};
class Entity {
 public:
  struct EntityId id;
  std::string name;
  std::string description;
};
struct ChildEntityList {
  // Objects a reader creates here belong to the soap context that read the message and go with
  // soap_destroy, so copy whatever must outlive it. Use dynamic_cast to learn an item's actual
  // class.
  std::vector<Entity *> item;
};
class Group : public Entity {
 public:
  // This list makes the records a tree: an item may be a Group with children of its own, while a
  // Sensor or a User derives straight from Entity and ends its branch. Code that walks the tree
  // has to test an item for Group before going down.
  struct ChildEntityList childEntityList;
};
class PhysicalGroup : public Group {
 public:
  std::string macAddress;
  std::string ipAddress;
  int port;
  std::string ipAddressForLAN;
  int portForLAN;
  std::string ipAddressForWAN;
  int portForWAN;
  struct TimeZone timeZone;
  std::string appVersion;
  std::string verificationCode;
};
class ServerGroup : public PhysicalGroup {
 public:
};
// Adds no element of its own, so only xsi:type tells a Directory from a Gateway or a plain
// ServerGroup. Merging these empty classes would lose that difference, and renaming one changes
// the type name that readers match.
class Directory : public ServerGroup {
 public:
};
class Gateway : public ServerGroup {
 public:
};
class Archiver : public ServerGroup {
 public:
  // Written after everything inherited: id, name, description, childEntityList, macAddress through
  // verificationCode, then this number. The children therefore stand in the middle of the element,
  // and a member added to a base class moves all that follows it in the subclasses.
  LONG64 deviceAdjustmentCode;
};
class DeviceGroup : public PhysicalGroup {
 public:
  std::string userName;
  std::string password;
  bool isOnline;
};
class Unit : public DeviceGroup {
 public:
  int numberOfSensor;
};
class IOUnit : public DeviceGroup {
 public:
  int numberOfInput;
  int numberOfOutput;
};
// The class does not limit what childEntityList may hold: its items are declared as Entity, so a
// reader still has to check that a child is a Panorama. The same goes for carousels, AOIs and
// users in the three unit classes below.
class PanoramaUnit : public Group {
 public:
};
class CarouselUnit : public Group {
 public:
};
class AOIUnit : public Group {
 public:
};
class UserUnit : public Group {
 public:
};
struct OutputProfileList {
  std::vector<OutputProfile *> item;
};
struct EntityIdList {
  std::vector<struct EntityId> item;
};
// Associations are references, not children: each list holds ids to be looked up in the device
// tree. All six lists are held by value, so a sensor with no microphone still sends an empty
// microphone element.
struct AssociateList {
  struct EntityIdList digitalInput;
  struct EntityIdList outputRelay;
  struct EntityIdList microphone;
  struct EntityIdList speaker;
  struct EntityIdList ptzMotor;
  struct EntityIdList serialPort;
};
class Sensor : public Entity {
 public:
  int numberOfStream;
  struct OutputProfileList outputProfileList;
  struct AssociateList associateList;
  bool isRecording;
  bool isManualRecord;
  int immervisionSetting;
  int immervisionSDKId;
  bool hasMotion;
  LONG64 queryStatusTime;
};
// Not an Entity, so it has no EntityId of its own. Rates are text and need converting before they
// are compared: as strings, "8" sorts after "15".
class OutputProfile {
 public:
  int streamIndex;
  std::string frameRate;
  std::string bitrate;
  std::string resolution;
  std::string codec;
  std::string quality;
  std::string profileName;
};
class DigitalInput : public Entity {
 public:
  bool isOn;
  LONG64 queryStatusTime;
};
class OutputRelay : public Entity {
 public:
  bool isOn;
  LONG64 queryStatusTime;
};
class Microphone : public Entity {
 public:
};
class Speaker : public Entity {
 public:
};
class SerialPort : public Entity {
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
};
class PTZMotor : public Entity {
 public:
  struct PTZCapability capability;
};
class User : public Entity {
 public:
  std::string password;
  std::string email;
};
struct ViewProfileFolderList {
  std::vector<ViewProfileFolder *> item;
};
struct ViewProfileList {
  std::vector<ViewProfile *> item;
};
class ViewProfileFolder {
 public:
  unsigned int index;
  std::string name;
  bool expanded;
  struct ViewProfileFolderList viewProfileFolderList;
  struct ViewProfileList viewProfileList;
};
struct MatrixList {
  std::vector<struct MatrixItem> item;
};
class ViewProfile {
 public:
  unsigned int index;
  ULONG64 viewProfileId;
  std::string name;
  bool selected;
  struct MatrixList matrixList;
};
struct ViewFolderList {
  std::vector<ViewFolder *> item;
};
struct ViewList {
  std::vector<View *> item;
};
struct ViewCarouselList {
  std::vector<ViewCarousel *> item;
};
// Folders nest through viewFolderList. Because folders, views and carousels sit in three separate
// lists, the message order says nothing about how a view ranks against a carousel; the index in
// each child is a number that can.
class ViewFolder {
 public:
  unsigned int index;
  std::string name;
  bool expanded;
  struct ViewFolderList viewFolderList;
  struct ViewList viewList;
  struct ViewCarouselList viewCarouselList;
};
struct ReferenceViewIDList {
  std::vector<ULONG64> item;
};
class ViewCarousel {
 public:
  unsigned int index;
  ULONG64 viewCarouselId;
  std::string name;
  int displayDuration;
  // Holds view ids rather than View objects, so the same view can be listed by several carousels,
  // and each id has to be resolved against the views of a tree.
  struct ReferenceViewIDList referenceViewIDList;
};
struct ViewItemList {
  std::vector<ViewItem *> item;
};
class View {
 public:
  unsigned int index;
  ULONG64 viewId;
  std::string name;
  bool selected;
  struct ViewItemList viewItemList;
};
// Common base for whatever fills a place in a view: it holds the placement, and the subclass adds
// the content. ViewItemList stores pointers so that the subclass part survives.
class ViewItem {
 public:
  int row;
  int col;
  int rowSpan;
  int colSpan;
  int orderNumber;
  // The flag is negative: false is the visible state.
  bool isNotVisible;
};
class IOViewItem : public ViewItem {
 public:
  struct EntityId ioDeviceId;
};
class EMapViewItem : public ViewItem {
 public:
  double zoomRatio;
  double centerX;
  double centerY;
  struct EntityId eMapIndicatorId;
};
class PTZ {
 public:
  double p;
  double t;
  double z;
};
class PanoViewItem : public ViewItem {
 public:
  PTZ digitalPTZ;
  double dEyeRotateH;
  double dEyeRotateV;
  struct EntityId panoramaId;
};
class CarouselViewItem : public ViewItem {
 public:
  PTZ digitalPTZ;
  int displayDuration;
  struct EntityId carouselId;
  bool fixedRatio;
};
class StreamSrc {
 public:
  struct EntityId sensorEntityId;
  int profileId;
  bool isAutoOutputProfile;
};
class SingleStreamViewItem : public ViewItem {
 public:
  PTZ digitalPTZ;
  // Held by value, so it is exactly a StreamSrc. Assigning a TransformedStreamSrc or
  // CarouselStreamSrc here would cut off the members they add.
  StreamSrc src;
  bool fixedRatio;
  unsigned int viewType;
  unsigned int cameraPosition;
  // The three arrays have a fixed length of four and no element count. Fill all four entries even
  // when fewer are in use, since the unused ones are part of the member too.
  float positionPanView[4];
  float positionTiltView[4];
  float positionZoomView[4];
};
class TransformedStreamSrc : public StreamSrc {
 public:
  // Sixteen and nine values are the sizes of a flattened 4 by 4 and 3 by 3 matrix. Nothing in the
  // type records the order of the values, so sender and receiver must agree on it.
  float transMatrix[16];
  float homoMatrix[9];
};
class CarouselStreamSrc : public StreamSrc {
 public:
  int displayDuration;
};
// Empty on purpose of the type system: as a common base it lets rp__ptzControl take one pointer
// for any command. The subclass is the command and travels as xsi:type; commands such as Home and
// AutoFocus consist of nothing else.
class PTZCommand {
 public:
};
// Each axis is optional, so one command can move several at once. With pan set and the other three
// null, only a pan element is written. Joystick has the same members and differs on the wire only
// by its xsi:type.
class Continuous : public PTZCommand {
 public:
  Pan *pan;
  Tilt *tilt;
  Zoom *zoom;
  Focus *focus;
};
class Joystick : public PTZCommand {
 public:
  Pan *pan;
  Tilt *tilt;
  Zoom *zoom;
  Focus *focus;
};
class Stop : public PTZCommand {
 public:
  // The pointers give each axis three states: absent, false and true. Test for null before reading
  // the value; a false that was sent is not the same message as an axis left out.
  bool *pan;
  bool *tilt;
  bool *zoom;
  bool *focus;
};
class AutoFocus : public PTZCommand {
 public:
};
class Home : public PTZCommand {
 public:
};
class PatrolStop : public PTZCommand {
 public:
};
class Rectangle : public PTZCommand {
 public:
  int currentWidth;
  int currentHeight;
  int x;
  int y;
  int width;
  int height;
  int *speedLevel;
};
class PatrolGo : public PTZCommand {
 public:
  int patrolIndex;
};
class PresetGo : public PTZCommand {
 public:
  int presetNo;
};
class PresetClear : public PTZCommand {
 public:
  int presetNo;
};
class DigitalPresetGo : public PTZCommand {
 public:
  int presetNo;
};
class DigitalPresetClear : public PTZCommand {
 public:
  int presetNo;
};
class PresetSet : public PTZCommand {
 public:
  int presetNo;
  std::string presetName;
};
// The displacement and zoom factor travel with the command, so the sender supplies the view to be
// stored. PresetSet sends only a number and a name, which leaves the position to the receiver.
class DigitalPresetSet : public PTZCommand {
 public:
  int presetNo;
  std::string presetName;
  double xDisplacement;
  double yDisplacement;
  double zoomFactor;
};
// gSOAP writes an enum constant by its name, so a Pan sends the text Left or Right, not 0 or 1.
// Renaming a constant here or in the three enums below changes the message.
enum PanDirection { Left = 0, Right = 1 };
class Pan {
 public:
  enum PanDirection direction;
  // A pointer, so that no level given differs from level 0. The int it points to must stay alive
  // until the request has been written.
  int *speedLevel;
};
enum TiltDirection { Up = 0, Down = 1 };
class Tilt {
 public:
  enum TiltDirection direction;
  int *speedLevel;
};
enum ZoomDirection { ZoomIn = 0, ZoomOut = 1 };
class Zoom {
 public:
  enum ZoomDirection direction;
  int *speedLevel;
};
enum FocusDirection { FocusNear = 0, FocusFar = 1 };
class Focus {
 public:
  enum FocusDirection direction;
  int *speedLevel;
};
struct rp__getEMapTreeListResponse {
  // Stays null when the answer has no such element, even though the call succeeded, so check it
  // before walking the tree.
  EMapTreeList *eMapTreeList;
};
struct rp__setEMapTreeListResponse {
};
struct SubIndicatorList {
  std::vector<Indicator *> item;
};
struct rp__getUserPrivilegeResponse {
  // A null pointer means that no bit stream was sent, which is a different answer from an empty
  // string.
  std::string *privilegeBitStream;
};
struct rp__AddressConfirmResponse {
  std::string verificationCode;
};
struct EventIdList {
  // The children are named eventId, not item as in most lists here. The member name is the element
  // name, so renaming it for uniformity would break reading.
  std::vector<int> eventId;
};
struct rp__getAllSupportedEventListResponse {
  struct EventIdList eventIdList;
};
struct rp__getAllInvisibleEventList {
};
struct rp__getAllInvisibleEventListResponse {
  struct EventIdList eventIdList;
};
struct rp__getUserDisplayEventListResponse {
  struct EventIdList eventIdList;
};
struct rp__setUserDisplayEventListResponse {
};
struct ActionIdList {
  std::vector<int> actionId;
};
struct EventActionPairSettingItem {
  // The source and object are single 64-bit numbers here, whereas EventInfo names its source by an
  // EntityId pair. The two forms cannot be assigned to each other.
  ULONG64 sourceEntityId;
  int eventId;
  int actionId;
  ULONG64 objectEntityId;
  // Null when the action needs no extra data. It is a pointer to the base class so that a
  // ShowMessageOnGridAdditionalParameter, with its message, can stand here; cast it to reach the
  // text.
  ActionAdditionalParameter *additionalParameter;
};
struct rp__getEventActionPairSettingResponse {
  // The items are direct children of the response, with no list element around them, unlike
  // eventInfoList in rp__queryEventResponse.
  std::vector<struct EventActionPairSettingItem> item;
};
// The fields are clock time in the zone the value itself carries. Comparing two values field by
// field works only when their zones agree: 10:00 at UTC+2 comes before 09:00 at UTC.
struct TimeValue {
  struct TimeZone timeZone;
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int milliSecond;
};
// No condition is a pointer, so the whole filter is sent every time. Give every field a definite
// value, including those the query does not depend on, or the request carries leftovers.
struct QueryEventFilter {
  int filterMaskBit;
  struct TimeValue startTime;
  struct TimeValue endTime;
  int sourceType;
  struct EntityId sourceEntityId;
  int eventID;
  int queryAmount;
  int queryStartIndex;
};
struct EventInfo {
  struct TimeValue occurTime;
  struct EntityId sourceEntityId;
  int eventId;
  std::string auxiliaryCode;
  std::string description;
  std::string sourceName;
};
struct EventInfoList {
  std::vector<struct EventInfo> item;
};
struct rp__queryEventResponse {
  int recordStartIndex;
  struct EventInfoList eventInfoList;
};
struct rp__setPanoramaListResponse {
};
// soapcpp2 builds a request record from an operation's parameters. Request records spelled out by
// hand, like this one, belong to calls that have no prototype at the end of the file and so get no
// call stub.
struct rp__getAOIList {
};
struct rp__getCarouselList {
};
struct rp__setAOIList {
  AOIUnit *aoiUnit;
};
struct rp__setCarouselList {
  CarouselUnit *carouselUnit;
};
struct rp__setAOIListResponse {
};
struct rp__setCarouselListResponse {
};
struct rp__getUserList {
};
struct rp__getDeviceTreeList {
  int type;
};
struct DeviceTreeList {
  std::vector<Group *> item;
};
struct rp__getDeviceTreeListResponse {
  struct DeviceTreeList deviceTreeList;
};
struct rp__getPanoramaListResponse {
  PanoramaUnit *panoramaUnit;
};
struct AOISourceList {
  std::vector<AOISource *> item;
};
struct CarouselSourceList {
  std::vector<CarouselSource *> item;
};
struct PanoramaSourceList {
  std::vector<PanoramaSource *> item;
};
struct rp__getViewTreeResponse {
  ViewFolder *viewFolder;
};
struct rp__setViewTreeResponse {
};
struct rp__getLayoutListResponse {
  ViewFolder *viewFolder;
};
struct rp__getUserListResponse {
  UserUnit *userUnit;
};
struct rp__getAOIListResponse {
  AOIUnit *aoiUnit;
};
struct rp__getCarouselListResponse {
  CarouselUnit *carouselUnit;
};
struct rp__setLayoutList {
  ViewFolder *viewFolder;
};
struct rp__setLayoutListResponse {
};
struct rp__getViewProfileTree {
  int type;
};
struct rp__getViewProfileTreeResponse {
  ViewProfileFolder *viewProfileFolder;
};
struct rp__setViewProfileTree {
  int type;
  ViewProfileFolder *viewProfileFolder;
};
struct rp__setViewProfileTreeResponse {
};
// Ties a monitor to a view by viewId, the same kind of id that View carries. The view itself is
// not included and has to be looked up in a view tree.
struct MatrixItem {
  ULONG64 matrixId;
  unsigned int monitorIndex;
  ULONG64 viewId;
};
// Stores its sources by value, unlike the lists of polymorphic classes: each element is exactly a
// TransformedStreamSrc, and copying the list copies the matrices too.
struct TransformedStreamSrcList {
  std::vector<TransformedStreamSrc> item;
};
struct CarouselStreamSrcList {
  std::vector<CarouselStreamSrc> item;
};
struct EntityIdHelper {
};
class Panorama : public Entity {
 public:
  double eyeRotateH;
  double eyeRotateV;
  struct PanoramaSourceList panoramaSourceList;
};
class PanoramaSource {
 public:
  // The source is a nested element here, while TransformedStreamSrc inherits the same members and
  // writes them directly. The two layouts are not interchangeable, although both carry the same
  // pair of matrices.
  StreamSrc realSource;
  float transMatrix[16];
  float homoMatrix[9];
  // Whatever this flag holds, the matrices above and the rotation, scale and translation values
  // below are all required elements, so all of them must be filled in.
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
class Carousel : public Entity {
 public:
  int displayTime;
  struct CarouselSourceList carouselSourceList;
};
class CarouselSource {
 public:
  StreamSrc realSource;
  int displayTime;
};
class AOI : public Entity {
 public:
  struct AOISourceList aoiSourceList;
};
class AOISource {
 public:
  StreamSrc realSource;
};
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
class SensorIndicator : public Indicator {
 public:
  struct EntityId associateSensorId;
  int profileId;
  bool showFOV;
  int fovRange;
  int fovStartAngle;
  int fovSweepAngle;
};
class ServerIndicator : public Indicator {
 public:
  struct EntityId associateServerId;
};
class IOIndicator : public Indicator {
 public:
  struct EntityId associateIOId;
};
class POSIndicator : public Indicator {
 public:
  struct EntityId associatePOSId;
};
class EMapIndicator : public Indicator {
 public:
  int imageId;
  int subIconScaleMode;
  int subIconScale;
  // An item may itself be an EMapIndicator with a list of its own, which is how maps nest. The top
  // level, EMapTreeList, accepts only EMapIndicator objects.
  struct SubIndicatorList subIndicatorList;
};
class EMapTreeList {
 public:
  std::vector<EMapIndicator *> item;
};
class ActionAdditionalParameter {
 public:
};
class ShowMessageOnGridAdditionalParameter : public ActionAdditionalParameter {
 public:
  std::string message;
};
struct rp__getPtzPresetResponse {
  struct PhysicalPresetVector physicalPresets;
  struct DigitalPresetVector digitalPresets;
};
struct rp__ptzControlResponse {
  // Separate from the stub's return code: a call can complete with SOAP_OK and still bring back
  // false. A caller has to look at the return code first and then at this value.
  bool result;
};
struct rp__digitalOutputControlResponse {
  bool result;
};
struct rp__lockPtzMotor {
  unsigned int ptzMotorId;
};
struct rp__lockPtzMotorResponse {
  bool result;
};
struct rp__unlockPtzMotor {
  unsigned int ptzMotorId;
};
struct rp__unlockPtzMotorResponse {
  bool result;
};
struct rp__startRecordingResponse {
  bool result;
};
struct rp__stopRecordingResponse {
  bool result;
};
struct rp__getRecordingDatesResponse {
  std::string recordingDates;
};
struct rp__queryBackupDataSizeResponse {
  ULONG64 size;
};
struct systemLogItem {
  int type;
  LONG64 time;
};
struct systemLogVector {
  std::vector<struct systemLogItem> item;
};
struct eventLogItem {
  int type;
  LONG64 time;
};
struct eventLogVector {
  std::vector<struct eventLogItem> item;
};
// The id is signed here but unsigned in the log requests, so convert it before matching an entry
// to the sensor asked for.
struct log {
  int sensorId;
  struct recordingLogVector recordingLog;
  struct systemLogVector systemLog;
  struct eventLogVector eventLog;
};
struct rp__getLogResponse {
  // Keep the struct keyword: the C library has a function named log and the member has the same
  // name, so the bare word would not reliably mean the record.
  std::vector<struct log> log;
};
struct rp__getMultiSourceLogResponse {
  std::vector<struct log> log;
};
struct rp__getLogBitmap {
  unsigned int *sensorId;
  LONG64 startTime;
  LONG64 endTime;
  bool includeRecordingLog;
  bool includeSystemLog;
  bool includeEventLog;
  bool includeMotionLog;
  int oneBitInterval;
};
// The four strings match the four include flags of the request. None is a pointer, so a kind that
// was not requested cannot be recognized by a null check.
struct logBitmap {
  int sensorId;
  std::string recordingLog;
  std::string systemLog;
  std::string eventLog;
  std::string motionLog;
};
struct rp__getLogBitmapResponse {
  std::vector<struct logBitmap> logBitmap;
};
struct rp__getMultiSourceRecordedTimeRange {
  // The element repeats without a wrapper: for ids 3 and 7 the request holds two
  // sourceDeviceIdList elements, one with each number. An empty vector writes none.
  std::vector<unsigned int> sourceDeviceIdList;
};
struct TimeRange {
  unsigned int sourceDeviceId;
  LONG64 oldestRecordedTime;
  LONG64 latestRecordedTime;
};
struct rp__getMultiSourceRecordedTimeRangeResponse {
  std::vector<struct TimeRange> timeRange;
};
struct date {
  int year;
  int month;
  int day;
};
// Opens the playback sequence: the answer's sessionId goes into each frame and block request and
// finally into rp__disconnect.
struct rp__connect {
  unsigned int sensorId;
};
struct rp__connectResponse {
  unsigned int sessionId;
};
struct rp__disconnect {
  unsigned int sessionId;
};
struct rp__disconnectResponse {
  bool result;
};
struct rp__gotoFrame {
  unsigned int sessionId;
  int *fileSeqNo;
  LONG64 time;
  bool *instant;
};
struct attachmentInfo {
  ULONG64 contentLength;
  LONG64 time;
  bool isKeyFrame;
  bool isFlipped;
};
struct attachments {
  // An ordinary element that nothing ties to the vector's length, so loop over attachmentInfo
  // itself and not up to count. The entries describe the data; its bytes are not in this record.
  int count;
  std::vector<struct attachmentInfo> attachmentInfo;
};
struct rp__gotoFrameResponse {
  struct attachments attachments;
};
// Names a session but no time, so the position is kept on the other side and depends on the calls
// made before. The flag is skipBPFrame here but excludeBPFrame in the block requests, and the
// names are not interchangeable.
struct rp__nextFrame {
  unsigned int sessionId;
  bool *skipBPFrame;
  bool *excludeAudio;
  bool *excludeVideo;
};
struct rp__nextFrameResponse {
  struct attachments attachments;
};
struct rp__gotoBlock {
  unsigned int sessionId;
  int *fileSeqNo;
  LONG64 time;
  bool *excludeAudio;
  bool *excludeVideo;
  bool *excludeBPFrame;
  bool *instant;
};
struct rp__gotoBlockResponse {
  struct attachments attachments;
};
struct rp__nextBlock {
  unsigned int sessionId;
  bool *excludeAudio;
  bool *excludeVideo;
  bool *excludeBPFrame;
};
struct rp__nextBlockResponse {
  struct attachments attachments;
};
struct rp__previousBlock {
  unsigned int sessionId;
  bool *excludeAudio;
  bool *excludeVideo;
  bool *excludeBPFrame;
};
struct rp__previousBlockResponse {
  struct attachments attachments;
};
struct rp__syncVersionResponse {
  // Null when the answer names no version, so test it before comparing it with the versions
  // offered.
  std::string *versionChosen;
};
struct rp__getPresentArchiverBasicStatusResponse {
  std::string name;
  // gSOAP treats unsigned char as a small number, not a character: the text 2 becomes the value 2,
  // and the range is 0 to 255.
  unsigned char bitrateUnit;
  unsigned int validBitMask;
  unsigned char recordingMode;
  unsigned int ulBitrate1;
  unsigned int dlBitrate1;
  unsigned int ulBitrate2;
  unsigned int dlBitrate2;
  float cpuTemperature;
  float systemTemperature;
  unsigned short cpuFanSpeed;
  unsigned short systemFanSpeed;
  float cpuLoading;
  struct VolumeCapacityList volumeCapacityList;
};
struct errorData {
  int errorCode;
  std::string errorInfo;
};
struct rp__serverDiscovery {
  int serverType;
  std::string auxiliaryCode;
};
struct rp__serverDiscoveryResponse {
  struct ServerDiscoveryInfo *data;
};
// Used both to report a server and to request new settings in rp__modifyServerIP. All members are
// required, so a change of address has to send the whole record, best started from the one that
// was discovered.
struct ServerDiscoveryInfo {
  int serverType;
  std::string auxiliaryCode;
  bool dhcp;
  std::string ipAddress;
  std::string macAddress;
  int port;
  std::string netMask;
  std::string primaryDNS;
  std::string secondaryDNS;
  std::string gateway;
  unsigned int serverId;
  std::string serverName;
};
struct rp__modifyServerIP {
  int clientId;
  struct ServerDiscoveryInfo *data;
};
struct rp__modifyServerIPResponse {
  int clientId;
  int result;
  struct ServerDiscoveryInfo *data;
};
struct rp__userAuthorize {
  int serverId;
  int clientId;
};
struct rp__userAuthorizeResponse {
  int clientId;
  int result;
};
struct rp__pollClient {
};
struct rp__pollClientResponse {
};
struct rp__getSupportedEventIdList {
};
// Same shape as EventIdList but a different type, since case counts in C++. A value of one cannot
// be assigned to the other; copy the inner vector instead.
struct eventIdList {
  std::vector<int> eventId;
};
struct rp__getSupportedEventIdListResponse {
  struct eventIdList eventIdList;
};
// The schema's test pair, declared without a namespace prefix; no operation
// sends or reads it.
struct TestFunc {
  int iInput;
};
struct TestFuncResponse {
  int *iRet;
};

// These prototypes are input for soapcpp2, which makes a soap_call_ function from each. That
// function returns SOAP_OK or an error code; use the response only after SOAP_OK. Parameter names
// become element names, so renaming one changes the request.
int rp__AddressConfirm(struct rp__AddressConfirmResponse &response);
int rp__getUserPrivilege(int type, struct rp__getUserPrivilegeResponse &response);
int rp__digitalOutputControl(unsigned int deviceId, bool turnOn, struct rp__digitalOutputControlResponse &response);
int rp__startRecording(unsigned int sensorId, struct rp__startRecordingResponse &response);
int rp__stopRecording(unsigned int sensorId, struct rp__stopRecordingResponse &response);
int rp__getPtzPreset(unsigned int ptzMotorId, struct rp__getPtzPresetResponse &response);
int rp__getPtzPatrol(unsigned int ptzMotorId, struct rp__getPtzPatrolResponse &response);
// The list is passed by value and is therefore sent even when empty. Compare
// rp__getEventActionPairSetting, where a null actionIdList leaves the element out.
int rp__setPtzPatrol(unsigned int ptzMotorId, struct PatrolList patrolList, struct rp__setPtzPatrolResponse &response);
int rp__getPtzPatrolStatus(unsigned int ptzMotorId, struct rp__getPtzPatrolStatusResponse &response);
int rp__getPtzPatrolParameterLimit(unsigned int ptzMotorId, struct rp__getPtzPatrolParameterLimitResponse &response);
int rp__getPresentArchiverBasicStatus(struct rp__getPresentArchiverBasicStatusResponse &response);
int rp__queryBackupDataSize(unsigned int sensorId, LONG64 startTime, LONG64 endTime, struct rp__queryBackupDataSizeResponse &response);
int rp__syncVersion(std::vector<std::string> versionSupported, struct rp__syncVersionResponse &response);
// The pointer keeps the command's subclass; passing the base by value would strip it down to an
// empty PTZCommand.
int rp__ptzControl(unsigned int ptzMotorId, PTZCommand *ptzCommand, struct rp__ptzControlResponse &response);
int rp__getRecordingDates(std::vector<unsigned int> sensorIdList, LONG64 startDate, LONG64 endDate, int areaCode, int dst, struct rp__getRecordingDatesResponse &response);
// Takes one optional sensor, and a null sensorId leaves the element out. rp__getMultiSourceLog
// takes any number of ids under another element name and answers with the same log records.
int rp__getLog(unsigned int *sensorId, LONG64 startTime, LONG64 endTime, bool includeRecordingLog, bool includeSystemLog, bool includeEventLog, struct rp__getLogResponse &response);
int rp__getMultiSourceLog(std::vector<unsigned int> sourceDeviceIdList, LONG64 startTime, LONG64 endTime, bool includeRecordingLog, bool includeSystemLog, bool includeEventLog, struct rp__getMultiSourceLogResponse &response);
int rp__getEMapTreeList(struct rp__getEMapTreeListResponse &response);
// Takes the same type that rp__getEMapTreeList returns, so a tree can be read, edited and sent
// back. Its nodes belong to the context that read them, which must not be cleaned up before this
// call is done.
int rp__setEMapTreeList(EMapTreeList *eMapTreeList, struct rp__setEMapTreeListResponse &response);
int rp__getEMapImageIDList(struct rp__getEMapImageIDListResponse &response);
int rp__getEMapIconImageIDList(struct rp__getEMapIconImageIDListResponse &response);
int rp__getEMapImage(int id, struct rp__getEMapImageResponse &response);
int rp__setEMapImage(int id, struct rp__setEMapImageResponse &response);
int rp__getEMapIconImage(int id, struct rp__getEMapIconImageResponse &response);
int rp__setEMapIconImage(int iconType, int id, struct rp__setEMapIconImageResponse &response);
int rp__getAllSupportedEventList(struct rp__getAllSupportedEventListResponse &response);
int rp__getEventActionPairSetting(struct ActionIdList *actionIdList, struct rp__getEventActionPairSettingResponse &response);
int rp__getUserDisplayEventList(struct rp__getUserDisplayEventListResponse &response);
int rp__setUserDisplayEventList(struct EventIdList *eventIdList, struct rp__setUserDisplayEventListResponse &response);
int rp__queryEvent(struct QueryEventFilter *queryEventFilter, struct rp__queryEventResponse &response);
int rp__getLayoutList(struct rp__getLayoutListResponse &response);
int rp__getViewTree(int type, struct rp__getViewTreeResponse &response);
// Sends the tree from its root folder, in the type rp__getViewTree returns. Pass the type value
// the tree was fetched with, since the folder does not record it.
int rp__setViewTree(int type, ViewFolder *viewFolder, struct rp__setViewTreeResponse &response);
int rp__getPanoramaList(struct rp__getPanoramaListResponse &response);
int rp__setPanoramaList(PanoramaUnit *panoramaUnit, struct rp__setPanoramaListResponse &response);
int rp__getBoreaDeviceTreeList(int type, std::string boreaId, struct rp__getDeviceTreeListResponse &response);
