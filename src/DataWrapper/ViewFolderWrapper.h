// A management server's per-user tree of view folders: each folder holds
// sub-folders, views (layouts with their cells) and view carousels (views
// shown in turn, each for a dwell time). A folder owns its whole subtree.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class ILayoutWrapper;
class CLayoutWrapper;

// The dwell time of each view of a new carousel.
constexpr int32_t kDefaultCarouselDisplayDuration = 10;

// Carousels are deleted as CViewCarouselInfo, never through this interface.
class IViewCarouselInfo {
 public:
  virtual void CopyFrom(const IViewCarouselInfo* other) = 0;
  virtual void SetIndex(int32_t index) = 0;
  virtual void SetName(const QString& name) = 0;
  virtual void SetDisplayDuration(int32_t seconds) = 0;
  virtual void SetId(uint64_t id) = 0;
  virtual void SetViewIdList(const QList<quint64>& ids) = 0;
  virtual int32_t GetIndex() const = 0;
  virtual QString GetName() const = 0;
  virtual int32_t GetDisplayDuration() const = 0;
  virtual uint64_t GetId() const = 0;
  // Replaces the contents of `ids`.
  virtual void GetViewIdList(QList<quint64>& ids) const = 0;
  // Duplicates are kept.
  virtual void AddViewId(uint64_t id) = 0;

 protected:
  ~IViewCarouselInfo() = default;
};

class CViewCarouselInfo : public IViewCarouselInfo {
 public:
  // Index 0, no name or views, the default dwell time and a fresh id.
  CViewCarouselInfo();
  CViewCarouselInfo(const CViewCarouselInfo&) = default;
  CViewCarouselInfo& operator=(const CViewCarouselInfo&) = default;
  virtual ~CViewCarouselInfo() = default;

  void CopyFrom(const IViewCarouselInfo* other) override;
  void SetIndex(int32_t index) override { index_ = index; }
  void SetName(const QString& name) override { name_ = name; }
  void SetDisplayDuration(int32_t seconds) override { displayDuration_ = seconds; }
  void SetId(uint64_t id) override { viewCarouselId_ = id; }
  void SetViewIdList(const QList<quint64>& ids) override { referenceViewIDList_ = ids; }
  int32_t GetIndex() const override { return index_; }
  QString GetName() const override { return name_; }
  int32_t GetDisplayDuration() const override { return displayDuration_; }
  uint64_t GetId() const override { return viewCarouselId_; }
  void GetViewIdList(QList<quint64>& ids) const override { ids = referenceViewIDList_; }
  void AddViewId(uint64_t id) override { referenceViewIDList_.append(id); }

 private:
  int32_t index_ = 0;
  QString name_;
  int32_t displayDuration_ = kDefaultCarouselDisplayDuration;
  uint64_t viewCarouselId_ = 0;
  QList<quint64> referenceViewIDList_;
};

class IViewFolderWrapper {
 public:
  virtual int32_t GetIndex() const = 0;
  virtual QString GetName() const = 0;
  virtual bool IsExpanded() const = 0;
  virtual int32_t GetFolderCount() const = 0;
  virtual int32_t GetViewCount() const = 0;
  virtual int32_t GetCarouselCount() const = 0;
  // The folder's own objects (it keeps owning them), or null for a number
  // outside the list.
  virtual IViewFolderWrapper* GetFolder(int32_t number) const = 0;
  virtual ILayoutWrapper* GetView(int32_t number) const = 0;
  virtual IViewCarouselInfo* GetCarousel(int32_t number) const = 0;
  virtual void SetIndex(int32_t index) = 0;
  virtual void SetName(const QString& name) = 0;
  virtual void SetExpanded(bool expanded) = 0;
  // Each takes ownership of an object of this family's own classes
  // (CViewFolderWrapper, CLayoutWrapper, CViewCarouselInfo) and answers
  // true; null or another implementation is not added (false), and the
  // caller keeps it.
  virtual bool AddFolder(IViewFolderWrapper* folder) = 0;
  virtual bool AddView(ILayoutWrapper* view) = 0;
  virtual bool AddCarousel(IViewCarouselInfo* carousel) = 0;
  // Deletes the whole subtree.
  virtual ~IViewFolderWrapper() = default;
};

class CViewFolderWrapper : public IViewFolderWrapper {
 public:
  CViewFolderWrapper() = default;
  // A deep copy: sub-folders, views (ids kept) and carousels of its own.
  CViewFolderWrapper(const CViewFolderWrapper& other);
  CViewFolderWrapper& operator=(const CViewFolderWrapper&) = delete;
  ~CViewFolderWrapper() override;

  int32_t GetIndex() const override { return index_; }
  QString GetName() const override { return QString::fromStdString(name_); }
  bool IsExpanded() const override { return expanded_; }
  int32_t GetFolderCount() const override { return static_cast<int32_t>(viewFolderList_.size()); }
  int32_t GetViewCount() const override { return static_cast<int32_t>(viewList_.size()); }
  int32_t GetCarouselCount() const override { return static_cast<int32_t>(viewCarouselList_.size()); }
  IViewFolderWrapper* GetFolder(int32_t number) const override;
  ILayoutWrapper* GetView(int32_t number) const override;
  IViewCarouselInfo* GetCarousel(int32_t number) const override;
  void SetIndex(int32_t index) override { index_ = index; }
  void SetName(const QString& name) override { name_ = name.toStdString(); }
  void SetExpanded(bool expanded) override { expanded_ = expanded; }
  bool AddFolder(IViewFolderWrapper* folder) override;
  bool AddView(ILayoutWrapper* view) override;
  bool AddCarousel(IViewCarouselInfo* carousel) override;

 private:
  int32_t index_ = 0;
  std::string name_;  // UTF-8
  bool expanded_ = false;
  std::vector<CViewFolderWrapper*> viewFolderList_;
  std::vector<CLayoutWrapper*> viewList_;
  std::vector<CViewCarouselInfo*> viewCarouselList_;
};
