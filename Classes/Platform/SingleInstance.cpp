#include "Classes/Platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace sb {

namespace {

const char kLockFile[] = "client.lock";

QString canonicalFolder(const QString &folder) {
  const QFileInfo info(folder);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

}  // namespace

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), folder_(dataFolder), lock_(QDir(dataFolder).filePath(QString::fromLatin1(kLockFile))) {
  // A client that lives for days must keep its lock: a lock is stale only
  // when its process is gone, never by age.
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release() {
  server_.reset();
  if (lock_.isLocked()) lock_.unlock();
}

QString SingleInstance::serverName(const QString &dataFolder) {
  // Socket paths are short; the folder's path may not be.
  const QByteArray hash =
      QCryptographicHash::hash(canonicalFolder(dataFolder).toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
  return QStringLiteral("sentrova-") + QString::fromLatin1(hash);
}

bool SingleInstance::acquire(int waitMs) {
  if (server_) return true;
  QDir().mkpath(folder_);
  if (!lock_.tryLock(waitMs)) return false;
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString name = serverName(folder_);
  // The lock is ours, so a socket file of that name was left by a client
  // that died.
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) {
    server_.reset();
    lock_.unlock();
    return false;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
  return true;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket *socket = server_->nextPendingConnection()) {
    // The message is a 32-bit length and that many bytes; anything longer
    // than the limit, or shorter than announced when the peer closes, is
    // dropped.
    auto buffer = std::make_shared<QByteArray>();
    QPointer<SingleInstance> self(this);
    const auto read = [self, socket, buffer] {
      buffer->append(socket->readAll());
      if (buffer->size() > kMaxMessageBytes + 4) {
        socket->abort();
        return;
      }
      if (buffer->size() < 4) return;
      QDataStream header(*buffer);
      quint32 length = 0;
      header >> length;
      if (length > quint32(kMaxMessageBytes)) {
        socket->abort();
        return;
      }
      if (buffer->size() < int(length) + 4) return;
      const QByteArray message = buffer->mid(4, int(length));
      // The answer goes out before the message is handled: handling it may
      // hold the main thread (a screen closed, a site logged out) longer
      // than the later start waits.
      socket->write("\1", 1);
      socket->flush();
      socket->disconnectFromServer();
      if (self && self->received) self->received(message);
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    read();
  }
}

bool SingleInstance::sendToRunning(const QByteArray &message, int timeoutMs) const {
  if (message.size() > kMaxMessageBytes) return false;
  QLocalSocket socket;
  socket.connectToServer(serverName(folder_));
  if (!socket.waitForConnected(timeoutMs)) return false;
  QByteArray framed;
  QDataStream out(&framed, QIODevice::WriteOnly);
  out << quint32(message.size());
  framed.append(message);
  socket.write(framed);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The running client answers once it has the message whole.
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.read(1) == "\1";
}

}  // namespace sb
