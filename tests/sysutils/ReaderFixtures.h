// Scaffolding shared by the tests of the part readers (playback reader and
// session stream reader): a reader fed from memory, a reader on a loopback
// connection, and views of what the recording protocol heard.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "RecordingProtocol.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"

namespace TestSupport {

// What the data of a reader's events is: its status, file-name and frame
// events, and those of the "xml" sub-reader.
inline RecordingProtocol::DataKinds readerKinds(int statusCode, int fileNameCode, int frameCode) {
  RecordingProtocol::DataKinds k;
  k.intCodes = {statusCode};
  k.stringCodes = {fileNameCode};
  k.frameCodes = {frameCode, SysUtils::kXmlItem};
  k.elementCodes = {SysUtils::kXmlDocument};
  return k;
}

// A reader with its "xml" sub-reader and no connection, fed from memory.
template <class Reader>
struct FedReader {
  explicit FedReader(const RecordingProtocol::DataKinds& kinds) : protocol(false, kinds), reader(&protocol) {
    reader.addSubReader(new SysUtils::XmlReader(&protocol));
  }
  // Feeds `in` in slices of `step` bytes (0: all at once).
  void feed(const std::string& in, size_t step = 0) {
    if (!step) step = in.size();
    for (size_t i = 0; i < in.size(); i += step) reader.feed(in.data() + i, std::min(step, in.size() - i));
  }
  RecordingProtocol protocol;
  Reader reader;
};

// A reader with its "xml" sub-reader on a connection, as a stream holder
// builds it. close() (or going out of scope) ends the connection first.
template <class Reader>
struct ConnectedReader {
  ConnectedReader(const RecordingProtocol::DataKinds& kinds, const char* name, bool idleWatch = false)
      : protocol(idleWatch, kinds) {
    reader = new Reader(&protocol);
    reader->addSubReader(new SysUtils::XmlReader(&protocol));
    connection = new SysUtils::TcpConnect(&protocol, reader, name);
    protocol.setConnection(connection);
  }
  ~ConnectedReader() { close(); }
  void close() {
    if (connection) connection->destroy();
    connection = nullptr;
    delete reader;
    reader = nullptr;
  }
  RecordingProtocol protocol;
  Reader* reader;
  SysUtils::TcpConnect* connection;
};

// States and events in order, as "s<state>" and "e<event>", leaving out the
// connecting state (whether it is seen depends on how fast the connect is)
// and the events in `skippedEvents`.
inline std::vector<std::string> stateEventSequence(const std::vector<Record>& rs,
                                                   const std::vector<int>& skippedEvents = {}) {
  std::vector<std::string> seq;
  for (const auto& r : rs) {
    if (r.type == Record::State && r.value == SysUtils::TCP_CONNECTING) continue;
    if (r.type == Record::Event &&
        std::find(skippedEvents.begin(), skippedEvents.end(), r.value) != skippedEvents.end())
      continue;
    seq.push_back((r.type == Record::State ? "s" : "e") + std::to_string(r.value));
  }
  return seq;
}

// The sizes of all frames in order, and the bytes of those of type `mime` joined.
struct FramePieces {
  std::vector<int> sizes;
  std::string joined;
};
inline FramePieces framePieces(const std::vector<Record>& rs, const std::string& mime) {
  FramePieces p;
  for (const auto& r : rs)
    if (r.hasFrame) {
      p.sizes.push_back(r.frame.size);
      if (r.text == mime) p.joined += r.bytes;
    }
  return p;
}

}  // namespace TestSupport
