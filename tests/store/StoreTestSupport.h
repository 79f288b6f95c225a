// What the stored-data tests share: the committed fixture lists, their
// binary twins made by libplist itself, and the client's log lines.
#pragma once

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <mutex>
#include <thread>
#include <string>

#include "sysutils/EngineLog.h"

namespace storetest {

inline QString fixture(const QString &name) { return QDir(QStringLiteral(STORE_FIXTURES)).filePath(name); }

inline QByteArray readBytes(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The same list in the binary format, converted by libplist alone.
inline QByteArray binaryOf(const QByteArray &xml) {
  plist_t node = nullptr;
  plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
  if (!node) return QByteArray();
  char *bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &bin, &length);
  QByteArray bytes(bin, int(length));
  plist_to_bin_free(bin);
  plist_free(node);
  return bytes;
}

// Waits until `done` holds (another thread makes it so), at most `ms`.
template <class Pred>
bool waitUntil(Pred done, int ms = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Captures the client's log lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    SysUtils::setEngineLogSink(&LogCapture::sink);
    text().clear();
  }
  ~LogCapture() { SysUtils::setEngineLogSink(nullptr); }
  std::string all() const {
    std::lock_guard<std::mutex> lock(mutex());
    return text();
  }

 private:
  static int sink(SysUtils::EngineStream, const char *line) {
    std::lock_guard<std::mutex> lock(mutex());
    text() += line;
    return 0;
  }
  static std::mutex &mutex() {
    static std::mutex m;
    return m;
  }
  static std::string &text() {
    static std::string t;
    return t;
  }
};

}  // namespace storetest
