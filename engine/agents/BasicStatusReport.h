// The end of every second-generation basic-status call: the answer goes out
// with ArchiveBasicStatusArrival, an empty record after a failure, whose text
// is logged. The services that offer the call answer with the same record,
// each in its own binding's namespace.
#pragma once

#include "engine/agents/RecordingReplies.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "sysutils/EngineLog.h"

namespace RecordingReplies {

template <typename Reply, typename Agent>
void ReportBasicStatus(Agent &agent, const SoapContextWrapper &context, int rc, const Reply &r) {
  stArchiveBasicStatus status;
  if (rc == 0)
    status = AgentBasicStatus(r, agent);
  else
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", GetRpcResultText(&context, rc).c_str());
  emit agent.ArchiveBasicStatusArrival(GetRpcResultCode(&context, rc), status);
}

}  // namespace RecordingReplies
