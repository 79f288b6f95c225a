/*
 * Makes the types carried by the server agents' signals known to Qt by name, which queued
 * connections need to copy arguments between threads. The CServerAgent constructor calls it, so
 * registration precedes any signal of such an agent.
 */
#include "engine/devices/servers/IServerAgent.h"

#include <mutex>

void RegisterServerAgentMetaTypes() {
  static std::once_flag once;
  // Agents constructed at the same time wait here until the first registration is complete.
  std::call_once(once, [] {
    qRegisterMetaType<IServerAgent::EConnectStatus>("IServerAgent::EConnectStatus");
    qRegisterMetaType<IServerAgent::ERemotelyGotDataType>("IServerAgent::ERemotelyGotDataType");
    qRegisterMetaType<SPatrolConstraints>("SPatrolConstraints");
    qRegisterMetaType<SPatrolStatus>("SPatrolStatus");
    qRegisterMetaType<SPatrolSettings>("SPatrolSettings");
    qRegisterMetaType<CalibrateParameterList>("CalibrateParameterList");
    qRegisterMetaType<RecordingLogItem>("RecordingLogItem");
    qRegisterMetaType<EventLogItem>("EventLogItem");
    qRegisterMetaType<LogType>("LogType");
    qRegisterMetaType<time64_t>("time64_t");
    // Both spellings name one C++ type, but Qt looks signal arguments up by their text, and the
    // signals use both.
    qRegisterMetaType<QList<qulonglong> >("QList<qulonglong>");
    qRegisterMetaType<QList<unsigned long long> >("QList<unsigned long long>");
    qRegisterMetaType<QList<EventItem> *>("QList<EventItem>*");
    qRegisterMetaType<SQueryEventParam>("SQueryEventParam");
    qRegisterMetaType<stArchiveBasicStatus>("stArchiveBasicStatus");
    qRegisterMetaType<QList<FailServer> >("QList<FailServer>");
    qRegisterMetaType<std::vector<qulonglong> >("vector<qulonglong>");
  });
}
