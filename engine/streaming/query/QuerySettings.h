// Periods and limits of the recording queries, with the values the servers
// expect as defaults; tests shorten them before they start a query.
#pragma once

#include <cstdint>

namespace Streaming {

struct QuerySettings {
  // First-generation event query: the client's connect, receive and send
  // time-outs, the page size, the most pages read for one source and event
  // id, the amount asked for, and the pause between two worker rounds.
  int boreaTimeoutSeconds = 15;
  int boreaPageSize = 100;
  int boreaMaxPages = 10000;
  int boreaQueryAmount = 1000000;
  int64_t boreaRoundPauseMicros = 1000;
};

QuerySettings& querySettings();

}  // namespace Streaming
