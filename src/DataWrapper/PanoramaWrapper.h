// One panorama of a site: a view stitched from the streams of several
// cameras, each source with its placement and its two matrices, and an index
// from a source's device to its position.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// One source as a plain value. The member initialisers make a fresh record all zeros and false,
// and a copy carries both matrices because they are arrays inside the struct, not pointers.
struct SPanoramaSourceInfo {
  bool useParameter = false;
  int32_t rotateX = 0;
  int32_t rotateY = 0;
  int32_t rotateZ = 0;
  double scale = 0.0;
  double transX = 0.0;
  double transY = 0.0;
  double transZ = 0.0;
  double yDisplayRot = 0.0;
  // Together with sourceDeviceId this forms the key of the position index; a device id alone does
  // not identify a source.
  uint64_t sourceServerId = 0;
  uint64_t sourceDeviceId = 0;
  int32_t profileId = 0;
  bool isAutoOutputProfile = false;
  // The array lengths here decide how many floats the matrix getters write, so a change of size
  // also changes what callers must allocate.
  float transMatrix[16] = {};
  float homoMatrix[9] = {};
};

// Panoramas are deleted as CPanoramaWrapper, never through this interface.
class IPanoramaWrapper {
 public:
  virtual void SetId(uint64_t id) = 0;
  virtual void SetName(const QString& name) = 0;
  virtual void SetInfo(const QString& info) = 0;
  virtual void SetEnable(bool enable) = 0;
  virtual void SetUiOrder(int32_t uiOrder) = 0;
  virtual void SetEyeRotateH(double value) = 0;
  virtual void SetEyeRotateV(double value) = 0;
  // Null entries are passed over.
  virtual void SetSourceList(const QList<SPanoramaSourceInfo*>& sources) = 0;
  virtual uint64_t GetId() const = 0;
  virtual QString GetName() const = 0;
  virtual QString GetInfo() const = 0;
  virtual int32_t GetUiOrder() const = 0;
  virtual double GetEyeRotateH() const = 0;
  virtual double GetEyeRotateV() const = 0;
  // Counts the sources actually stored, without the null entries passed over; valid numbers run
  // from 0 to this count minus one.
  virtual int32_t GetSourceCount() const = 0;
  // The outputs stay untouched for a bad number (and null ones are not written).
  virtual void GetSourceDeviceId(int32_t number, uint64_t* serverId, uint64_t* deviceId) const = 0;
  // The caller supplies space for 16 floats here and for 9 in the homo variant; a null buffer is
  // ignored.
  virtual void GetSourceTransMatrix(int32_t number, float* matrix16) const = 0;
  virtual void GetSourceHomoMatrix(int32_t number, float* matrix9) const = 0;
  // This and the other numeric getters by source number answer zero for a bad number.
  virtual int32_t GetSourceRotateX(int32_t number) const = 0;
  virtual int32_t GetSourceRotateY(int32_t number) const = 0;
  virtual int32_t GetSourceRotateZ(int32_t number) const = 0;
  virtual double GetSourceScale(int32_t number) const = 0;
  virtual double GetSourceTransX(int32_t number) const = 0;
  virtual double GetSourceTransY(int32_t number) const = 0;
  virtual double GetSourceTransZ(int32_t number) const = 0;
  virtual double GetSourceYDisplayRot(int32_t number) const = 0;
  virtual int32_t GetSourceProfileId(int32_t number) const = 0;
  // Answers a position usable as `number` in the getters, or -1 when no source has this pair of
  // ids. The position holds only until the source list is set or cleared again.
  virtual int32_t FindSource(uint64_t serverId, uint64_t deviceId) const = 0;
  // Drops the sources and their index but leaves id, name, info and the other settings as they
  // are.
  virtual void ClearSources() = 0;
  virtual bool IsEnabled() const = 0;
  virtual bool GetSourceUseParameter(int32_t number) const = 0;
  virtual bool IsSourceAutoOutputProfile(int32_t number) const = 0;

 protected:
  // Protected and not virtual, so deleting through an interface pointer does not compile.
  ~IPanoramaWrapper() = default;
};

// Every member is a value, which is why the defaulted copy operations suffice. A copy's index
// stays right because it stores positions, not addresses, and the copied vector keeps the same
// order.
class CPanoramaWrapper : public IPanoramaWrapper {
 public:
  CPanoramaWrapper() = default;
  CPanoramaWrapper(const CPanoramaWrapper&) = default;
  CPanoramaWrapper& operator=(const CPanoramaWrapper&) = default;
  // Virtual here, unlike in the interface, so an object of a derived class may be deleted through
  // a CPanoramaWrapper pointer.
  virtual ~CPanoramaWrapper() = default;

  void SetId(uint64_t id) override { id_ = id; }
  // Text is converted to UTF-8 on the way in and back to QString on the way out, so each GetName
  // or GetInfo call builds a new string.
  void SetName(const QString& name) override { name_ = name.toStdString(); }
  void SetInfo(const QString& info) override { info_ = info.toStdString(); }
  void SetEnable(bool enable) override { enable_ = enable; }
  void SetUiOrder(int32_t uiOrder) override { uiOrder_ = uiOrder; }
  void SetEyeRotateH(double value) override { eyeRotateH_ = value; }
  void SetEyeRotateV(double value) override { eyeRotateV_ = value; }
  void SetSourceList(const QList<SPanoramaSourceInfo*>& sources) override;
  uint64_t GetId() const override { return id_; }
  QString GetName() const override { return QString::fromStdString(name_); }
  QString GetInfo() const override { return QString::fromStdString(info_); }
  int32_t GetUiOrder() const override { return uiOrder_; }
  double GetEyeRotateH() const override { return eyeRotateH_; }
  double GetEyeRotateV() const override { return eyeRotateV_; }
  int32_t GetSourceCount() const override { return static_cast<int32_t>(sources_.size()); }
  void GetSourceDeviceId(int32_t number, uint64_t* serverId, uint64_t* deviceId) const override;
  void GetSourceTransMatrix(int32_t number, float* matrix16) const override;
  void GetSourceHomoMatrix(int32_t number, float* matrix9) const override;
  int32_t GetSourceRotateX(int32_t number) const override;
  int32_t GetSourceRotateY(int32_t number) const override;
  int32_t GetSourceRotateZ(int32_t number) const override;
  double GetSourceScale(int32_t number) const override;
  double GetSourceTransX(int32_t number) const override;
  double GetSourceTransY(int32_t number) const override;
  double GetSourceTransZ(int32_t number) const override;
  double GetSourceYDisplayRot(int32_t number) const override;
  int32_t GetSourceProfileId(int32_t number) const override;
  int32_t FindSource(uint64_t serverId, uint64_t deviceId) const override;
  void ClearSources() override;
  bool IsEnabled() const override { return enable_; }
  bool GetSourceUseParameter(int32_t number) const override;
  bool IsSourceAutoOutputProfile(int32_t number) const override;

 private:
  // Null for a number outside the list. The pointer leads into sources_, so it must not be kept
  // across SetSourceList or ClearSources.
  const SPanoramaSourceInfo* Source(int32_t number) const;

  uint64_t id_ = 0;
  std::string name_;  // UTF-8
  // A new panorama counts as disabled until SetEnable(true).
  bool enable_ = false;
  std::string info_;  // UTF-8
  int32_t uiOrder_ = 0;
  double eyeRotateH_ = 0.0;
  double eyeRotateV_ = 0.0;
  // In the order of the list given to SetSourceList; this order defines the source numbers.
  std::vector<SPanoramaSourceInfo> sources_;
  // Maps (server id, device id) to a position in sources_. It can hold fewer entries than the
  // vector, since a repeated device has one key.
  QHash<QPair<quint64, quint64>, int32_t> sourceIndex_;
};
