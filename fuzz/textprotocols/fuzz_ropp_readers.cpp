// Readers of ROPP bodies: the day logs and record logs of a day.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The receive buffer is not used here; keep each run's allocation small.
    TextProtocols::settings().roppDayLogInitialBytes = 1024;
    const uint8_t mode = data[0];
    const uint8_t channels = data[1];
    data += 2;
    size -= 2;

    RoServerInfoW wide;
    CROPPClient client(wide);
    client.ParseCameraLists("0,1,3,5,95", "A,:::,C", "1,2,3");
    const uint32_t length = static_cast<uint32_t>(size);

    ROPP_dayLog& day = client.DayLog();
    day.kindCount = (mode & 1) ? 2 : 1;
    day.channelCount = channels;
    day.body.Load(data, length);
    DayEntries entries;
    CDateTime midnight(2026, 3, 10, 0, 0, 0, 0);
    client.FindDayLog(midnight, &entries);
    ST_Rp_ScheduleLogList list;
    for (const ChannelEntries& kind : entries) {
        client.BuildScheduleLogList(midnight, kind, &list);
        FreeRecordDayBuffer(&list);
    }

    ROPP_logRec& records = client.RecordLog();
    records.kindCount = (mode & 2) ? 2 : 1;
    records.channelCount = channels;
    records.bodyLength = static_cast<int32_t>(length);
    records.body.reset(new uint8_t[length + 1]);
    memcpy(records.body.get(), data, length);
    ST_Rp_RecordLogListListExt logs;
    client.ParseRecordLogs(&logs);
    FreeRecordLogList(&logs);
    return 0;
}
