// Common base of every reader: turns the bytes a connection receives into
// events for the connection's protocol. Readers may own sub-readers by type
// id (a session stream reader hands XML bodies to its "xml" sub-reader).
#pragma once

#include <memory>
#include <vector>

namespace SysUtils {

class BaseProtocol;

// What a connection hands its reader when it is built: {source = the
// connection, value 0, type kBind, flag 1}. The reader keeps the source as
// the connection it receives from.
struct ConnectionEvent {
  static constexpr int kBind = 5;
  void* source;
  int value;
  int type;
  int flag;
};

// Reader names a protocol tells its readers apart by.
extern const char kReaderNameHttp[];  // "http"
extern const char kReaderNameXml[];   // "xml"
extern const char kReaderNameMime[];  // "mime"

class StreamReader {
 public:
  StreamReader(BaseProtocol* protocol, const char* name) : protocol_(protocol), name_(name) {}
  virtual ~StreamReader() {}
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Reads and processes what the connection holds (or, for a sub-reader,
  // the input set by its owner).
  virtual void onData() = 0;
  // Takes ownership of a sub-reader (a reader that does not take it deletes it).
  virtual void addSubReader(StreamReader* reader) = 0;
  virtual void onConnectionEvent(const ConnectionEvent* event) = 0;

  const char* name() const { return name_; }
  void setInput(char* buffer, int length) {
    input_ = buffer;
    inputLength_ = length;
  }
  void setPosition(int position) { position_ = position; }
  BaseProtocol* protocol() const { return protocol_; }

 protected:
  char* input_ = nullptr;
  int inputLength_ = 0;
  int position_ = 0;
  BaseProtocol* protocol_;
  void* reservedConnection_ = nullptr;
  int reserved_ = 0;
  const char* name_;
};

// Sub-readers by type id, owned: a reader stored under an id that holds one
// replaces the old one; one given a negative id is dropped.
class SubReaderTable {
 public:
  SubReaderTable() = default;
  SubReaderTable(const SubReaderTable&) = delete;
  SubReaderTable& operator=(const SubReaderTable&) = delete;

  void set(int id, std::unique_ptr<StreamReader> reader);
  StreamReader* get(int id) const;
  int size() const { return static_cast<int>(readers_.size()); }

 private:
  std::vector<std::unique_ptr<StreamReader>> readers_;
};

}  // namespace SysUtils
