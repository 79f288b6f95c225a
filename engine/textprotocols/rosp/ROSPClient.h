// Client of the ROSP text protocol: the login, the records it fills, the push
// session that inherits the login connection and the event list it feeds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/textprotocols/RpTypes.h"
#include "engine/textprotocols/live/TextSessionClient.h"
#include "engine/textprotocols/rosp/DeviceRecords.h"
#include "engine/textprotocols/rosp/PrivacyMask.h"
#include "engine/textprotocols/rosp/RpEventList.h"
#include "engine/textprotocols/transport/RoServerInfo.h"
#include "sysutils/RecursiveMutex.h"

// Server kinds the logins tell apart.
enum RpServerKind : int32_t {
    kServerKindUnknown = -1,
    kServerKindConsole = 0,
    kServerKindCompact = 1,
    kServerKindPrivileged = 2,
};

class CROSPClient {
public:
    explicit CROSPClient(const RoServerInfoW& info, RpEventFunction eventFunction = nullptr,
                         void* eventUser = nullptr);
    ~CROSPClient();
    CROSPClient(const CROSPClient&) = delete;
    CROSPClient& operator=(const CROSPClient&) = delete;

    int GetLoginHandshakingKey(uint32_t* key);
    int UserLogin();

    bool IsConnected() const { return m_textSession.IsConnected(); }
    RoServerInfoW GetServerInfo() const { return RoServerInfoW(m_info); }
    uint32_t GetSessionNo() const { return m_info.GetSessionNo(); }
    const std::vector<CCamInfo>& GetCameras() const { return m_cameras; }

    CTextSessionClient& TextSession() { return m_textSession; }
    CRpEventList& EventList() { return m_eventList; }

    // Called by the push session on its thread.
    void OnPrivacyMaskInfo(const char* text);
    bool FindModuleOfInputPin(uint32_t pin, uint32_t* moduleId);

    // I/O devices as the inventory reading fills them (under the records lock).
    void SetIODevices(const std::vector<CDIOInfo>& devices);
    PrivacyMaskMap GetPushedPrivacyMasks();

private:
    RoServerInfo m_info;
    CRpEventList m_eventList;
    std::vector<CCamInfo> m_cameras;
    SysUtils::RecursiveMutex m_recordsLock;
    std::vector<CDIOInfo> m_ioDevices;
    PrivacyMaskMap m_pushedMasks;
    // Declared last: its thread calls back into the members above, so it is
    // stopped and destroyed first.
    CTextSessionClient m_textSession;
};
