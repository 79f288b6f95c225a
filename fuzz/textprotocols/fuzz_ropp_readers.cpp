// Readers of ROPP input: the day logs and record logs of a day, the
// file-information blocks, and the SETUPFILEINFO and NEXTFRAME replies read
// off a loopback connection, and the date-time arithmetic on the times these
// carry. The first byte picks the reader.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "engine/textprotocols/player/RmtFileDataSource.h"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

// Runs the same bytes through the day-log, record-log and file-information readers. Bits 0 and 1
// of mode set the two kind counts independently: mode 1 gives two day-log kinds and one record-log
// kind, mode 3 gives two of both.
void FuzzLogs(uint8_t mode, uint8_t channels, const uint8_t* data, size_t size) {
  RoServerInfoW wide;
  CROPPClient client(wide);
  client.ParseCameraLists("0,1,3,5,95", "A,:::,C", "1,2,3");
  const uint32_t length = static_cast<uint32_t>(size);

  ROPP_dayLog& day = client.DayLog();
  // The counts come from the selector bytes and not from the body, so up to 255 channels can be
  // claimed over an empty body.
  day.kindCount = (mode & 1) ? 2 : 1;
  day.channelCount = channels;
  day.body.Load(data, length);
  DayEntries entries;
  CDateTime midnight(2026, 3, 10, 0, 0, 0, 0);
  client.FindDayLog(midnight, &entries);
  ST_Rp_ScheduleLogList list;
  for (const ChannelEntries& kind : entries) {
    client.BuildScheduleLogList(midnight, kind, &list);
    // The list is reused for the next kind, so its buffers are released on each pass.
    FreeRecordDayBuffer(&list);
  }

  ROPP_logRec& records = client.RecordLog();
  records.kindCount = (mode & 2) ? 2 : 1;
  records.channelCount = channels;
  // Counts the input alone; the array allocated below has one more byte, which is left unset.
  records.bodyLength = static_cast<int32_t>(length);
  records.body.reset(new uint8_t[length + 1]);
  memcpy(records.body.get(), data, length);
  ST_Rp_RecordLogListListExt logs;
  client.ParseRecordLogs(&logs);
  FreeRecordLogList(&logs);

  FileInfo info;
  DecodeFileInfo(data, length, &info);
}

// Two times in the 16-byte form of the replies, then seven span parts: every
// sum, difference and breakdown must stay within the ticks (the sanitizer
// tree traps on signed overflow).
void FuzzDateTimes(const uint8_t* data, size_t size) {
  // Zero-filled, so a short input still gives defined values, and a long one is cut at 88 bytes.
  // An input of 40 bytes fills both times and the first part and leaves the other six parts zero.
  uint8_t raw[32 + 7 * 8] = {};
  memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
  CByteReader reader;
  reader.Load(raw, 32);
  CDateTime a, b;
  ReadLogTime(reader, &a);
  // Continues in the same reader, so it takes the second 16 bytes.
  ReadLogTime(reader, &b);
  int64_t parts[7];
  // Copied because the byte buffer need not be aligned for 64-bit access.
  memcpy(parts, raw + 32, sizeof parts);
  const CDateTimeSpan span(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]);
  const CDateTimeSpan difference = a - b;
  const CDateTime moved = a + span;
  const CDateTimeSpan sum = difference + span;
  for (const CDateTime& t : {a, b, moved, b + difference}) {
    ST_Rp_DataTime fields;
    // A time may refuse conversion, but one that converts must have a year from 1601 on and a
    // month from 1 to 12. The getters after it are called only for the sanitizers to watch.
    if (t.ToDataTime(&fields) && (t.GetYear() < 1601 || fields.month < 1 || fields.month > 12)) __builtin_trap();
    t.GetDayOfYear();
    t.GetDayOfWeek();
    t.GetNanosecond();
  }
  for (const CDateTimeSpan& s : {span, difference, sum}) {
    // The rule checked: a span that is not Valid holds zero ticks.
    if (s.GetStatus() != CDateTime::Valid && s.GetTicks() != 0) __builtin_trap();
    s.GetTotalSeconds();
    s.GetTotalMilliseconds();
  }
  CDateTime fields;
  // The casts keep only the low 32 bits, so fields far out of range occur: a part of -1 arrives as
  // 4294967295. The first part is used twice, as first and as last argument.
  fields.SetDateTime(static_cast<int32_t>(parts[0]), static_cast<uint32_t>(parts[1]), static_cast<uint32_t>(parts[2]),
                     static_cast<uint32_t>(parts[3]), static_cast<uint32_t>(parts[4]), static_cast<uint32_t>(parts[5]),
                     static_cast<uint32_t>(parts[6]), static_cast<uint64_t>(parts[0]));
}

// Opens one loopback listener on first use and hands out the same one afterwards, so that runs do
// not each take a new port.
int Listener(uint16_t* port) {
  static int fd = -1;
  static uint16_t listenPort = 0;
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    // Zeroing leaves the port at 0, which makes bind choose a free one; getsockname then tells
    // which.
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) return -1;
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    listenPort = ntohs(address.sin_port);
  }
  *port = listenPort;
  return fd;
}

// The input is everything the recorder says on the remote-file connection.
void FuzzRemoteFile(const uint8_t* data, size_t size) {
  uint16_t port = 0;
  const int listener = Listener(&port);
  if (listener < 0) return;
  // Plays the recorder while this thread is the client. It captures locals by reference, so it
  // must be joined before they go out of scope.
  std::thread recorder([&] {
    pollfd p{listener, POLLIN, 0};
    // The wait is bounded so that the join returns even if the client never connects.
    if (::poll(&p, 1, 2000) <= 0) return;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char sink[512];
    // Reads requests away until the client closes. Closing with unread data could reset the
    // connection and lose reply bytes the client has not read yet.
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
  });
  {
    // The inner scope destroys the source, and with it the client's side, before the join; the
    // recorder may still be waiting in recv for that.
    RoServerInfoW wide;
    wide.SetHost(L"127.0.0.1");
    CRmtFileDataSource source{RoServerInfo(wide)};
    source.Client().Info().SetSessionNo(1);
    source.Client().SetPort(port);
    ST_Rp_DataTime start, end;
    if (source.Client().SetupFileInfo(start, end, 0, 0, &source.StreamHeader(), &source.Files())) {
      uint8_t setHeader[12];
      std::vector<uint32_t> values;
      // At most 16 frames, ending early at the first result that is not 0.
      for (int i = 0; i < 16 && source.NextFrame(setHeader, &values) == 0; ++i) {
      }
      int64_t position = 5;
      source.Seek(&position);
    }
  }
  recorder.join();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  TextProtocols::Settings& config = TextProtocols::settings();
  // Keep each run's allocations and waits small.
  config.roppDayLogInitialBytes = 1024;
  config.remoteFileInitialBufferBytes = 1024;
  config.maxBodyBytes = 1 << 20;
  config.remoteFileTimeoutMs = 50;
  config.remoteFileSetupWaitMs = 200;
  config.requestConnectTimeoutMs = 1000;
  const uint8_t mode = data[0];
  const uint8_t channels = data[1];
  // Bit 3 wins over bit 2: mode 12 tests date-times, mode 4 the remote file, and modes 0 to 3 the
  // logs.
  if (mode & 8)
    FuzzDateTimes(data + 2, size - 2);
  else if (mode & 4)
    FuzzRemoteFile(data + 2, size - 2);
  else
    FuzzLogs(mode, channels, data + 2, size - 2);
  return 0;
}
