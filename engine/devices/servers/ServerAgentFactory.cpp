/*
 * Keeps one process-wide factory pointer, without owning it, in an atomic, so installing and
 * reading need no lock.
 */
#include <atomic>

#include "engine/devices/servers/IServerAgentFactory.h"

namespace {
std::atomic<IServerAgentFactory *> installedFactory{nullptr};
}

void SetServerAgentFactory(IServerAgentFactory *factory) { installedFactory.store(factory); }

IServerAgentFactory *GetServerAgentFactory() { return installedFactory.load(); }
