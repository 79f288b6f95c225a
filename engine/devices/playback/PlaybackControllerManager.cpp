/*
 * Creates and owns playback controllers and lets several QObjects share one until the last of them
 * is released. owned_ decides lifetime, while objects_ and controllers_ map objects to controllers
 * and back and must change together under lock_. GetController makes and attaches a remote
 * controller the first time an object asks; releasing its last object closes and destroys it. The
 * lifecycle callback hears of a new controller before its other callbacks are set, and of a
 * deletion while the controller is still whole.
 */
#include "engine/devices/playback/PlaybackControllerManager.h"

#include <utility>
#include <vector>

namespace {

// The controllers this engine can make, by kind.
struct ControllerKind {
  int kind;
  CPlaybackController* (*make)();
};

// A kind without a row here makes CreateController return null.
const ControllerKind kControllerKinds[] = {
    {kRemotePlaybackController, [] { return static_cast<CPlaybackController*>(new CRemotePlaybackController()); }},
    {kLocalPlaybackController, [] { return static_cast<CPlaybackController*>(new CLocalPlaybackController()); }},
};

constexpr int kCreated = 1;
constexpr int kDeleting = 0;

}  // namespace

CPlaybackControllerManager::CPlaybackControllerManager(int mainKind, PlaybackControllerLifecycle lifecycle,
                                                       ServerAddressLookup lookup, FailoverSegmentQuery query,
                                                       void* context)
    : lifecycle_(lifecycle), lookup_(lookup), query_(query), context_(context) {
  if (CPlaybackController* main = CreateController(mainKind)) {
    // The main controller is never attached, shared or released.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // CreateController filed it in owned_. Taking it out is what makes AttachController refuse the
    // main controller and keeps ReleaseController from deleting it.
    const auto owned = owned_.find(static_cast<IPlaybackController*>(main));
    main_ = std::move(owned->second);
    owned_.erase(owned);
  }
}

CPlaybackControllerManager::~CPlaybackControllerManager() {
  std::map<IPlaybackController*, std::unique_ptr<CPlaybackController> > doomed;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Emptied before anything is destroyed, so a lifecycle callback that calls ReleaseController
    // finds no entry and cannot delete a controller twice.
    doomed.swap(owned_);
    objects_.clear();
    controllers_.clear();
  }
  // Each once, attached or not, the main controller last.
  for (auto& entry : doomed) Destroy(entry.second);
  if (main_) Destroy(main_);
}

CPlaybackController* CPlaybackControllerManager::CreateController(int kind) {
  std::unique_ptr<CPlaybackController> made;
  for (const ControllerKind& row : kControllerKinds)
    if (row.kind == kind) made.reset(row.make());
  if (!made) return nullptr;
  CPlaybackController* controller = made.get();
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    owned_[static_cast<IPlaybackController*>(controller)] = std::move(made);
  }
  if (lifecycle_) lifecycle_(controller, kCreated, context_);
  controller->SetCallbacks(lookup_, context_, query_, context_);
  return controller;
}

void CPlaybackControllerManager::Destroy(std::unique_ptr<CPlaybackController>& controller) {
  if (lifecycle_) lifecycle_(controller.get(), kDeleting, context_);
  // Cleared first, so that the destructor runs with no callbacks set.
  controller->ClearCallbacks();
  controller.reset();
}

IPlaybackController* CPlaybackControllerManager::GetMainController() { return main_.get(); }

IPlaybackController* CPlaybackControllerManager::GetController(QObject* object) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = objects_.find(object);
    if (it != objects_.end()) return it->second;
  }
  CPlaybackController* controller = CreateController(kRemotePlaybackController);
  if (!controller) return nullptr;
  AttachController(object, controller);
  return controller;
}

bool CPlaybackControllerManager::AttachController(QObject* object, IPlaybackController* controller) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto owned = owned_.find(controller);
  // Refuses the main controller and any pointer this manager does not own.
  if (owned == owned_.end()) return false;
  CPlaybackController* concrete = owned->second.get();
  auto it = objects_.find(object);
  if (it != objects_.end()) {
    // A second entry in controllers_ would outlast ReleaseController, which removes just one, and
    // keep the controller alive.
    if (it->second == concrete) return true;
    // May delete the object's old controller (never this one, which stays
    // owned); that happens under the lock here, which the callback may re-enter.
    ReleaseController(object);
  }
  objects_[object] = concrete;
  controllers_.emplace(concrete, object);
  // A null object works as a key but has no destroyed signal, so it needs an explicit release. The
  // direct connection releases before the address can be reused; the unique one prevents double
  // calls after a new attachment.
  if (object)
    connect(object, &QObject::destroyed, this, &CPlaybackControllerManager::OnAttachedWidgetDestroyed,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
  return true;
}

void CPlaybackControllerManager::ReleaseController(QObject* object) {
  std::unique_ptr<CPlaybackController> doomed;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = objects_.find(object);
    if (it == objects_.end()) return;
    CPlaybackController* controller = it->second;
    objects_.erase(it);
    auto range = controllers_.equal_range(controller);
    for (auto entry = range.first; entry != range.second; ++entry) {
      if (entry->second == object) {
        controllers_.erase(entry);
        break;
      }
    }
    // With objects A and B on one controller, releasing A leaves a count of 1 and returns here;
    // releasing B leaves 0 and goes on to delete.
    if (controllers_.count(controller)) return;  // another object shares it
    const auto owned = owned_.find(static_cast<IPlaybackController*>(controller));
    if (owned == owned_.end()) return;
    doomed = std::move(owned->second);
    owned_.erase(owned);
  }
  // Outside the lock: closing the sources and deleting the controller stop
  // its player's threads, and the lifecycle callback may call back in.
  doomed->CloseAll();
  Destroy(doomed);
}

void CPlaybackControllerManager::DumpAllStatus() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (main_) main_->LogStatistics();
  // Goes by attachment: a controller shared by two objects is logged twice, an unattached one not
  // at all.
  for (auto& entry : objects_) entry.second->LogStatistics();
}

// The object is already being destroyed, so its pointer serves only as a map key.
void CPlaybackControllerManager::OnAttachedWidgetDestroyed(QObject* pObject) { ReleaseController(pObject); }
