// One client per data folder. The first start takes the folder's lock file
// and listens on a local socket only this user may reach; a later start on
// the same folder finds the lock taken, hands its message (the launch URL or
// push delivery it was started with) to the running client over the socket
// and ends, so that two clients never overwrite each other's lists.
//
// A client that is ending answers no more (its event loop has stopped) but
// keeps the folder until its last write has ended or its bound has passed;
// meanwhile the folder's "client.ending" file says until when at most, and a
// later start waits for it that long.
#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace sb {

class SingleInstance : public QObject {
 public:
  // The longest message taken (a push delivery and a URL fit well inside).
  static constexpr int kMaxMessageBytes = 256 * 1024;

  explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
  ~SingleInstance() override;

  // True when this process is now the folder's client: it holds the lock
  // (a lock left by a client that died is taken over) and listens. Waits
  // up to `waitMs` for a client that is ending to let go of it.
  bool acquire(int waitMs = 0);
  // The client is ending: a later start no longer hands over to it, and
  // waits for the folder up to `endBoundMs` from now (the longest the end's
  // writes may take).
  void stopAnswering(qint64 endBoundMs);
  // Lets go of the folder: a later start takes it.
  void release();
  // From a later start that found the folder taken and not answering: how
  // long to wait for it, `waitMs` at least, or up to the bound an ending
  // client gave with a margin.
  int waitForEndingClientMs(int waitMs) const;
  // From a later start: sends `message` to the running client; true once
  // it was read whole.
  bool sendToRunning(const QByteArray &message, int timeoutMs = 5000) const;

  // Each message of a later start, on the thread that made this object.
  std::function<void(const QByteArray &)> received;

  // The local socket's name for a data folder.
  static QString serverName(const QString &dataFolder);

 private:
  void acceptConnections();
  QString endingFile() const;

  const QString folder_;
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace sb
