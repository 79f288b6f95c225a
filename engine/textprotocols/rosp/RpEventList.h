// The ROSP client's registered event callbacks and the rules that turn pushed
// messages into ST_Rp_Event records for them.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "engine/textprotocols/RpTypes.h"
#include "sysutils/RecursiveMutex.h"

class CRpEventList {
public:
    CRpEventList() = default;
    ~CRpEventList();
    CRpEventList(const CRpEventList&) = delete;
    CRpEventList& operator=(const CRpEventList&) = delete;

    // The list owns registered entries (allocated with new) until they are removed.
    void AddCallback(RpEventCallback* entry);
    bool RemoveCallback(RpEventCallback* entry);
    void Dispatch(const ST_Rp_Event& event);

    void OnEventActionInfo(int eventType, int actionType, uint64_t source, const std::string& message,
                           const std::string& name, bool enable, bool deviceFlagPresent, bool deviceFlag);
    void OnIODeviceChanged();
    void OnKicked();
    void OnTalkBySomeone(const std::string& text);

private:
    struct HistoryEntry {
        int32_t mappedId;
        int64_t micros;
    };
    void DispatchFixed(int32_t eventId, const std::wstring* description);

    SysUtils::RecursiveMutex m_lock;
    std::vector<RpEventCallback*> m_callbacks;
    std::map<int32_t, std::list<HistoryEntry>> m_history;
    int32_t m_repeatWindowSeconds = 0;
};
