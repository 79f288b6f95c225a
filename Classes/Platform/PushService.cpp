/*
 * Hands out a device token and turns incoming messages into didReceiveRemoteNotification signals.
 * Registration starts from the event loop, waits while the secret store is still reading, then
 * reuses or makes a token and emits it. For deliveries, takeConnection gathers the bytes of each
 * local connection until the sender disconnects, and deliverMessage parses them, settles the
 * application state and emits through deliver(). Direct calls to deliverMessage or deliver() join
 * that same path further along.
 */
#include "Classes/Platform/PushService.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <memory>

#include "Classes/Platform/SecretStore.h"
#include "sysutils/EngineLog.h"

namespace sb {

namespace {

// A token of the phone's push service: 32 bytes, shown as 64 hex digits.
constexpr int kTokenBytes = 32;
// How much of the token the log shows.
constexpr int kLoggedTokenChars = 8;
constexpr char kSocketFile[] = "push.sock";

struct StateName {
  const char *name;
  PushService::AppState state;
};
constexpr StateName kStateNames[] = {
    {"active", PushService::AppState::Active},
    {"inactive", PushService::AppState::Inactive},
    {"background", PushService::AppState::Background},
};

// Only lowercase hex passes, which is what toHex() produces in loadOrMakeToken; a stored value of
// another form counts as no token.
bool isToken(const QString &text) {
  if (text.size() != kTokenBytes * 2) return false;
  for (QChar c : text)
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
      return false;
  return true;
}

}  // namespace

const char PushService::kTokenKey[] = "pushToken";

PushService::PushService(Options options, QObject *parent) : QObject(parent), options_(std::move(options)) {
  // Registering the type lets the state argument travel through queued connections, which must
  // copy it by its type name.
  qRegisterMetaType<sb::PushService::AppState>();
}

PushService::~PushService() {
  // A listener is still registered only if the object goes while the store is reading, so the
  // store has to outlive this object.
  if (options_.secrets && readListener_ != 0) options_.secrets->removeListener(readListener_);
}

QString PushService::socketNameFor(const QString &dataFolder) {
  // The path is absolute because QLocalServer would place a bare name in the system's temporary
  // folder on Unix, where clients of different data folders would meet.
  return QDir(dataFolder).absoluteFilePath(QLatin1String(kSocketFile));
}

QString PushService::maskedToken(const QString &token) {
  // A token of eight characters or fewer would be shown whole by the cut below, so none of it is
  // shown.
  if (token.size() <= kLoggedTokenChars) return QStringLiteral("...");
  return token.left(kLoggedTokenChars) + QStringLiteral("...");
}

QString PushService::loadOrMakeToken() {
  if (options_.secrets) {
    const QString kept = options_.secrets->value(QLatin1String(kTokenKey));
    if (isToken(kept)) return kept;
  }
  QByteArray bytes(kTokenBytes, '\0');
  // bounded(256) gives 0 to 255, so each byte takes its full range, drawn from the system's random
  // source.
  for (char &b : bytes) b = static_cast<char>(QRandomGenerator::system()->bounded(256));
  const QString token = QString::fromLatin1(bytes.toHex());
  // A keyring that did not give its entries may hold a token: this run's
  // own is not laid over it.
  if (options_.secrets && options_.secrets->entriesRead() &&
      !options_.secrets->setValue(QLatin1String(kTokenKey), token))
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "The push token could not be kept\n");
  return token;
}

void PushService::registerForRemoteNotifications() {
  QPointer<PushService> self(this);
  // The zero timer makes the result arrive after this call has returned, so a caller may connect
  // to the signals right after asking.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    if (self->options_.failRegistration) {
      emit self->didFailToRegisterForRemoteNotifications(QStringLiteral("remote notifications are not available"));
      return;
    }
    self->registerOnceRead();
  });
}

// Runs again from the store's listener once reading has ended, and then falls through to the
// token. Requests made while a listener is waiting add no second one, so they share a single
// signal; 0 in readListener_ means that none is waiting.
void PushService::registerOnceRead() {
  SecretStore *secrets = options_.secrets;
  if (secrets && secrets->status() == SecretStore::Status::Reading) {
    // The kept token comes with the keyring's first read.
    if (readListener_ != 0) return;
    QPointer<PushService> self(this);
    readListener_ = secrets->addListener([self] {
      if (!self || self->options_.secrets->status() == SecretStore::Status::Reading) return;
      self->options_.secrets->removeListener(self->readListener_);
      self->readListener_ = 0;
      self->registerOnceRead();
    });
    return;
  }
  token_ = loadOrMakeToken();
  emit didRegisterForRemoteNotifications(token_);
}

bool PushService::isListening() const { return server_ && server_->isListening(); }

void PushService::stopListening() {
  if (server_) server_->close();
}

bool PushService::startListening() {
  if (isListening()) return true;
  const QString name = socketName();
  {
    // A socket file nobody answers on is left over from a client that ended
    // without closing it; one that answers belongs to a running client.
    QLocalSocket probe;
    probe.connectToServer(name);
    // The wait blocks the calling thread for up to 200 ms. The answer must be known before
    // removeServer, which would otherwise delete the socket file of a client that is still
    // running.
    if (probe.waitForConnected(200)) {
      probe.disconnectFromServer();
      SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Another client takes the pushes of this data folder\n");
      return false;
    }
    QLocalServer::removeServer(name);
  }
  server_ = new QLocalServer(this);
  // Limits the socket to the current user; the option takes effect only when set before listen().
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &PushService::takeConnection);
  if (!server_->listen(name)) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Push deliveries cannot be taken: %s\n",
                             server_->errorString().toUtf8().constData());
    delete server_;
    server_ = nullptr;
    return false;
  }
  return true;
}

void PushService::takeConnection() {
  while (QLocalSocket *socket = server_->nextPendingConnection()) {
    // The buffer and the flag are shared by both lambdas below and outlive this pass of the loop,
    // so each connection collects its own message however its bytes are split.
    auto buffer = std::make_shared<QByteArray>();
    auto overflow = std::make_shared<bool>(false);
    const auto read = [socket, buffer, overflow] {
      if (!socket->isOpen()) return;
      if (*overflow) {
        socket->readAll();
        return;
      }
      buffer->append(socket->readAll());
      // Exactly 65536 bytes are still taken; one more drops what was gathered, and later reads are
      // thrown away until the queued abort closes the connection.
      if (buffer->size() > kMaxMessageBytes) {
        *overflow = true;
        buffer->clear();
        // Not from inside the socket's own signal.
        QMetaObject::invokeMethod(socket, &QLocalSocket::abort, Qt::QueuedConnection);
      }
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    const auto finish = [this, socket, buffer, overflow, read] {
      // Bytes may still be waiting when the sender has gone, so they are collected before the
      // message is judged.
      read();
      // Deletion is deferred because this may be running inside the socket's own disconnected
      // signal.
      socket->deleteLater();
      if (*overflow) {
        SysUtils::engineConsoleF(SysUtils::kEngineStdout, "A push delivery larger than %lld bytes was refused\n",
                                 static_cast<long long>(kMaxMessageBytes));
        return;
      }
      // A client looking whether this data folder is taken says nothing.
      if (buffer->isEmpty()) return;
      QString error;
      if (!deliverMessage(*buffer, &error))
        SysUtils::engineConsoleF(SysUtils::kEngineStdout, "A push delivery was refused: %s\n",
                                 error.toUtf8().constData());
    };
    // A sender that was quicker than us has gone already: what it wrote
    // waits in the socket.
    if (socket->state() == QLocalSocket::UnconnectedState)
      QTimer::singleShot(0, this, finish);
    else
      connect(socket, &QLocalSocket::disconnected, this, finish);
  }
}

bool PushService::parseMessage(const QByteArray &message, QVariantMap *payload, std::optional<AppState> *state,
                               QString *error) {
  const auto fail = [error](const QString &why) {
    if (error) *error = why;
    return false;
  };
  if (message.size() > kMaxMessageBytes) return fail(QStringLiteral("the message is too large"));
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(message, &parseError);
  if (parseError.error != QJsonParseError::NoError) return fail(parseError.errorString());
  if (!doc.isObject()) return fail(QStringLiteral("the message is not an object"));
  const QJsonObject object = doc.object();
  // Cleared first, so that a state left in the caller's variable cannot pass for one named by this
  // message.
  state->reset();
  // Without a "payload" key the whole object is the payload, so a "state" key in it is ordinary
  // payload data and is not checked.
  if (!object.contains(QLatin1String("payload"))) {
    *payload = object.toVariantMap();
    return true;
  }
  if (!object.value(QLatin1String("payload")).isObject()) return fail(QStringLiteral("the payload is not an object"));
  *payload = object.value(QLatin1String("payload")).toObject().toVariantMap();
  if (object.contains(QLatin1String("state"))) {
    // A state that is not a string reads as empty text, matches no row and is refused like an
    // unknown name.
    const QString name = object.value(QLatin1String("state")).toString();
    for (const StateName &row : kStateNames)
      if (name == QLatin1String(row.name)) *state = row.state;
    if (!state->has_value()) return fail(QStringLiteral("unknown application state \"%1\"").arg(name.left(32)));
  }
  return true;
}

bool PushService::deliverMessage(const QByteArray &message, QString *error) {
  QVariantMap payload;
  std::optional<AppState> state;
  if (!parseMessage(message, &payload, &state, error)) return false;
  // The application is asked only now, at delivery, and only if the message named no state;
  // without a callback it counts as active.
  if (!state) state = options_.currentState ? options_.currentState() : AppState::Active;
  deliver(payload, *state);
  return true;
}

void PushService::deliver(const QVariantMap &payload, AppState state) {
  emit didReceiveRemoteNotification(payload, state);
}

// Blocks the caller, and the timeout applies to each wait separately, not to the whole call. True
// means that the bytes were written out, not that the receiver accepted the message.
bool PushService::send(const QString &socketName, const QByteArray &message, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(socketName);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(message);
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // Disconnecting marks the end of the message: the receiver parses nothing before it. The wait is
  // skipped if the socket has already closed.
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return true;
}

}  // namespace sb
