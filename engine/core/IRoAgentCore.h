// The engine's factory of the objects a client creates per session: the
// dispatcher center through which sites are logged in, and the multi-site
// login helper. Clients reach it only through this interface, from
// RoAgentCore::Instance().
#pragma once

#include <string>

class IEventDispatcher;
class IMultisiteHelper;

class IRoAgentCore {
 public:
  // Makes the system-information logger when there is none; it is not
  // started.
  virtual void StartSysInfoLogger() = 0;
  // A new dispatcher center, owned by the caller until it is given back to
  // ReleaseEventDispatcher. Always true.
  virtual bool CreateEventDispatcher(IEventDispatcher **dispatcher) = 0;
  // Deletes a center made by CreateEventDispatcher; null is ignored.
  virtual void ReleaseEventDispatcher(IEventDispatcher *dispatcher) = 0;
  // A new multi-site helper working through `dispatcher` (normally a
  // center), owned by the caller until ReleaseMultisiteHelper. Always true.
  virtual bool CreateMultisiteHelper(IEventDispatcher *dispatcher, const std::string &first, const std::string &second,
                                     IMultisiteHelper **helper) = 0;
  // Deletes a helper made by CreateMultisiteHelper; null is ignored.
  virtual void ReleaseMultisiteHelper(IMultisiteHelper *helper) = 0;
  virtual ~IRoAgentCore() = default;
};
