// One e-map of a site's e-map tree: the map's own record and the indicators
// placed on it (devices, cameras, I/O points, metadata nodes and links to
// sub-maps, each link carrying its sub-tree). Edited by indicator number.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// Indicator kinds; the names are the management schema's class names.
enum EEMapIndicatorKind : int32_t {
  kEMapServerIndicator = 0,
  kEMapVideoDeviceIndicator = 1,
  kEMapCameraIndicator = 2,
  kEMapIODeviceIndicator = 3,
  kEMapIOIndicator = 4,
  kEMapMetadataSourceIndicator = 5,
  kEMapMetadataNodeIndicator = 6,
  kEMapIndicator = 7,  // an e-map, or a link to a sub-map inside a list
};

// The class name of an indicator kind, or null for a kind outside the table.
const char* EMapIndicatorKindName(int32_t kind);

struct SEMapIndicatorInfo {
  int32_t kind = 0;
  uint64_t id = 0;   // for a sub-map link: the id of the linked e-map
  std::string name;  // UTF-8
  std::string info;  // UTF-8
  int32_t scaledWidth = 0;
  int32_t scaledHeight = 0;
  int32_t relativePosX = 0;
  int32_t relativePosY = 0;
  int32_t rotateAngle = 0;
  bool flip = false;
  int32_t iconImageId = 0;
  uint64_t associateServerId = 0;
  uint64_t associateDeviceId = 0;
  int32_t profileId = 0;
  bool showFOV = false;
  int32_t fovRange = 0;
  int32_t fovStartAngle = 0;
  int32_t fovSweepAngle = 0;
  int32_t imageId = 0;
  int32_t subIconScaleMode = 0;
  int32_t subIconScale = 0;
  std::vector<SEMapIndicatorInfo> subIndicatorList;
};

// The defaults of a new e-map: no image, a 60 x 60 icon at (30, 30).
void InitEMapDefaults(SEMapIndicatorInfo* record);

class IEMapDataWrapper {
 public:
  virtual void SetName(const QString& name) = 0;
  virtual void SetImageId(int32_t imageId) = 0;
  virtual void SetImageFile(const QString& file) = 0;
  virtual void SetInfo(const QString& info) = 0;
  virtual bool SetIndicatorIconImageId(int32_t number, int32_t iconImageId) = 0;
  virtual bool SetIndicatorPosition(int32_t number, int32_t x, int32_t y) = 0;
  virtual bool SetIndicatorScaledWidth(int32_t number, int32_t width) = 0;
  virtual bool SetIndicatorScaledHeight(int32_t number, int32_t height) = 0;
  virtual bool SetIndicatorRotateAngle(int32_t number, double angle) = 0;
  virtual bool SetIndicatorAssociateId(int32_t number, uint64_t first, uint64_t second) = 0;
  virtual QString GetName() const = 0;
  virtual uint64_t GetId() const = 0;
  virtual int32_t GetImageId() const = 0;
  virtual QString GetImageFile() const = 0;
  virtual QString GetInfo() const = 0;
  virtual int32_t GetIndicatorCount() const = 0;
  virtual bool GetIndicatorKind(int32_t number, int32_t* kind) const = 0;
  virtual int32_t FindIndicator(uint64_t first, uint64_t second) const = 0;
  virtual bool GetIndicatorIconImageId(int32_t number, int32_t* iconImageId) const = 0;
  virtual bool GetIndicatorPosition(int32_t number, int32_t* x, int32_t* y) const = 0;
  virtual bool GetIndicatorScaledWidth(int32_t number, int32_t* width) const = 0;
  virtual bool GetIndicatorScaledHeight(int32_t number, int32_t* height) const = 0;
  virtual bool GetIndicatorRotateAngle(int32_t number, double* angle) const = 0;
  virtual bool GetIndicatorAssociateId(int32_t number, uint64_t* first, uint64_t* second) const = 0;
  // The wrapper keeps owning the record.
  virtual SEMapIndicatorInfo* GetRecord() = 0;
  // Valid until the indicator list changes.
  virtual SEMapIndicatorInfo* FindSubMapRecord(uint64_t id) = 0;
  virtual int32_t AddIndicator(int32_t kind) = 0;
  virtual void InsertSubMap(IEMapDataWrapper* map, IEMapDataWrapper* after) = 0;
  virtual void RemoveSubMap(IEMapDataWrapper* map) = 0;
  virtual bool RemoveSubMapById(uint64_t id) = 0;
  virtual void RemoveNonMapIndicators() = 0;
  virtual ~IEMapDataWrapper() = default;
};

class CEMapWrapper : public IEMapDataWrapper {
 public:
  // Copies the record with its whole sub-tree.
  explicit CEMapWrapper(const SEMapIndicatorInfo& record = SEMapIndicatorInfo());

  void SetName(const QString& name) override;
  void SetImageId(int32_t imageId) override;
  void SetImageFile(const QString& file) override;
  void SetInfo(const QString& info) override;
  bool SetIndicatorIconImageId(int32_t number, int32_t iconImageId) override;
  bool SetIndicatorPosition(int32_t number, int32_t x, int32_t y) override;
  bool SetIndicatorScaledWidth(int32_t number, int32_t width) override;
  bool SetIndicatorScaledHeight(int32_t number, int32_t height) override;
  bool SetIndicatorRotateAngle(int32_t number, double angle) override;
  bool SetIndicatorAssociateId(int32_t number, uint64_t first, uint64_t second) override;
  QString GetName() const override;
  uint64_t GetId() const override;
  int32_t GetImageId() const override;
  QString GetImageFile() const override;
  QString GetInfo() const override;
  int32_t GetIndicatorCount() const override;
  bool GetIndicatorKind(int32_t number, int32_t* kind) const override;
  int32_t FindIndicator(uint64_t first, uint64_t second) const override;
  bool GetIndicatorIconImageId(int32_t number, int32_t* iconImageId) const override;
  bool GetIndicatorPosition(int32_t number, int32_t* x, int32_t* y) const override;
  bool GetIndicatorScaledWidth(int32_t number, int32_t* width) const override;
  bool GetIndicatorScaledHeight(int32_t number, int32_t* height) const override;
  bool GetIndicatorRotateAngle(int32_t number, double* angle) const override;
  bool GetIndicatorAssociateId(int32_t number, uint64_t* first, uint64_t* second) const override;
  SEMapIndicatorInfo* GetRecord() override;
  SEMapIndicatorInfo* FindSubMapRecord(uint64_t id) override;
  int32_t AddIndicator(int32_t kind) override;
  void InsertSubMap(IEMapDataWrapper* map, IEMapDataWrapper* after) override;
  void RemoveSubMap(IEMapDataWrapper* map) override;
  bool RemoveSubMapById(uint64_t id) override;
  void RemoveNonMapIndicators() override;

 private:
  SEMapIndicatorInfo* Indicator(int32_t number);
  const SEMapIndicatorInfo* Indicator(int32_t number) const;

  SEMapIndicatorInfo record_;
  QString imageFile_;
};

// Wrappers travel in Qt variants and queued calls. Streaming one writes only
// whether the pointer is set; reading one reads nothing (a pointer is
// meaningless in another process).
QDataStream& operator<<(QDataStream& out, CEMapWrapper* const& map);
QDataStream& operator>>(QDataStream& in, CEMapWrapper*& map);

Q_DECLARE_METATYPE(CEMapWrapper*)
Q_DECLARE_METATYPE(QList<CEMapWrapper*>)
Q_DECLARE_METATYPE(IEMapDataWrapper*)
