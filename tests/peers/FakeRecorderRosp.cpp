// The fake recorder's answers to the ROSP requests after the login: PTZ, pin
// states and outputs, talk with its packet channel, push registration,
// logout, and the live requests with several paced channels at once.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "FakeRecorder.h"

namespace Peers {

namespace {

int ChannelOfUrl(const std::string& url) {
  const size_t at = url.find("live#");
  if (at == std::string::npos) return -1;
  return atoi(url.c_str() + at + 5);
}

// What the URL names after "live#": the channel and the profile.
std::string StreamNameOfUrl(const std::string& url) {
  const size_t at = url.find("live#");
  return at == std::string::npos ? std::string() : url.substr(at + 5);
}

// Waits for `length` bytes; false on close, stop or a 10 s silence.
bool ReadBytes(int fd, const std::atomic<bool>& stop, uint8_t* out, size_t length) {
  size_t got = 0;
  int waited = 0;
  while (got < length && !stop.load()) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 20);
    if (r <= 0) {
      waited += 20;
      if (waited >= 10000) return false;
      continue;
    }
    const ssize_t n = ::recv(fd, out + got, length - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return got == length;
}

}  // namespace

bool FakeRecorder::answerRospRequest(int fd, const RecorderRequest& request) {
  const std::string& c = request.command;
  const std::string cseq = "CSeq: " + std::to_string(request.cseq) + "\r\n";
  std::string token = "ROSP/2.0";
  std::string headers;
  std::vector<uint8_t> body;
  const std::string session = request.value("User-Session-No");
  if (!session.empty() && session != std::to_string(m_config.sessionNo)) {
    const std::string head = request.protocol + " 401 Unauthorized\r\n" + cseq + "\r\n";
    sendAll(fd, head.data(), head.size());
    return true;
  }
  if (c == "PTZCONTROL" || c == "JOYSTICKPTZCONTROL" || c == "REGPN" || c == "UNREGPN" || c == "PLAY" ||
      c == "ENABLEAUDIOVIDEO") {
    // 200 and nothing else.
  } else if (c == "QUERYPINSTATE" || c == "FORCEOUTPUT" || c == "USERLOGOUT") {
    token = "ROSP/1.0";
    if (c == "QUERYPINSTATE") headers = m_config.pinStateText;
  } else if (c == "TALK") {
    if (request.value("Enable") == "1") {
      const std::string head = token + " 200 OK\r\n" + cseq + m_config.talkText + "\r\n";
      sendAll(fd, head.data(), head.size());
      runTalk(fd);
      return true;
    }
  } else if (c == "DESCRIBE") {
    std::lock_guard<std::mutex> locker(m_lock);
    auto it = m_liveChannels.find(ChannelOfUrl(request.url));
    if (it == m_liveChannels.end()) {
      const std::string head = token + " 404 Not Found\r\n" + cseq + "\r\n";
      sendAll(fd, head.data(), head.size());
      return true;
    }
    body = it->second.description;
    headers = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  } else if (c == "SETUP") {
    const int channel = ChannelOfUrl(request.url);
    {
      std::lock_guard<std::mutex> locker(m_lock);
      if (m_liveChannels.find(channel) == m_liveChannels.end()) return false;  // the single scripted frame stream
    }
    const std::string head = token + " 200 OK\r\n" + cseq + "Session: " + std::to_string(1000 + channel) + "\r\n\r\n";
    sendAll(fd, head.data(), head.size());
    runLiveChannel(fd, channel, StreamNameOfUrl(request.url));
    return true;
  } else {
    return false;
  }
  const std::string head = token + " 200 OK\r\n" + cseq + headers + "\r\n";
  sendAll(fd, head.data(), head.size());
  sendAll(fd, body.data(), body.size());
  return true;
}

void FakeRecorder::runTalk(int fd) {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> locker(m_lock);
    generation = m_talkDropGeneration;
    ++m_talksStarted;
  }
  m_changed.notify_all();
  for (;;) {
    uint8_t word[4];
    if (!ReadBytes(fd, m_stop, word, 4)) return;
    const uint32_t length = static_cast<uint32_t>(word[0]) | (static_cast<uint32_t>(word[1]) << 8) |
                            (static_cast<uint32_t>(word[2]) << 16) | (static_cast<uint32_t>(word[3]) << 24);
    if (length > 1024 * 1024) return;
    std::vector<uint8_t> packet(length);
    if (length > 0 && !ReadBytes(fd, m_stop, packet.data(), length)) return;
    {
      std::lock_guard<std::mutex> locker(m_lock);
      if (m_talkDropGeneration != generation) return;
      m_talkPackets.push_back(packet);
    }
    m_changed.notify_all();
    {
      // stop() does not wake this wait: it looks again every 20 ms.
      std::unique_lock<std::mutex> locker(m_lock);
      const bool held = m_holdTalkAnswers;
      if (held) ++m_talkAnswersHeld;
      while (m_holdTalkAnswers && !m_stop && m_talkDropGeneration == generation)
        m_changed.wait_for(locker, std::chrono::milliseconds(20));
      if (held) --m_talkAnswersHeld;
      if (m_stop || m_talkDropGeneration != generation) return;
    }
    const uint8_t answer[4] = {0, 0, 0, 0};
    if (!sendAll(fd, answer, 4)) return;
  }
}

void FakeRecorder::runLiveChannel(int fd, int channel, const std::string& name) {
  LiveChannel live;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> locker(m_lock);
    live = m_liveChannels[channel];
    ++m_liveStarted[channel];
    ++m_liveRunning;
    m_liveNamesRunning.insert(name);
    generation = m_dropGeneration;
  }
  m_changed.notify_all();
  auto ended = [&] {
    std::lock_guard<std::mutex> locker(m_lock);
    return m_stop.load() || m_dropGeneration != generation;
  };
  bool ok = true;
  const std::vector<uint8_t> first = buildFrame(128, live.description);
  ok = sendAll(fd, first.data(), first.size());
  auto next = std::chrono::steady_clock::now();
  size_t index = 0;
  while (ok && !ended() && !live.frames.empty()) {
    if (index == live.frames.size()) {
      if (!live.loop) break;
      index = 0;
    }
    const std::vector<uint8_t> frame =
        buildFrame(index < live.kinds.size() ? live.kinds[index] : 2, live.frames[index]);
    ok = sendAll(fd, frame.data(), frame.size());
    ++index;
    // Swallow the client's acknowledgement so nothing piles up unread.
    uint8_t sink[64];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    if (live.intervalMs > 0) {
      next += std::chrono::milliseconds(live.intervalMs);
      std::unique_lock<std::mutex> locker(m_lock);
      while (!m_stop.load() && m_dropGeneration == generation && std::chrono::steady_clock::now() < next)
        m_changed.wait_until(locker, std::min(next, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
    }
  }
  // Keep an ended, non-dropped stream open until the client goes away.
  while (ok && !ended()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      uint8_t sink[64];
      if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> locker(m_lock);
    --m_liveRunning;
    m_liveNamesRunning.erase(m_liveNamesRunning.find(name));
  }
  m_changed.notify_all();
}

void FakeRecorder::setLiveChannel(int channel, const LiveChannel& live) {
  std::lock_guard<std::mutex> locker(m_lock);
  m_liveChannels[channel] = live;
}

void FakeRecorder::dropLiveStreams() {
  {
    std::lock_guard<std::mutex> locker(m_lock);
    ++m_dropGeneration;
  }
  m_changed.notify_all();
}

void FakeRecorder::dropTalk() {
  std::lock_guard<std::mutex> locker(m_lock);
  ++m_talkDropGeneration;
}

void FakeRecorder::holdTalkAnswers(bool hold) {
  {
    std::lock_guard<std::mutex> locker(m_lock);
    m_holdTalkAnswers = hold;
  }
  m_changed.notify_all();
}

int FakeRecorder::talkAnswersHeld() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_talkAnswersHeld;
}

int FakeRecorder::talksStarted() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_talksStarted;
}

int FakeRecorder::liveStreamsStarted(int channel) {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_liveStarted[channel];
}

bool FakeRecorder::waitForLiveStreams(int channel, int count, int timeoutMs) {
  std::unique_lock<std::mutex> locker(m_lock);
  return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_liveStarted[channel] >= count; });
}

int FakeRecorder::liveStreamsRunning() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_liveRunning;
}

bool FakeRecorder::waitForLiveStreamsRunning(int count, int timeoutMs) {
  std::unique_lock<std::mutex> locker(m_lock);
  return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), [&] { return m_liveRunning == count; });
}

std::vector<std::string> FakeRecorder::liveStreamNamesRunning() {
  std::lock_guard<std::mutex> locker(m_lock);
  return {m_liveNamesRunning.begin(), m_liveNamesRunning.end()};
}

bool FakeRecorder::waitForLiveStreamNamesRunning(const std::vector<std::string>& names, int timeoutMs) {
  std::unique_lock<std::mutex> locker(m_lock);
  return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), [&] {
    return std::vector<std::string>(m_liveNamesRunning.begin(), m_liveNamesRunning.end()) == names;
  });
}

std::vector<std::vector<uint8_t>> FakeRecorder::talkPackets() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_talkPackets;
}

bool FakeRecorder::waitForTalkPackets(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> locker(m_lock);
  return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_talkPackets.size() >= count; });
}

bool FakeRecorder::waitForRequests(const std::string& command, size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> locker(m_lock);
  return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), [&] {
    size_t n = 0;
    for (const RecorderRequest& r : m_requests) n += r.command == command ? 1 : 0;
    return n >= count;
  });
}

}  // namespace Peers
