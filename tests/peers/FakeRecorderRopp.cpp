// ROPP requests after the login: camera information, system log, day logs and
// record logs.
#include <sys/socket.h>

#include <cstring>

#include "FakeRecorder.h"

namespace Peers {

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string statusText(int status)
{
    return status == 200 ? "OK" : "Refused";
}

}  // namespace

void FakeRecorder::putLogTime(std::vector<uint8_t>& out, int64_t ticks, int32_t state)
{
    putU32(out, static_cast<uint32_t>(state));
    putU32(out, 0);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(ticks) >> (8 * i)));
}

std::vector<uint8_t> FakeRecorder::buildDayLogs(const std::vector<RoppDay>& days, int channelCount, int kinds)
{
    std::vector<uint8_t> out;
    putU32(out, static_cast<uint32_t>(days.size()));
    for (const RoppDay& day : days) {
        putLogTime(out, day.dayTicks);
        for (int c = 0; c < channelCount; ++c) {
            for (int k = 0; k < kinds; ++k) {
                const std::vector<RoppDayEntry>* list = nullptr;
                if (c < static_cast<int>(day.channels.size()) && k < static_cast<int>(day.channels[c].size()))
                    list = &day.channels[c][k];
                putU32(out, list ? static_cast<uint32_t>(list->size()) : 0);
                for (size_t i = 0; list && i < list->size(); ++i) {
                    putLogTime(out, (*list)[i].ticks, (*list)[i].state);
                    putU32(out, (*list)[i].type);
                }
            }
        }
    }
    return out;
}

std::vector<uint8_t> FakeRecorder::buildRecordLogs(const std::vector<std::vector<std::vector<RoppRecord>>>& channels,
                                                   int channelCount, int kinds)
{
    std::vector<uint8_t> out;
    for (int c = 0; c < channelCount; ++c) {
        for (int k = 0; k < kinds; ++k) {
            const std::vector<RoppRecord>* list = nullptr;
            if (c < static_cast<int>(channels.size()) && k < static_cast<int>(channels[c].size()))
                list = &channels[c][k];
            putU32(out, list ? static_cast<uint32_t>(list->size()) : 0);
            for (size_t i = 0; list && i < list->size(); ++i) {
                putLogTime(out, (*list)[i].startTicks);
                putLogTime(out, (*list)[i].endTicks);
            }
        }
    }
    return out;
}

std::vector<uint8_t> FakeRecorder::buildTextList(const std::vector<std::string>& texts, bool withCount)
{
    std::vector<uint8_t> out;
    if (withCount)
        putU32(out, static_cast<uint32_t>(texts.size()));
    for (const std::string& text : texts) {
        putU32(out, static_cast<uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    return out;
}

bool FakeRecorder::answerRoppRequest(int fd, const RecorderRequest& request)
{
    const std::string& c = request.command;
    if (c != "GETCAMINFO" && c != "ADDSYSTEMLOG" && c != "GETDAYLOGS" && c != "GETRECLOG")
        return false;
    std::string head = "ROPP/2.0 ";
    std::vector<uint8_t> tail;
    const std::string cseq = "CSeq: " + std::to_string(request.cseq) + "\r\n";
    if (request.value("User-Session-No") != std::to_string(m_config.sessionNo)) {
        head += "401 Unauthorized\r\n" + cseq + "\r\n";
        sendAll(fd, head.data(), head.size());
        return true;
    }
    if (c == "GETCAMINFO") {
        std::vector<uint8_t> body = m_config.camInfoBody;
        if (body.empty())
            body = buildTextList(m_config.cameraNames, true);
        head += "200 OK\r\n" + cseq + "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (!m_config.camInfoIdBody.empty())
            head += "Camera-ID-Content-Length: " + std::to_string(m_config.camInfoIdBody.size()) + "\r\n";
        head += m_config.camInfoHeaders + "\r\n";
        tail = body;
        tail.insert(tail.end(), m_config.camInfoIdBody.begin(), m_config.camInfoIdBody.end());
    } else if (c == "ADDSYSTEMLOG") {
        head += std::to_string(m_config.addSystemLogStatus) + " " + statusText(m_config.addSystemLogStatus) +
                "\r\n" + cseq + "\r\n";
    } else if (c == "GETDAYLOGS") {
        const int status = m_config.dayLogsStatus;
        head += std::to_string(status) + " " + statusText(status) + "\r\n" + cseq;
        if (status == 200) {
            head += "Content-Length: " + std::to_string(m_config.dayLogsBody.size()) + "\r\nChannel-Count: " +
                    std::to_string(m_config.dayLogsChannelCount) + "\r\n";
            if (m_config.dayLogsRecord2)
                head += "Support-Record2: 1\r\n";
            tail = m_config.dayLogsBody;
        }
        head += "\r\n";
    } else {
        const int status = m_config.recLogStatus;
        head += std::to_string(status) + " " + statusText(status) + "\r\n" + cseq;
        if (status == 200) {
            head += "Content-Length: " + std::to_string(m_config.recLogBody.size()) + "\r\nChannel-Count: " +
                    std::to_string(m_config.recLogChannelCount) + "\r\n";
            if (m_config.recLogRecord2)
                head += "Support-Record2: 1\r\n";
            tail = m_config.recLogBody;
        }
        head += "\r\n";
    }
    sendAll(fd, head.data(), head.size());
    sendAll(fd, tail.data(), tail.size());
    return true;
}

}  // namespace Peers
