// The logins another thread may end: each login runs into its caller's
// handle variable (the out argument), and a caller marks that variable to
// end the login running into it and refuse those that would start into it.
// A site login under way is told through its bridge; a recorder login runs
// to its own end (its client has a time-out of its own and polls nothing).
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "engine/sdk/rosdk.h"

namespace rosdk {

class AurelinManager;

class LoginCancels {
 public:
  static LoginCancels& Instance();

  // Marks or unmarks the variable; a mark ends the site logins running
  // into it.
  void Mark(RoSDKHandle** out, bool cancelled);
  // A login into `out` begins, with `bridge` for a site (null for a
  // recorder): false when the variable is marked and the login must not
  // start. Every true is followed by Leave with the same arguments.
  bool Enter(RoSDKHandle** out, AurelinManager* bridge);
  void Leave(RoSDKHandle** out, AurelinManager* bridge);

 private:
  std::mutex lock_;
  std::set<RoSDKHandle**> marked_;
  std::multimap<RoSDKHandle**, AurelinManager*> running_;
};

}  // namespace rosdk
