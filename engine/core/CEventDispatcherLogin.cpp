// The login road of a site: the generation probe, the login, the steps
// that follow a login report, the background login and the logout.
#include "engine/core/CEventDispatcher.h"

void CEventDispatcher::DoLogIn(const SLoginInfo &) {}
int32_t CEventDispatcher::ProbeSecondGeneration(const SLoginInfo &) { return 0; }
int32_t CEventDispatcher::ProbeFirstGeneration(const SLoginInfo &) { return 0; }
void CEventDispatcher::DoPostLogIn(const SPostLogInParam &) {}
void CEventDispatcher::DoBgLogIn(CProtocolHandler *) {}
void CEventDispatcher::DoLogOut() {}
