// One client per data folder. The first start takes the folder's lock file
// and listens on a local socket only this user may reach; a later start on
// the same folder finds the lock taken, hands its message (the launch URL or
// push delivery it was started with) to the running client over the socket
// and ends, so that two clients never overwrite each other's lists.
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
  // The client is ending: a later start no longer hands over to it, but
  // takes the folder (once this lets go, before the end's last waits).
  void release();
  // From a later start: sends `message` to the running client; true once
  // it was read whole.
  bool sendToRunning(const QByteArray &message, int timeoutMs = 5000) const;

  // Each message of a later start, on the thread that made this object.
  std::function<void(const QByteArray &)> received;

  // The local socket's name for a data folder.
  static QString serverName(const QString &dataFolder);

 private:
  void acceptConnections();

  const QString folder_;
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace sb
