#include "Classes/Bridge/ControlHelper.h"

#include <utility>

namespace sb {

ControlHelper::ControlHelper(BridgeServices services) : services_(std::move(services)) {
  // Event ids of the copies start where the interface's ranges begin, so a
  // copy that was never written is told apart from a real event.
  m_event.eventID = 3000;
  m_event_ext.eventID = 1000;
  m_checkConnectionThread = Thread::create([this](Thread &self) { checkConnection(self); });
  m_checkPlaybackConnectionThread = Thread::create([this](Thread &self) { checkPbConnection(self); });
}

ControlHelper::~ControlHelper() {
  // A watchdog's body calls into this object: it must have ended first.
  m_checkConnectionThread->cancelAndJoin();
  m_checkPlaybackConnectionThread->cancelAndJoin();
}

void ControlHelper::login() {}
void ControlHelper::logout() {}
void ControlHelper::setlogoutstatus() {}
QString ControlHelper::getUserName() const { return QString(); }
bool ControlHelper::loginByAllKindOfServer() { return false; }
bool ControlHelper::loginKelvandor() { return false; }
bool ControlHelper::loginBorea() { return false; }
bool ControlHelper::loginAurelin() { return false; }
void ControlHelper::loginThread() {}
void ControlHelper::LoginSucs() {}
void ControlHelper::LoginFail() {}
void ControlHelper::onServerEvent(const rosdk::ST_Rp_Event * /*event*/, void * /*user*/) {}
void ControlHelper::onServerEventExt(const rosdk::ST_Rp_Event_Ext * /*event*/, void * /*user*/) {}

}  // namespace sb
