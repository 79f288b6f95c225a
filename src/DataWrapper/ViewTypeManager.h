// The view types of a site: fifteen built-in grid layouts numbered 0 to 14
// and the layouts the management server defines, numbered from 100. Also the
// factory of the site model's layouts, carousels and folders.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class ILayoutWrapper;
class IViewCarouselInfo;
class IViewFolderWrapper;

// Type numbers of the server-defined layouts start here.
constexpr int32_t kFirstServerViewType = 100;

struct SViewTypeInfo {
  ILayoutWrapper* layout = nullptr;  // owned by the manager while listed
  int32_t id = 0;
  QString key;
};

class IViewTypeManager {
 public:
  // Copies of the lists; the layouts stay the manager's.
  virtual std::vector<SViewTypeInfo> GetBuiltInLayoutList() const = 0;
  virtual std::vector<SViewTypeInfo> GetServerLayoutList() const = 0;
  // The layout of a type (the manager keeps it), or null.
  virtual ILayoutWrapper* GetLayout(int32_t typeId) const = 0;
  // New layouts the caller owns (free with DeleteLayout), or null.
  virtual ILayoutWrapper* CreateLayoutByType(int32_t typeId) const = 0;
  virtual ILayoutWrapper* CloneLayout(const ILayoutWrapper* layout) const = 0;  // fresh id
  virtual ILayoutWrapper* CopyLayout(const ILayoutWrapper* layout) const = 0;   // same id
  virtual void DeleteLayout(ILayoutWrapper* layout) const = 0;
  virtual IViewCarouselInfo* CreateViewCarousel() const = 0;
  virtual IViewCarouselInfo* CopyViewCarousel(const IViewCarouselInfo* carousel) const = 0;
  virtual void DeleteViewCarousel(IViewCarouselInfo* carousel) const = 0;
  virtual IViewFolderWrapper* CreateViewFolder() const = 0;
  virtual void DeleteViewFolder(IViewFolderWrapper* folder) const = 0;
  virtual ~IViewTypeManager() = default;
};

class CViewTypeManager : public IViewTypeManager {
 public:
  CViewTypeManager();
  ~CViewTypeManager() override;
  CViewTypeManager(const CViewTypeManager&) = delete;
  CViewTypeManager& operator=(const CViewTypeManager&) = delete;

  std::vector<SViewTypeInfo> GetBuiltInLayoutList() const override { return builtIn_; }
  std::vector<SViewTypeInfo> GetServerLayoutList() const override { return server_; }
  ILayoutWrapper* GetLayout(int32_t typeId) const override;
  ILayoutWrapper* CreateLayoutByType(int32_t typeId) const override;
  ILayoutWrapper* CloneLayout(const ILayoutWrapper* layout) const override;
  ILayoutWrapper* CopyLayout(const ILayoutWrapper* layout) const override;
  void DeleteLayout(ILayoutWrapper* layout) const override;
  IViewCarouselInfo* CreateViewCarousel() const override;
  IViewCarouselInfo* CopyViewCarousel(const IViewCarouselInfo* carousel) const override;
  void DeleteViewCarousel(IViewCarouselInfo* carousel) const override;
  IViewFolderWrapper* CreateViewFolder() const override;
  void DeleteViewFolder(IViewFolderWrapper* folder) const override;

  // Takes the layouts of the new list; renumbers it from 100 in list order.
  // The layouts of the list it replaces stay alive until the next call, so
  // pointers handed out before a replacement outlive it by one generation.
  void SetServerLayoutList(const std::vector<SViewTypeInfo>& list);
  // No server type resolves afterwards. Layouts handed out before stay alive
  // until the next SetServerLayoutList or the manager's end.
  void ClearServerLayoutList();

 private:
  void DeleteLayouts(std::vector<SViewTypeInfo>& list);

  std::vector<SViewTypeInfo> builtIn_;
  std::vector<SViewTypeInfo> server_;
  std::vector<SViewTypeInfo> previousServer_;
  std::vector<SViewTypeInfo> cleared_;  // dropped by ClearServerLayoutList, freed later
};
