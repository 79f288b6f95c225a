// One grid layout or view of the site model: a named, numbered list of
// cells, each placed at a row and column with spans and showing nothing, a
// camera stream, a carousel, a panorama, an e-map, an I/O device or a
// metadata node. The cell kinds mirror the management schema's view items,
// so that the management agents can turn views of either server generation
// into layouts and back. Cell numbers are positions in the cell list.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "src/DataWrapper/FishEyeParameter.h"

enum ELayoutCellKind : int32_t {
  kLayoutCellNone = -1,  // refused wherever a kind is given
  kLayoutCellPlain = 0,
  kLayoutCellSingleStream = 1,
  kLayoutCellCarousel = 2,
  kLayoutCellPanorama = 3,
  kLayoutCellEMap = 4,
  kLayoutCellIODevice = 5,
  kLayoutCellMetadataNode = 6,
};

// Layouts with at least this many visible cells are dense (level 2); with
// more than kMediumDensityAbove, medium (level 1); others sparse (0).
constexpr int32_t kHighDensityFrom = 16;
constexpr int32_t kMediumDensityAbove = 3;

struct SDigitalPTZ {
  double p = 0.0;
  double t = 0.0;
  double z = 0.0;
};

struct SStreamCellInfo {
  uint64_t sourceServerId = 0;
  uint64_t sourceDeviceId = 0;
  int32_t profileId = 0;
  bool isAutoOutputProfile = false;
  SDigitalPTZ digitalPTZ;
  FishEyeParameter fishEye;
  bool fixedRatio = false;
};

struct SCarouselCellInfo {
  SDigitalPTZ digitalPTZ;
  int32_t displayDuration = 0;
  uint64_t carouselId = 0;
  bool fixedRatio = false;
};

struct SEMapCellInfo {
  double zoomRatio = 0.0;
  double centerX = 0.0;
  double centerY = 0.0;
  uint64_t eMapIndicatorId = 0;
};

struct SPanoramaCellInfo {
  SDigitalPTZ digitalPTZ;
  double dEyeRotateH = 0.0;
  double dEyeRotateV = 0.0;
  uint64_t panoramaId = 0;
};

// Every cell carries every part; only the part of its kind means anything.
struct SLayoutCell {
  int32_t kind = kLayoutCellPlain;
  int32_t row = 0;
  int32_t col = 0;
  int32_t rowSpan = 0;
  int32_t colSpan = 0;
  int32_t orderNumber = 0;
  bool isNotVisible = true;  // exactly when row, col and both spans are 0
  bool isVideoPopupable = false;
  bool isVideoPopuping = false;
  uint64_t deviceId[2] = {0, 0};  // server id, device id: the I/O device or the metadata node
  SStreamCellInfo stream;         // kinds 1 and 6
  SCarouselCellInfo carousel;     // kind 2
  SEMapCellInfo eMap;             // kind 4
  SPanoramaCellInfo panorama;     // kind 3
};

// Per-cell operations check the cell number first and answer false (or -1
// from Type) for a number outside the cells, and false for a cell of another
// kind; a false answer changes nothing and leaves out-arguments untouched.
class ILayoutWrapper {
 public:
  virtual int32_t AddCell(int32_t kind, int32_t row, int32_t col, int32_t rowSpan, int32_t colSpan) = 0;
  virtual bool ChangeCellType(int32_t kind, int32_t number) = 0;
  virtual void ClearCells() = 0;
  virtual void SortCells() = 0;
  virtual void SortVisibleCells() = 0;
  virtual int32_t GetIndex() const = 0;
  virtual int32_t GetCellCount() const = 0;
  virtual int32_t GetVisibleCellCount() const = 0;
  virtual uint64_t GetId() const = 0;
  virtual QString GetName() const = 0;
  virtual int32_t Type(int32_t number) const = 0;
  virtual bool GetCellPosition(int32_t number, int32_t& row, int32_t& col, int32_t& rowSpan,
                               int32_t& colSpan) const = 0;
  virtual bool GetCellOrderNumber(int32_t number, int32_t& orderNumber) const = 0;
  virtual bool GetCellDigitalPTZ(int32_t number, SDigitalPTZ& ptz) const = 0;
  virtual bool GetCellPanoramaRotation(int32_t number, double& rotateH, double& rotateV) const = 0;
  virtual bool GetCellFishEyeParameter(int32_t number, FishEyeParameter& fishEye) const = 0;
  virtual bool GetCellSingleStream(int32_t number, int32_t stream, SStreamCellInfo& info) const = 0;
  virtual bool GetCellEMapIndicatorId(int32_t number, uint64_t& id) const = 0;
  virtual bool GetCellEMapZoom(int32_t number, double& zoomRatio, double& centerX, double& centerY) const = 0;
  virtual bool GetCellPanoramaId(int32_t number, uint64_t& id) const = 0;
  virtual bool GetCellIODeviceId(int32_t number, uint64_t& serverId, uint64_t& deviceId) const = 0;
  virtual bool GetCellVideoPopupable(int32_t number, bool& on) const = 0;
  virtual bool GetCellVideoPopuping(int32_t number, bool& on) const = 0;
  virtual bool GetCellMetadataNodeId(int32_t number, uint64_t& serverId, uint64_t& nodeId) const = 0;
  virtual bool SetIndex(int32_t index) = 0;
  virtual bool SetSelected(bool selected) = 0;
  virtual bool SetId(uint64_t id) = 0;
  virtual bool SetName(const QString& name) = 0;
  virtual bool SetCellPosition(int32_t number, int32_t row, int32_t col, int32_t rowSpan, int32_t colSpan) = 0;
  virtual bool SetCellOrderNumber(int32_t number, int32_t orderNumber) = 0;
  virtual bool SetCellDigitalPTZ(int32_t number, const SDigitalPTZ& ptz) = 0;
  virtual bool SetCellPanoramaRotation(int32_t number, double rotateH, double rotateV) = 0;
  virtual bool SetCellFishEyeParameter(int32_t number, const FishEyeParameter& fishEye) = 0;
  virtual bool SetCellStreamSource(int32_t number, int32_t stream, uint64_t serverId, uint64_t deviceId,
                                   int32_t profileId, bool isAutoOutputProfile) = 0;
  virtual bool SetCellEMapIndicatorId(int32_t number, uint64_t id) = 0;
  virtual bool SetCellEMapZoom(int32_t number, double centerX, double centerY, double zoomRatio) = 0;
  virtual bool SetCellPanoramaId(int32_t number, uint64_t id) = 0;
  virtual bool SetCellIODeviceId(int32_t number, uint64_t serverId, uint64_t deviceId) = 0;
  virtual bool SetCellFixedRatio(int32_t number, bool fixedRatio) = 0;
  virtual bool SetCellVideoPopupable(int32_t number, bool on) = 0;
  virtual bool SetCellVideoPopuping(int32_t number, bool on) = 0;
  virtual bool SetCellMetadataNodeId(int32_t number, uint64_t serverId, uint64_t nodeId) = 0;
  virtual bool IsSelected() const = 0;
  virtual bool GetCellFixedRatio(int32_t number, bool& fixedRatio) const = 0;
  virtual bool IsCellVisible(int32_t number, bool& visible) const = 0;
  virtual bool IsEqual(const ILayoutWrapper* other) const = 0;
  virtual int32_t GetDensityLevel() const = 0;
  virtual bool CopyCellFrom(int32_t number, const ILayoutWrapper* other) = 0;
  virtual ~ILayoutWrapper() = default;
};

class CLayoutWrapper : public ILayoutWrapper {
 public:
  // Index 0, not selected, no name or cells, and a fresh id.
  CLayoutWrapper();
  CLayoutWrapper(const CLayoutWrapper&) = default;
  CLayoutWrapper& operator=(const CLayoutWrapper&) = default;

  int32_t AddCell(int32_t kind, int32_t row, int32_t col, int32_t rowSpan, int32_t colSpan) override;
  bool ChangeCellType(int32_t kind, int32_t number) override;
  void ClearCells() override { cells_.clear(); }
  void SortCells() override;
  void SortVisibleCells() override;
  int32_t GetIndex() const override { return index_; }
  int32_t GetCellCount() const override { return static_cast<int32_t>(cells_.size()); }
  int32_t GetVisibleCellCount() const override;
  uint64_t GetId() const override { return id_; }
  QString GetName() const override { return QString::fromStdString(name_); }
  int32_t Type(int32_t number) const override;
  bool GetCellPosition(int32_t number, int32_t& row, int32_t& col, int32_t& rowSpan, int32_t& colSpan) const override;
  bool GetCellOrderNumber(int32_t number, int32_t& orderNumber) const override;
  bool GetCellDigitalPTZ(int32_t number, SDigitalPTZ& ptz) const override;
  bool GetCellPanoramaRotation(int32_t number, double& rotateH, double& rotateV) const override;
  bool GetCellFishEyeParameter(int32_t number, FishEyeParameter& fishEye) const override;
  bool GetCellSingleStream(int32_t number, int32_t stream, SStreamCellInfo& info) const override;
  bool GetCellEMapIndicatorId(int32_t number, uint64_t& id) const override;
  bool GetCellEMapZoom(int32_t number, double& zoomRatio, double& centerX, double& centerY) const override;
  bool GetCellPanoramaId(int32_t number, uint64_t& id) const override;
  bool GetCellIODeviceId(int32_t number, uint64_t& serverId, uint64_t& deviceId) const override;
  bool GetCellVideoPopupable(int32_t number, bool& on) const override;
  bool GetCellVideoPopuping(int32_t number, bool& on) const override;
  bool GetCellMetadataNodeId(int32_t number, uint64_t& serverId, uint64_t& nodeId) const override;
  bool SetIndex(int32_t index) override;
  bool SetSelected(bool selected) override;
  bool SetId(uint64_t id) override;
  bool SetName(const QString& name) override;
  bool SetCellPosition(int32_t number, int32_t row, int32_t col, int32_t rowSpan, int32_t colSpan) override;
  bool SetCellOrderNumber(int32_t number, int32_t orderNumber) override;
  bool SetCellDigitalPTZ(int32_t number, const SDigitalPTZ& ptz) override;
  bool SetCellPanoramaRotation(int32_t number, double rotateH, double rotateV) override;
  bool SetCellFishEyeParameter(int32_t number, const FishEyeParameter& fishEye) override;
  bool SetCellStreamSource(int32_t number, int32_t stream, uint64_t serverId, uint64_t deviceId, int32_t profileId,
                           bool isAutoOutputProfile) override;
  bool SetCellEMapIndicatorId(int32_t number, uint64_t id) override;
  bool SetCellEMapZoom(int32_t number, double centerX, double centerY, double zoomRatio) override;
  bool SetCellPanoramaId(int32_t number, uint64_t id) override;
  bool SetCellIODeviceId(int32_t number, uint64_t serverId, uint64_t deviceId) override;
  bool SetCellFixedRatio(int32_t number, bool fixedRatio) override;
  bool SetCellVideoPopupable(int32_t number, bool on) override;
  bool SetCellVideoPopuping(int32_t number, bool on) override;
  bool SetCellMetadataNodeId(int32_t number, uint64_t serverId, uint64_t nodeId) override;
  bool IsSelected() const override { return selected_; }
  bool GetCellFixedRatio(int32_t number, bool& fixedRatio) const override;
  bool IsCellVisible(int32_t number, bool& visible) const override;
  bool IsEqual(const ILayoutWrapper* other) const override;
  int32_t GetDensityLevel() const override;
  bool CopyCellFrom(int32_t number, const ILayoutWrapper* other) override;

  // The cell with that number, or null.
  const SLayoutCell* Cell(int32_t number) const;

 private:
  SLayoutCell* MutableCell(int32_t number);

  int32_t index_ = 0;
  uint64_t id_ = 0;
  std::string name_;  // UTF-8
  bool selected_ = false;
  std::vector<SLayoutCell> cells_;
};

// Two cells equal in every field (floating-point fields compared with ==).
bool SameLayoutCell(const SLayoutCell& a, const SLayoutCell& b);
