// View items with their stream sources and digital PTZ, the view tree, the
// view-profile tree and the layouts.

class PTZ {
 public:
  double p;
  double t;
  double z;
};

// Embedded sources (`src`, `realSource`) are always this class; the derived
// classes occur only as entries of their own by-value lists.
class StreamSrc {
 public:
  struct DeviceIDItem id;
  int profileId;
  bool isAutoOutputProfile;
};
// Copying one of these into a plain StreamSrc member cuts off the matrices, because that member
// has room for the base part only.
class TransformedStreamSrc : public StreamSrc {
 public:
  // Items of a float array can carry their position as an encoding attribute.
  // SettingCacheText::readPlain therefore switches SOAP encoding on before it parses stored text.
  float transMatrix[16];
  float homoMatrix[9];
};
class CarouselStreamSrc : public StreamSrc {
 public:
  int displayDuration;
};
struct TransformedStreamSrcList {
  std::vector<TransformedStreamSrc> item;
};
struct CarouselStreamSrcList {
  std::vector<CarouselStreamSrc> item;
};

// Common grid placement and popup flags of six derived kinds. ManagementTypeIds lists this class
// and each derived kind under a number of its own, so code can tell which kind a ViewItem pointer
// really refers to.
class ViewItem {
 public:
  int row;
  int col;
  int rowSpan;
  int colSpan;
  int orderNumber;
  bool isNotVisible;
  bool isVideoPopupable;
  bool isVideoPopuping;
  bool isVideoPopupToSingle;
};
class SingleStreamViewItem : public ViewItem {
 public:
  PTZ digitalPTZ;
  StreamSrc src;
  bool fixedRatio;
  unsigned int viewType;
  unsigned int cameraPosition;
  // Starts at 1, not 0, so an item that never sets it still carries 1.
  unsigned int currentQuadCellIndex = 1;
  float positionPanView[4];
  float positionTiltView[4];
  float positionZoomView[4];
};
// Also a SingleStreamViewItem, with a source and digital PTZ of its own, but with a separate type
// number. A test for the number of SingleStreamViewItem alone misses these items.
class MetadataNodeViewItem : public SingleStreamViewItem {
 public:
  struct DeviceIDItem nodeId;
};
class CarouselViewItem : public ViewItem {
 public:
  PTZ digitalPTZ;
  int displayDuration;
  ULONG64 carouselId;
  bool fixedRatio;
};
class PanoViewItem : public ViewItem {
 public:
  PTZ digitalPTZ;
  double dEyeRotateH;
  double dEyeRotateV;
  ULONG64 panoramaId;
};
class EMapViewItem : public ViewItem {
 public:
  double zoomRatio;
  double centerX;
  double centerY;
  ULONG64 eMapIndicatorId;
};
class IOViewItem : public ViewItem {
 public:
  struct DeviceIDItem ioDeviceId;
};
struct ViewItemList {
  // Pointers keep the derived part of each entry; a list of ViewItem values would cut every item
  // down to the base members.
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
class ViewCarousel {
 public:
  unsigned int index;
  ULONG64 viewCarouselId;
  std::string name;
  int displayDuration;
  // Holds ids only. The views themselves sit in the ViewList of some folder and have to be looked
  // up there.
  struct BITS64_IDList referenceViewIDList;
};
// Declared ahead because the two types need each other: the list stores pointers to folders, and a
// folder embeds the list by value.
class ViewFolder;
struct ViewFolderList {
  std::vector<ViewFolder *> item;
};
struct ViewList {
  std::vector<View *> item;
};
struct ViewCarouselList {
  std::vector<ViewCarousel *> item;
};
// A folder nests through `viewFolderList`, while views and carousels are kept in two lists beside
// it. A walk over the tree has to visit all three lists and recurse only into the first; a folder
// whose `viewFolderList` is empty ends the descent.
class ViewFolder {
 public:
  unsigned int index;
  std::string name;
  bool expanded;
  struct ViewFolderList viewFolderList;
  struct ViewList viewList;
  struct ViewCarouselList viewCarouselList;
};

// Ties one monitor of one matrix to a view, by ids only, so the entry does not keep the view
// itself.
struct MatrixItem {
  ULONG64 matrixId;
  unsigned int monitorIndex;
  ULONG64 viewId;
};
struct MatrixItemList {
  std::vector<struct MatrixItem *> item;
};
class ViewProfile {
 public:
  unsigned int index;
  ULONG64 viewProfileId;
  std::string name;
  bool selected;
  struct MatrixItemList matrixItemList;
};
class ViewProfileFolder;
struct ViewProfileFolderList {
  std::vector<ViewProfileFolder *> item;
};
struct ViewProfileList {
  std::vector<ViewProfile *> item;
};
// Nests in the same way as ViewFolder, but with one kind of leaf, the view profiles.
class ViewProfileFolder {
 public:
  unsigned int index;
  std::string name;
  bool expanded;
  struct ViewProfileFolderList viewProfileFolderList;
  struct ViewProfileList viewProfileList;
};

// Not a ViewItem, although its five members are the first five of one.
class ViewLayoutItem {
 public:
  int row;
  int col;
  int rowSpan;
  int colSpan;
  int orderNumber;
};
struct ViewLayoutItemList {
  // Stored by value, which loses nothing as long as no class derives from ViewLayoutItem.
  std::vector<ViewLayoutItem> item;
};
class ViewLayout {
 public:
  unsigned int id;
  std::string name;
  std::string info;
  unsigned int uiOrder;
  struct ViewLayoutItemList viewLayoutItemList;
};
class EditLayoutItem : public ViewLayout {
 public:
  unsigned char monitorRatio;
  unsigned char initialColumns;
  unsigned char initialRows;
};
struct ViewLayoutList {
  std::vector<ViewLayout *> item;
};
struct EditLayoutList {
  std::vector<EditLayoutItem *> item;
};
