// The grid page classes: each differs from the base only in its grid.
#pragma once

#include "Classes/Screens/Live/SinglePageViewController_Base.h"

namespace sb {

// Each use defines one class whose constructor only adds its GridClass value and passes the rest
// to the base. The classes carry no Q_OBJECT, so Qt's meta-object does not tell them apart.
#define SENTROVA_GRID_PAGE(Name, Grid)                                                                     \
  class Name : public SinglePageViewController_Base {                                                      \
   public:                                                                                                 \
    Name(int32_t page, LiveViewController *slideView, std::shared_ptr<ServerManager> serverMgr,            \
         QWidget *parent = nullptr)                                                                        \
        : SinglePageViewController_Base(GridClass::Grid, page, slideView, std::move(serverMgr), parent) {} \
  };

// The class name and the enumerator must name the same grid, and each class needs its case in
// makeGridPage to be created there.
SENTROVA_GRID_PAGE(SinglePageViewController_1X2, Grid1X2)
SENTROVA_GRID_PAGE(SinglePageViewController_1X3, Grid1X3)
SENTROVA_GRID_PAGE(SinglePageViewController_2X2, Grid2X2)
SENTROVA_GRID_PAGE(SinglePageViewController_2X3, Grid2X3)
SENTROVA_GRID_PAGE(SinglePageViewController_3X5, Grid3X5)
SENTROVA_GRID_PAGE(SinglePageViewController_4X6, Grid4X6)
SENTROVA_GRID_PAGE(SinglePageViewController_5X8, Grid5X8)

#undef SENTROVA_GRID_PAGE

// A new page of the class that serves `grid`; null for GridClass::None.
inline SinglePageViewController_Base *makeGridPage(GridClass grid, int32_t page, LiveViewController *slideView,
                                                   std::shared_ptr<ServerManager> serverMgr, QWidget *parent) {
  // There is no default, so a compiler that checks enum switches can report a grid added without a
  // case. Only one branch runs, so the session pointer is moved at most once.
  switch (grid) {
    case GridClass::Grid1X2:
      return new SinglePageViewController_1X2(page, slideView, std::move(serverMgr), parent);
    case GridClass::Grid1X3:
      return new SinglePageViewController_1X3(page, slideView, std::move(serverMgr), parent);
    case GridClass::Grid2X2:
      return new SinglePageViewController_2X2(page, slideView, std::move(serverMgr), parent);
    case GridClass::Grid2X3:
      return new SinglePageViewController_2X3(page, slideView, std::move(serverMgr), parent);
    case GridClass::Grid3X5:
      return new SinglePageViewController_3X5(page, slideView, std::move(serverMgr), parent);
    case GridClass::Grid4X6:
      return new SinglePageViewController_4X6(page, slideView, std::move(serverMgr), parent);
    case GridClass::Grid5X8:
      return new SinglePageViewController_5X8(page, slideView, std::move(serverMgr), parent);
    // The null tells loadScrollViewWithPage to leave the page's slot empty, and its next call for
    // that page tries again.
    case GridClass::None:
      break;
  }
  return nullptr;
}

}  // namespace sb
