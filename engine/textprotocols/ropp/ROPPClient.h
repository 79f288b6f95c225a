// Client of the ROPP text protocol (recordings): the login and the fields it fills.
#pragma once

#include <cstdint>
#include <string>

#include "engine/textprotocols/transport/RoServerInfo.h"

class CROPPClient {
public:
    explicit CROPPClient(const RoServerInfoW& info);
    ~CROPPClient() = default;
    CROPPClient(const CROPPClient&) = delete;
    CROPPClient& operator=(const CROPPClient&) = delete;

    int Login();
    int GetLoginHandshakingKey(const char* url, const std::string& user, const std::string& password, uint32_t* key);
    int UserLogin(const char* url, const std::string& user, const std::string& password, uint32_t* sessionNo,
                  int* serverKind, std::string* channelNumbers, std::string* cameraNames, std::string* cameraModels,
                  std::string* cameraIds, uint32_t clientCodepageCap, uint32_t key);

    RoServerInfoW GetServerInfo() const { return RoServerInfoW(m_info); }
    const std::string& GetHost() const { return m_host; }
    const std::string& GetUrl() const { return m_url; }
    uint32_t GetPort() const { return m_port; }
    uint32_t GetCSeq() const { return m_cseq; }
    int32_t GetServerKind() const { return m_serverKind; }
    const std::string& GetServerDescription() const { return m_serverDescription; }
    uint32_t GetServerCodepageCap() const { return m_serverCodepageCap; }
    uint32_t GetClientCodepageCap() const { return m_clientCodepageCap; }

private:
    uint32_t m_cseq = 0;
    std::string m_host;
    std::string m_url;
    uint32_t m_port = 5160;
    std::string m_serverDescription;
    int32_t m_serverKind = -1;
    uint32_t m_serverCodepageCap = 0;
    uint32_t m_clientCodepageCap = 65001;
    RoServerInfo m_info;
};
