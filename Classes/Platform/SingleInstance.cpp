#include "Classes/Platform/SingleInstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSaveFile>
#include <algorithm>
#include <chrono>

namespace sb {

namespace {

const char kLockFile[] = "client.lock";
// Written by a client that is ending: its process and the steady clock's
// time (ms) by which its end's writes are over.
const char kEndingFile[] = "client.ending";
// Past an ending client's own bound: its process still has to exit.
constexpr qint64 kEndingMarginMs = 3000;

qint64 steadyNowMs() {
  // CLOCK_MONOTONIC: one clock for every process of the machine.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

void SingleInstance::stopAnswering(qint64 endBoundMs) {
  server_.reset();
  if (!lock_.isLocked()) return;
  QSaveFile file(endingFile());
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
             QByteArray::number(steadyNowMs() + std::max<qint64>(endBoundMs, 0)) + '\n');
  file.commit();
}

void SingleInstance::release() {
  server_.reset();
  if (!lock_.isLocked()) return;
  QFile::remove(endingFile());
  lock_.unlock();
}

QString SingleInstance::endingFile() const { return QDir(folder_).filePath(QString::fromLatin1(kEndingFile)); }

int SingleInstance::waitForEndingClientMs(int waitMs) const {
  QFile file(endingFile());
  if (!file.open(QIODevice::ReadOnly)) return waitMs;
  const QList<QByteArray> fields = file.read(64).trimmed().split(' ');
  if (fields.size() != 2) return waitMs;
  bool pidOk = false, deadlineOk = false;
  const qint64 pid = fields[0].toLongLong(&pidOk);
  const qint64 deadline = fields[1].toLongLong(&deadlineOk);
  // Only the word of the process that holds the lock counts: one left by a
  // client that died says nothing of the holder.
  qint64 holder = 0;
  QString host, application;
  if (!pidOk || !deadlineOk || !lock_.getLockInfo(&holder, &host, &application) || holder != pid) return waitMs;
  const qint64 left = deadline - steadyNowMs() + kEndingMarginMs;
  return int(std::min<qint64>(std::max<qint64>(left, waitMs), 24 * 3600 * 1000));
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
