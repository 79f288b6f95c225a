// ROPP requests after the login: camera information, system log, day logs and
// record logs.
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "FakeRecorder.h"

namespace Peers {

namespace {

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string statusText(int status) { return status == 200 ? "OK" : "Refused"; }

}  // namespace

void FakeRecorder::putLogTime(std::vector<uint8_t>& out, int64_t ticks, int32_t state) {
  appendU32(out, static_cast<uint32_t>(state));
  appendU32(out, 0);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(ticks) >> (8 * i)));
}

std::vector<uint8_t> FakeRecorder::buildDayLogs(const std::vector<RoppDay>& days, int channelCount, int kinds) {
  std::vector<uint8_t> out;
  appendU32(out, static_cast<uint32_t>(days.size()));
  for (const RoppDay& day : days) {
    putLogTime(out, day.dayTicks);
    for (int c = 0; c < channelCount; ++c) {
      for (int k = 0; k < kinds; ++k) {
        const std::vector<RoppDayEntry>* list = nullptr;
        if (c < static_cast<int>(day.channels.size()) && k < static_cast<int>(day.channels[c].size()))
          list = &day.channels[c][k];
        appendU32(out, list ? static_cast<uint32_t>(list->size()) : 0);
        for (size_t i = 0; list && i < list->size(); ++i) {
          putLogTime(out, (*list)[i].ticks, (*list)[i].state);
          appendU32(out, (*list)[i].type);
        }
      }
    }
  }
  return out;
}

std::vector<uint8_t> FakeRecorder::buildRecordLogs(const std::vector<std::vector<std::vector<RoppRecord>>>& channels,
                                                   int channelCount, int kinds) {
  std::vector<uint8_t> out;
  for (int c = 0; c < channelCount; ++c) {
    for (int k = 0; k < kinds; ++k) {
      const std::vector<RoppRecord>* list = nullptr;
      if (c < static_cast<int>(channels.size()) && k < static_cast<int>(channels[c].size())) list = &channels[c][k];
      appendU32(out, list ? static_cast<uint32_t>(list->size()) : 0);
      for (size_t i = 0; list && i < list->size(); ++i) {
        putLogTime(out, (*list)[i].startTicks);
        putLogTime(out, (*list)[i].endTicks);
      }
    }
  }
  return out;
}

std::vector<uint8_t> FakeRecorder::buildTextList(const std::vector<std::string>& texts, bool withCount) {
  std::vector<uint8_t> out;
  if (withCount) appendU32(out, static_cast<uint32_t>(texts.size()));
  for (const std::string& text : texts) {
    appendU32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  return out;
}

std::vector<uint8_t> FakeRecorder::buildFileInfo(const std::string& name, int64_t startTicks, int64_t endTicks,
                                                 uint32_t offsetMs, uint32_t first, uint32_t second) {
  std::vector<uint8_t> out(name.begin(), name.end());
  out.push_back(0);
  putLogTime(out, startTicks);
  putLogTime(out, endTicks);
  appendU32(out, second);
  appendU32(out, first);
  appendU32(out, offsetMs);
  return out;
}

std::vector<uint8_t> FakeRecorder::buildStreamHeader(const char fourcc[4], int16_t width, int16_t height) {
  std::vector<uint8_t> out(fourcc, fourcc + 4);
  out.resize(6, 0);
  out.push_back(static_cast<uint8_t>(width));
  out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(width) >> 8));
  out.push_back(static_cast<uint8_t>(height));
  out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(height) >> 8));
  out.resize(40, 0);
  return out;
}

void FakeRecorder::setRecording(uint32_t cameraIndex, const RoppRecording& recording) {
  std::lock_guard<std::mutex> locker(m_lock);
  m_recordings[cameraIndex] = recording;
}

std::vector<int> FakeRecorder::dropModes() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_dropModes;
}

std::vector<int> FakeRecorder::dropAudios() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_dropAudios;
}

int FakeRecorder::framesServed() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_framesServed;
}

// After a successful SETUPFILEINFO the connection carries the remote-file
// commands of that recording until the client closes it.
void FakeRecorder::runRemoteFile(int fd, const RecorderRequest& setup) {
  RoppRecording recording;
  bool known = false;
  {
    std::lock_guard<std::mutex> locker(m_lock);
    auto it = m_recordings.find(static_cast<uint32_t>(atoi(setup.value("Camera-Index").c_str())));
    if (it != m_recordings.end()) {
      recording = it->second;
      known = true;
    }
  }
  const std::string cseq = "CSeq: " + std::to_string(setup.cseq) + "\r\n";
  int status = !known ? 404 : recording.setupStatus;
  if (setup.value("User-Session-No") != std::to_string(m_config.sessionNo)) status = 401;
  std::string head = "ROPP/1.0 " + std::to_string(status) + " " + statusText(status) + "\r\n" + cseq;
  if (status != 200) {
    head += "\r\n";
    sendAll(fd, head.data(), head.size());
    return;
  }
  head += "File-Count: " + std::to_string(recording.fileInfos.size()) + "\r\n";
  if (recording.privacyHeader) head += "Privacy-Mask: 1\r\n";
  head += "\r\n";
  std::vector<uint8_t> tail;
  for (const std::vector<uint8_t>& block : recording.fileInfos) {
    appendU32(tail, static_cast<uint32_t>(block.size()));
    tail.insert(tail.end(), block.begin(), block.end());
  }
  appendU32(tail, static_cast<uint32_t>(recording.streamHeader.size()));
  tail.insert(tail.end(), recording.streamHeader.begin(), recording.streamHeader.end());
  appendU32(tail, recording.privacyFlag);
  if (recording.privacyFlag == 1 && recording.privacyHeader) {
    for (const std::string& text : recording.privacyTexts) appendU32(tail, static_cast<uint32_t>(text.size()));
    for (const std::string& text : recording.privacyTexts) tail.insert(tail.end(), text.begin(), text.end());
  }
  if (!sendAll(fd, head.data(), head.size()) || !sendAll(fd, tail.data(), tail.size())) return;

  size_t cursor = 0;
  int served = 0;
  for (;;) {
    RecorderRequest request;
    if (!readRequest(fd, &request)) return;
    {
      std::lock_guard<std::mutex> locker(m_lock);
      m_requests.push_back(request);
    }
    m_changed.notify_all();
    const std::string ok = "ROPP/1.0 200 OK\r\nCSeq: " + std::to_string(request.cseq) + "\r\n";
    std::string reply;
    std::vector<uint8_t> body;
    if (request.command == "NEXTFRAME") {
      if (recording.failAfterFrames >= 0 && served >= recording.failAfterFrames) return;
      std::vector<uint8_t> setHeader(12, 0);
      if (cursor < recording.frames.size()) {
        const RoppFrameSet& set = recording.frames[cursor++];
        ++served;
        reply = ok + "Frame-Length: " + std::to_string(set.data.size()) + "\r\nFrame-Count: 1\r\n";
        if (!set.newStreamHeader.empty())
          reply += "Header-Length: " + std::to_string(set.newStreamHeader.size()) + "\r\n";
        reply += "\r\n";
        for (int i = 0; i < 4; ++i) setHeader[i] = static_cast<uint8_t>(set.data.size() >> (8 * i));
        setHeader[6] = set.newStreamHeader.empty() ? 0 : 1;
        for (int i = 0; i < 4; ++i) setHeader[8 + i] = static_cast<uint8_t>(set.timeMs >> (8 * i));
        body = set.data;
        body.insert(body.end(), setHeader.begin(), setHeader.end());
        appendU32(body, set.timeMs);
        body.insert(body.end(), set.newStreamHeader.begin(), set.newStreamHeader.end());
        std::lock_guard<std::mutex> locker(m_lock);
        ++m_framesServed;
      } else {
        reply = ok + "\r\n";
        body = setHeader;
      }
    } else if (request.command == "SEEK") {
      const uint32_t target = static_cast<uint32_t>(strtol(request.value("Seek-Time").c_str(), nullptr, 10));
      // The newest key set at or before the target, or the first set.
      size_t at = 0;
      for (size_t i = 0; i < recording.frames.size(); ++i) {
        if (recording.frames[i].timeMs > target) break;
        if (recording.frames[i].key) at = i;
      }
      cursor = at;
      const uint32_t position = recording.frames.empty() ? 0 : recording.frames[at].timeMs;
      reply = ok + "Seek-Time: " + std::to_string(position) + "\r\n\r\n";
    } else if (request.command == "DROPFRAME" || request.command == "DROPAUDIO") {
      {
        std::lock_guard<std::mutex> locker(m_lock);
        if (request.command == "DROPFRAME")
          m_dropModes.push_back(atoi(request.value("Drop-Mode").c_str()));
        else
          m_dropAudios.push_back(atoi(request.value("Drop-Audio").c_str()));
      }
      reply = ok + "\r\n";
    } else {
      reply = "ROPP/1.0 404 Not Found\r\nCSeq: " + std::to_string(request.cseq) + "\r\n\r\n";
    }
    // One write per answer: a head and a body written apart would wait
    // for the client's delayed acknowledgement.
    body.insert(body.begin(), reply.begin(), reply.end());
    if (!sendAll(fd, body.data(), body.size())) return;
  }
}

bool FakeRecorder::answerRoppRequest(int fd, const RecorderRequest& request) {
  const std::string& c = request.command;
  if (c == "SETUPFILEINFO") {
    runRemoteFile(fd, request);
    return true;
  }
  if (c == "USERLOGOUT" && request.protocol.compare(0, 4, "ROPP") == 0) {
    const int status = request.value("User-Session-No") == std::to_string(m_config.sessionNo) ? 200 : 401;
    const std::string head = "ROPP/1.0 " + std::to_string(status) + " " + statusText(status) +
                             "\r\nCSeq: " + std::to_string(request.cseq) + "\r\n\r\n";
    sendAll(fd, head.data(), head.size());
    return true;
  }
  if (c != "GETCAMINFO" && c != "ADDSYSTEMLOG" && c != "GETDAYLOGS" && c != "GETRECLOG") return false;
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
    if (body.empty()) body = buildTextList(m_config.cameraNames, true);
    head += "200 OK\r\n" + cseq + "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!m_config.camInfoIdBody.empty())
      head += "Camera-ID-Content-Length: " + std::to_string(m_config.camInfoIdBody.size()) + "\r\n";
    head += m_config.camInfoHeaders + "\r\n";
    tail = body;
    tail.insert(tail.end(), m_config.camInfoIdBody.begin(), m_config.camInfoIdBody.end());
  } else if (c == "ADDSYSTEMLOG") {
    head += std::to_string(m_config.addSystemLogStatus) + " " + statusText(m_config.addSystemLogStatus) + "\r\n" +
            cseq + "\r\n";
  } else if (c == "GETDAYLOGS") {
    const int status = m_config.dayLogsStatus;
    head += std::to_string(status) + " " + statusText(status) + "\r\n" + cseq;
    if (status == 200) {
      head += "Content-Length: " + std::to_string(m_config.dayLogsBody.size()) +
              "\r\nChannel-Count: " + std::to_string(m_config.dayLogsChannelCount) + "\r\n";
      if (m_config.dayLogsRecord2) head += "Support-Record2: 1\r\n";
      tail = m_config.dayLogsBody;
    }
    head += "\r\n";
  } else {
    const int status = m_config.recLogStatus;
    head += std::to_string(status) + " " + statusText(status) + "\r\n" + cseq;
    if (status == 200) {
      head += "Content-Length: " + std::to_string(m_config.recLogBody.size()) +
              "\r\nChannel-Count: " + std::to_string(m_config.recLogChannelCount) + "\r\n";
      if (m_config.recLogRecord2) head += "Support-Record2: 1\r\n";
      tail = m_config.recLogBody;
    }
    head += "\r\n";
  }
  sendAll(fd, head.data(), head.size());
  sendAll(fd, tail.data(), tail.size());
  return true;
}

}  // namespace Peers
