// A live view over the scripted manager, shown as a real window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <memory>
#include <vector>

#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/live/LiveTestApp.h"

namespace livetest {

struct LiveView {
  std::shared_ptr<sbtest::FakeServerManager> manager;
  std::shared_ptr<sb::ServerInfo> site = std::make_shared<sb::ServerInfo>();
  std::unique_ptr<sb::LiveViewController> live;
  int saves = 0;

  LiveView(std::vector<int32_t> script, int32_t layout, QSize size = QSize(768, 1024),
           sb::DeviceKind kind = sb::DeviceKind::Tablet) {
    ensureApp();
    manager = std::make_shared<sbtest::FakeServerManager>(std::move(script));
    manager->loginAllServer();
    site->layoutType = layout;
    live = std::make_unique<sb::LiveViewController>(manager, site, kind);
    live->setSaveRequest([this] { ++saves; });
    EXPECT_TRUE(showAndWait(live.get(), size));
  }

  ~LiveView() {
    live.reset();
    manager->stopPump();
  }

  // The manager's calls after the first `skip`.
  QStringList callsSince(int skip) const { return manager->calls().mid(skip); }

  // Drags the pages by dx points (negative: towards the next page) and lets
  // go; `release` false keeps the finger down.
  void drag(int dx, bool release = true) {
    auto *scroll = live->scrollView();
    const QPoint start(scroll->width() / 2, scroll->height() / 2);
    QWidget *target = scroll->childAt(start);
    if (!target) target = scroll;
    const QPoint global = scroll->mapToGlobal(start);
    QMouseEvent press(QEvent::MouseButtonPress, target->mapFrom(scroll, start), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    for (int step = 1; step <= 4; ++step) {
      const QPoint at = start + QPoint(dx * step / 4, 0);
      QMouseEvent move(QEvent::MouseMove, at, scroll->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(scroll, &move);
    }
    if (!release) return;
    const QPoint end = start + QPoint(dx, 0);
    QMouseEvent up(QEvent::MouseButtonRelease, end, scroll->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(scroll, &up);
  }

  // Lets queued calls (the stream switch) run.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};

// "connectToCam c layout" for c = first .. first + count - 1.
inline QStringList connects(int first, int count, int layout) {
  QStringList calls;
  for (int c = first; c < first + count; ++c) calls << QStringLiteral("connectToCam %1 %2").arg(c).arg(layout);
  return calls;
}

}  // namespace livetest
