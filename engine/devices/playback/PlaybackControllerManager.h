// The playback controllers of a site's engine: one main controller, and one
// controller for every object (a playback view) that asks for one. Several
// views may share a controller; a controller is deleted when the last view
// using it is released or destroyed, or with the manager.
#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "engine/streaming/playback/PlaybackController.h"

// Announces a controller: created 1 right after it was made (callbacks not
// yet given), 0 right before it is deleted.
typedef void (*PlaybackControllerLifecycle)(CPlaybackController* controller, int created, void* context);

// Controller kinds.
enum EPlaybackControllerKind {
  kRemotePlaybackController = 0,  // recordings on servers
  kLocalPlaybackController = 1,   // the player's local mode
};

class IPlaybackControllerManager : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Null when the manager was made with a kind that makes no controller.
  virtual IPlaybackController* GetMainController() = 0;
  // The object's controller; a new remote controller when it has none.
  virtual IPlaybackController* GetController(QObject* object) = 0;
  // Detaches the object; its controller goes when no other object uses it.
  virtual void ReleaseController(QObject* object) = 0;
  // The status lines of the main controller, then of each attached object's.
  virtual void DumpAllStatus() = 0;
  // Lets the object use a controller of this manager (sharing it with the
  // objects that already do). False for the main controller or one this
  // manager did not make.
  virtual bool AttachController(QObject* object, IPlaybackController* controller) = 0;
};

class CPlaybackControllerManager : public IPlaybackControllerManager {
  Q_OBJECT
 public:
  // Every controller gets `lookup` and `query` with `context`; `lifecycle`
  // (may be null) hears of each creation and deletion.
  CPlaybackControllerManager(int mainKind, PlaybackControllerLifecycle lifecycle, ServerAddressLookup lookup,
                             FailoverSegmentQuery query, void* context);
  ~CPlaybackControllerManager() override;

  IPlaybackController* GetMainController() override;
  IPlaybackController* GetController(QObject* object) override;
  void ReleaseController(QObject* object) override;
  void DumpAllStatus() override;
  bool AttachController(QObject* object, IPlaybackController* controller) override;

  // A new controller of the kind, owned by this manager, announced and given
  // the callbacks; null for a kind this engine cannot make.
  CPlaybackController* CreateController(int kind);

 public slots:
  void OnAttachedWidgetDestroyed(QObject* pObject);

 private:
  // Announces, then frees the controller (left null).
  void Destroy(std::unique_ptr<CPlaybackController>& controller);

  // The destruction slot runs on whichever thread deletes a view, so the
  // maps are guarded; recursive because a release runs inside an attach. A
  // standard mutex rather than Qt's, whose waits the thread sanitizer cannot see.
  std::recursive_mutex lock_;
  std::unique_ptr<CPlaybackController> main_;
  std::map<QObject*, CPlaybackController*> objects_;
  std::multimap<CPlaybackController*, QObject*> controllers_;
  // Every controller made by CreateController and not yet deleted, found by
  // the interface pointer callers hand back (never dereferenced to look it up).
  std::map<IPlaybackController*, std::unique_ptr<CPlaybackController> > owned_;
  PlaybackControllerLifecycle lifecycle_;
  ServerAddressLookup lookup_;
  FailoverSegmentQuery query_;
  void* context_;
};
