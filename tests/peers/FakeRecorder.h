// A fake Kelvandor/Tavrin/Harbel recorder on loopback: speaks the ROSP and
// ROPP request texts (handshake and RC4-protected login, canned inventory
// replies), keeps the ROSP login connection as a ROTEXTSESSION push session,
// and turns SETUP connections into ROSP frame streams. Scriptable so that
// later tests can add requests and replies.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peers/LoopbackServer.h"

namespace Peers {

struct RecorderRequest {
  std::string command;  // first word of the request line
  std::string url;
  std::string protocol;  // "ROSP/2.0", "ROPP/1.0", ...
  std::string head;      // the header block as received, empty line included
  std::vector<uint8_t> body;
  int cseq = -1;
  std::string value(const std::string& key) const;  // "Key:" value, "" when absent
};

struct RecorderReply {
  std::string head;           // sent verbatim
  std::vector<uint8_t> tail;  // raw bytes sent right after the head
  bool close = true;          // close the connection after the reply
};

class FakeRecorder {
 public:
  struct Config {
    std::string user = "admin";
    std::string password = "secret";
    std::string cipherKey = "Tq8mVx3kLp2z";
    uint32_t handshakeKey = 734512;  // 0: the reply carries no key
    bool refuseHandshake20 = false;  // answer the 2.0 handshake with 400
    int wrongPasswordStatus = 602;   // status of a login whose password or key does not check
    int refusedUserStatus = 607;     // ROSP status for an unknown user (ROPP uses refusedUserStatusRopp)
    int refusedUserStatusRopp = 605;
    int forcedLoginStatus = 0;  // non-zero: every USERLOGIN gets this status
    uint32_t sessionNo = 4242;
    std::string rospServerType = "Kel Vandor";
    std::string roppServerType = "Kelvandor";
    std::vector<std::string> cameraNames = {"Front door", "Yard"};
    std::string serverIdentification = "KV-0042";  // the ROSP login reply's server id
    std::string extraLoginHeaders;                 // appended to a successful login reply
    uint32_t timeZoneInfoSize = 0;
    bool ackKeepAlives = true;

    // Inventory replies: header lines (h) or a body of Content-Length bytes (b).
    std::string ioDevicesText =  // QUERYIODEV (h)
        "DeviceCount: 1\r\nDeviceModuleID_0: 1\r\nDeviceName_0: Front door\r\nInputPinCount_0: 1\r\n"
        "OutputPinCount_0: 1\r\nInputPinID_0_0: 1\r\nInputPinName_0_0: Door\r\nOutputPinID_0_0: 1\r\n"
        "OutputPinName_0_0: Siren\r\nOutputPinPrivilege_0_0: 1\r\n";
    std::string profilesText =  // GETPROFILES (b)
        "Device-Count: 1\r\nDevice-ID_0: 1\r\nProfile-Count_0: 1\r\nProfile-Name_0_0: High\r\n"
        "Video-Format_0_0: H264\r\nFrame-Rate_0_0: 10\r\nResolution_0_0: 176x144\r\nBit-Rate_0_0: 512\r\n";
    std::string ptzInfoText =  // PTZGETPTZINFO (h, ends with MaxPresetNumber)
        "Camera-ContinusPatrol: enable\r\nPTZCapability: 15\r\nMaxPresetNumber: 16\r\n";
    std::string supportAudioText = "SupportAudio: 1\r\n";  // QUERYSUPPORTAUDIO (h)
    std::string privacyMaskText =                          // GETPRIVACYMASKINFO (b)
        "PrivacyMask_DeviceCount: 1\r\nPrivacyMask0000_DeviceID: 1\r\nPrivacyMask0000_ViewSizeX: 352\r\n"
        "PrivacyMask0000_ViewSizeY: 288\r\nPrivacyMask0000_RectSizeInRgn: 1\r\n"
        "PrivacyMask0000_RgnRect0000_Left: 300\r\nPrivacyMask0000_RgnRect0000_Top: 252\r\n"
        "PrivacyMask0000_RgnRect0000_Right: 400\r\nPrivacyMask0000_RgnRect0000_Bottom: 352\r\n";

    // Replies of the requests after the login (FakeRecorderRosp.cpp).
    std::string pinStateText =  // QUERYPINSTATE (h)
        "Input-Status: 1\r\nOutput-Status: 0\r\nInput-Enable: 1\r\nOutput-Enable: 1\r\n";
    std::string talkText =  // TALK with Enable 1 (h)
        "Codec: TALK_AUDIO_G711_MULAW\r\nChannel: 1\r\nBitsPerSample: 16\r\nSampleRate: 8000\r\n"
        "SampleRequest: 160\r\n";

    // ROPP queries after the login (FakeRecorderRopp.cpp).
    std::vector<int> roppChannelNumbers;  // login reply's channel numbers; empty: 1, 2, ... per camera
    std::vector<int> roppCameraIds;       // login reply's camera ids; empty: 1, 2, ... per camera
    int dayLogsStatus = 200;
    std::vector<uint8_t> dayLogsBody;  // see buildDayLogs
    int dayLogsChannelCount = 4;
    bool dayLogsRecord2 = false;
    int recLogStatus = 200;
    std::vector<uint8_t> recLogBody;  // see buildRecordLogs
    int recLogChannelCount = 4;
    bool recLogRecord2 = false;
    std::string camInfoHeaders;          // extra GETCAMINFO reply lines ("ROPP-Version: 2.0\r\n", ...)
    std::vector<uint8_t> camInfoBody;    // names body; empty: built from cameraNames
    std::vector<uint8_t> camInfoIdBody;  // sent after the names body when non-empty
    int addSystemLogStatus = 200;
  };

  FakeRecorder();
  explicit FakeRecorder(const Config& config);
  ~FakeRecorder();
  FakeRecorder(const FakeRecorder&) = delete;
  FakeRecorder& operator=(const FakeRecorder&) = delete;

  bool start();
  void stop();
  uint16_t port() const { return m_server.port(); }
  Config& config() { return m_config; }
  // While running: every login from now on gets `status` (a refusal), or,
  // with 0, the answer the configuration gives.
  void refuseLogins(int status) { m_refusedLoginStatus = status; }

  // A handler may answer any request; returning false falls through to the
  // built-in behaviour.
  using Handler = std::function<bool(const RecorderRequest&, RecorderReply*)>;
  void setHandler(Handler handler);
  // Canned reply for a command word (inventory texts and the like).
  void setReply(const std::string& command, const RecorderReply& reply);

  std::vector<RecorderRequest> requests();
  // Verification results of the logins, in order: true when the deciphered
  // password (and handshake key) matched.
  std::vector<bool> loginChecks();
  std::vector<bool> handshakeChecks();

  // --- ROTEXTSESSION ---
  bool waitForTextSession(int timeoutMs);
  bool textSessionOpen();
  void pushMessage(const std::string& method, const std::string& body,
                   const std::string& protocol = "ROTEXTSESSION/1.0");
  void pushRaw(const std::string& bytes);
  void kick(const std::string& protocol = "ROTEXTSESSION/1.0");
  int keepAlives();
  // Messages the client sent on the session (first lines and bodies).
  std::vector<std::string> sessionMessages();
  bool waitForSessionMessages(size_t count, int timeoutMs);
  bool waitForTextSessionClosed(int timeoutMs);

  // --- Frame stream ---
  // Bytes sent on a connection after its SETUP reply, in order.
  void setFrameStream(const std::vector<std::vector<uint8_t>>& chunks, bool closeAfter);
  // Bytes the client wrote back on frame-stream connections.
  std::vector<uint8_t> frameStreamReceived();
  bool waitForFrameStreamBytes(size_t count, int timeoutMs);

  // --- Live channels and talk (FakeRecorderRosp.cpp) ---
  // What a SETUP for "live#<channel>_..." streams: a description frame, then
  // the data frames, paced, looping or not.
  struct LiveChannel {
    std::vector<uint8_t> description;          // DESCRIBE body and the first frame's payload
    std::vector<std::vector<uint8_t>> frames;  // data frame payloads (sub-frames inside)
    std::vector<uint16_t> kinds;               // frame kind of each data frame
    int intervalMs = 0;                        // 0: as fast as the connection takes them
    bool loop = false;
  };
  void setLiveChannel(int channel, const LiveChannel& live);
  // Closes every live stream that runs now (the client sees a dropped connection).
  void dropLiveStreams();
  int liveStreamsStarted(int channel);
  bool waitForLiveStreams(int channel, int count, int timeoutMs);
  int liveStreamsRunning();
  bool waitForLiveStreamsRunning(int count, int timeoutMs);
  // The streams that run now, by what their SETUP named after "live#"
  // ("2_Normal": the second camera in its "Normal" profile), sorted.
  std::vector<std::string> liveStreamNamesRunning();
  // Waits until exactly these streams run (sorted as above).
  bool waitForLiveStreamNamesRunning(const std::vector<std::string>& names, int timeoutMs);
  // Talk packets received on accepted talk connections, in order.
  std::vector<std::vector<uint8_t>> talkPackets();
  // Closes every talk connection that runs now, as a recorder that ends the
  // talk session: the packet in flight gets no answer.
  void dropTalk();
  int talksStarted();
  bool waitForTalkPackets(size_t count, int timeoutMs);
  // While held, talk packets are taken but not answered, as a recorder that
  // stalls: the client's send waits for its time-out. Letting go answers the
  // packets held, late.
  void holdTalkAnswers(bool hold);
  // Talk packets taken and not answered now (held by holdTalkAnswers).
  int talkAnswersHeld();
  bool waitForRequests(const std::string& command, size_t count, int timeoutMs);

  // --- ROPP day logs and record logs (FakeRecorderRopp.cpp) ---
  struct RoppDayEntry {
    int64_t ticks = 0;  // 100-ns units since 1601-01-01 local time
    uint32_t type = 0;
    int32_t state = 0;  // 0 valid
  };
  struct RoppDay {
    int64_t dayTicks = 0;                                          // the day's midnight
    std::vector<std::vector<std::vector<RoppDayEntry>>> channels;  // [channel][record kind]
  };
  struct RoppRecord {
    int64_t startTicks = 0;
    int64_t endTicks = 0;
  };
  static std::vector<uint8_t> buildDayLogs(const std::vector<RoppDay>& days, int channelCount, int kinds);
  static std::vector<uint8_t> buildRecordLogs(const std::vector<std::vector<std::vector<RoppRecord>>>& channels,
                                              int channelCount, int kinds);
  static void putLogTime(std::vector<uint8_t>& out, int64_t ticks, int32_t state = 0);

  // --- ROPP recorded files (FakeRecorderRopp.cpp) ---
  // One NEXTFRAME answer: the frame data (sub-frames) of one set and its time.
  struct RoppFrameSet {
    std::vector<uint8_t> data;
    uint32_t timeMs = 0;
    bool key = false;                      // a SEEK lands on the newest key set at or before its time
    std::vector<uint8_t> newStreamHeader;  // sent with the set ("Header-Length") when non-empty
  };
  struct RoppRecording {
    std::vector<std::vector<uint8_t>> fileInfos;  // one block per file, see buildFileInfo
    std::vector<uint8_t> streamHeader;
    std::vector<RoppFrameSet> frames;
    uint32_t privacyFlag = 0;
    bool privacyHeader = true;              // "Privacy-Mask: 1" in the reply
    std::vector<std::string> privacyTexts;  // one per file when the flag is 1
    int setupStatus = 200;
    int failAfterFrames = -1;  // close the connection after this many sets
  };
  // What SETUPFILEINFO serves for a Camera-Index.
  void setRecording(uint32_t cameraIndex, const RoppRecording& recording);
  static std::vector<uint8_t> buildFileInfo(const std::string& name, int64_t startTicks, int64_t endTicks,
                                            uint32_t offsetMs, uint32_t first = 0, uint32_t second = 0);
  static std::vector<uint8_t> buildStreamHeader(const char fourcc[4], int16_t width, int16_t height);
  std::vector<int> dropModes();
  std::vector<int> dropAudios();
  int framesServed();
  // Length-prefixed texts: a u32 count, then each text as u32 length and bytes.
  static std::vector<uint8_t> buildTextList(const std::vector<std::string>& texts, bool withCount);

  static void rc4(uint8_t* data, size_t length, const std::string& key);
  static std::vector<uint8_t> buildFrame(uint16_t kind, const std::vector<uint8_t>& payload,
                                         uint32_t extraHeaderBytes = 0);
  static std::vector<uint8_t> buildRawFrameHeader(uint32_t headerLength, uint32_t payloadLength, uint16_t kind);
  static std::vector<uint8_t> buildSubFrame(uint16_t type, uint32_t time, const std::vector<uint8_t>& data);
  static std::vector<uint8_t> descriptionPayload(const char fourcc[4]);
  // Access units of an Annex B H.264 stream (parameter sets travel with the
  // picture that follows them).
  static std::vector<std::vector<uint8_t>> splitAccessUnits(const std::vector<uint8_t>& annexB);

 private:
  void serve(int fd);
  bool readRequest(int fd, RecorderRequest* request);
  void answerHandshake(int fd, const RecorderRequest& request);
  bool answerLogin(int fd, const RecorderRequest& request);
  bool answerInventory(int fd, const RecorderRequest& request);
  void runTextSession(int fd);
  void runFrameStream(int fd);
  bool sendAll(int fd, const void* data, size_t length);
  bool answerRospRequest(int fd, const RecorderRequest& request);
  void runTalk(int fd);
  void runLiveChannel(int fd, int channel, const std::string& name);
  bool answerRoppRequest(int fd, const RecorderRequest& request);
  void runRemoteFile(int fd, const RecorderRequest& setup);

  Config m_config;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_refusedLoginStatus{0};
  std::mutex m_lock;
  std::condition_variable m_changed;
  Handler m_handler;
  std::map<std::string, RecorderReply> m_replies;
  std::vector<RecorderRequest> m_requests;
  std::vector<bool> m_loginChecks;
  std::vector<bool> m_handshakeChecks;
  uint32_t m_lastIssuedKey = 0;

  bool m_sessionOpen = false;
  bool m_sessionEverOpened = false;
  std::deque<std::string> m_sessionOutbox;
  int m_keepAlives = 0;
  std::vector<std::string> m_sessionMessages;

  std::vector<std::vector<uint8_t>> m_frameChunks;
  bool m_frameCloseAfter = false;
  std::vector<uint8_t> m_frameReceived;

  std::map<int, LiveChannel> m_liveChannels;
  std::map<int, int> m_liveStarted;
  int m_liveRunning = 0;
  std::multiset<std::string> m_liveNamesRunning;
  uint64_t m_dropGeneration = 0;
  std::vector<std::vector<uint8_t>> m_talkPackets;
  uint64_t m_talkDropGeneration = 0;
  int m_talksStarted = 0;
  bool m_holdTalkAnswers = false;
  int m_talkAnswersHeld = 0;

  std::map<uint32_t, RoppRecording> m_recordings;
  std::vector<int> m_dropModes;
  std::vector<int> m_dropAudios;
  int m_framesServed = 0;
  // Last: its threads run the code above and stop before the rest goes.
  LoopbackServer m_server;
};

}  // namespace Peers
