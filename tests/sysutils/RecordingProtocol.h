// A BaseProtocol that records every connection state and reader event it is
// told about, for tests of the connection and the readers.
#pragma once

#include <apr_xml.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sysutils/BaseProtocol.h"
#include "sysutils/Settings.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/StreamReader.h"
#include "sysutils/TcpConnect.h"

namespace TestSupport {

// Restores the settings when it goes: declare it before the objects that
// read them, so that it restores after they (and the scheduler pool) are gone.
class ScopedSettings {
 public:
  ScopedSettings() : saved_(SysUtils::settings()) {}
  ~ScopedSettings() { SysUtils::settings() = saved_; }
  SysUtils::Settings* operator->() { return &SysUtils::settings(); }

 private:
  SysUtils::Settings saved_;
};

struct Record {
  enum Type { State, Event } type = State;
  int value = 0;       // state, or event code
  std::string reader;  // reader name
  int status = 0;      // int* data (status events)
  std::string text;    // string* data, root element name, or frame MIME type
  bool hasFrame = false;
  SysUtils::SourceFrame frame;  // copy of a SourceFrame event
  std::string bytes;            // the frame's data
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
};

class RecordingProtocol : public SysUtils::BaseProtocol {
 public:
  // Which event codes carry what kind of data.
  struct DataKinds {
    std::vector<int> intCodes;
    std::vector<int> stringCodes;
    std::vector<int> frameCodes;
    std::vector<int> elementCodes;  // apr_xml_elem* (when non-null)
  };

  explicit RecordingProtocol(bool idleWatch = false, DataKinds kinds = {}) : BaseProtocol(idleWatch), kinds_(kinds) {}

  void setConnection(SysUtils::TcpConnect* c) { connection_ = c; }

  void onConnectionState() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Record r;
    r.type = Record::State;
    r.value = connection_ ? connection_->state() : -1;
    records_.push_back(r);
    changed_.notify_all();
  }

  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override {
    Record r;
    r.type = Record::Event;
    r.value = code;
    r.reader = reader ? reader->name() : "";
    if (data) {
      if (has(kinds_.intCodes, code)) r.status = *static_cast<int*>(data);
      if (has(kinds_.stringCodes, code)) r.text = *static_cast<std::string*>(data);
      if (has(kinds_.elementCodes, code)) r.text = static_cast<apr_xml_elem*>(data)->name;
      if (has(kinds_.frameCodes, code)) {
        r.hasFrame = true;
        r.frame = *static_cast<SysUtils::SourceFrame*>(data);
        r.text = r.frame.mimeType;
        if (r.frame.size > 0 && r.frame.data)
          r.bytes.assign(static_cast<const char*>(r.frame.data.buffer()), static_cast<size_t>(r.frame.size));
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(std::move(r));
    changed_.notify_all();
  }

  std::vector<Record> records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
  }
  std::vector<int> states() const { return values(Record::State); }
  std::vector<int> events() const { return values(Record::Event); }

  bool waitFor(std::function<bool(const std::vector<Record>&)> pred,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(records_); });
  }
  // Waits until `count` records of the type with this value have arrived.
  bool waitForCount(Record::Type type, int value, int count,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return waitFor(
        [&](const std::vector<Record>& rs) {
          int n = 0;
          for (const auto& r : rs) n += r.type == type && r.value == value;
          return n >= count;
        },
        limit);
  }
  // Waits until the states, in order, contain `sequence` as a subsequence.
  bool waitForStates(const std::vector<int>& sequence,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return waitFor(
        [&](const std::vector<Record>& rs) {
          size_t i = 0;
          for (const auto& r : rs)
            if (r.type == Record::State && i < sequence.size() && r.value == sequence[i]) ++i;
          return i == sequence.size();
        },
        limit);
  }

 private:
  static bool has(const std::vector<int>& v, int code) {
    for (int c : v)
      if (c == code) return true;
    return false;
  }
  std::vector<int> values(Record::Type type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> out;
    for (const auto& r : records_)
      if (r.type == type) out.push_back(r.value);
    return out;
  }

  DataKinds kinds_;
  SysUtils::TcpConnect* connection_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Record> records_;
};

}  // namespace TestSupport
