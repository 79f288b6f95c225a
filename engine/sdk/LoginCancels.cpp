/*
 * Keeps the marked variables and the running logins under one lock, so that a login either meets
 * the mark in Enter or is found and cancelled by Mark.
 */
#include "engine/sdk/LoginCancels.h"

#include "engine/sdk/AurelinManager.h"

namespace rosdk {

LoginCancels& LoginCancels::Instance() {
  // Never destroyed: a login may still leave while the statics go.
  static auto* cancels = new LoginCancels;
  return *cancels;
}

void LoginCancels::Mark(RoSDKHandle** out, bool cancelled) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!cancelled) {
    marked_.erase(out);
    return;
  }
  marked_.insert(out);
  const auto range = running_.equal_range(out);
  // The lock is held across CancelLogin, so Leave cannot unlist a bridge while it is being told.
  for (auto it = range.first; it != range.second; ++it)
    if (it->second) it->second->CancelLogin();
}

bool LoginCancels::Enter(RoSDKHandle** out, AurelinManager* bridge) {
  std::lock_guard<std::mutex> guard(lock_);
  if (marked_.count(out) != 0) return false;
  running_.emplace(out, bridge);
  return true;
}

void LoginCancels::Leave(RoSDKHandle** out, AurelinManager* bridge) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto range = running_.equal_range(out);
  for (auto it = range.first; it != range.second; ++it) {
    // Several logins may run into one variable; just one entry with this bridge goes.
    if (it->second == bridge) {
      running_.erase(it);
      return;
    }
  }
}

}  // namespace rosdk
