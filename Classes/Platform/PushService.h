// The desktop's stand-in for the phone's push notification service. It hands
// out a device token (made once from random bytes and kept in the secret
// store, so it stays the same between runs; a setting makes registration
// fail instead) and delivers payloads as the platform would: from a local
// socket in the data folder, from a file given at launch, or from a direct
// call. Each delivery carries the application's state at that moment.
//
// A delivery message is one JSON object: either the payload itself, or
//   {"payload": {...}, "state": "active" | "inactive" | "background"}
// A message without a state takes the application's current one. A sender
// connects to socketNameFor(dataFolder), writes the message and disconnects.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace sb {

class SecretStore;

// The short sound of an incoming event. The audio side gives the real one;
// the default plays nothing.
class NotificationSound {
 public:
  virtual ~NotificationSound() = default;
  // Whether the user lets notifications make a sound.
  virtual bool soundsAllowed() const { return false; }
  virtual void play() {}
};

class PushService : public QObject {
  Q_OBJECT

 public:
  // The application's state as a delivery sees it (the numbers are the ones
  // the payload handlers use).
  enum class AppState { Active = 0, Inactive = 1, Background = 2 };

  // A payload is a few kilobytes at most; a message beyond this is refused.
  static constexpr qint64 kMaxMessageBytes = 64 * 1024;
  // The token's key in the secret store.
  static const char kTokenKey[];  // "pushToken"

  struct Options {
    QString dataFolder;              // where the delivery socket lives
    SecretStore *secrets = nullptr;  // keeps the token; none: a new token each run
    bool failRegistration = false;   // registration reports a failure
    // The application's state for deliveries that name none.
    std::function<AppState()> currentState;
  };

  explicit PushService(Options options, QObject *parent = nullptr);
  ~PushService() override;

  // Asks for remote notifications. The token (or the failure) is reported
  // from the event loop, as the platform reports it.
  void registerForRemoteNotifications();
  // The token handed out last; empty before the first registration.
  QString token() const { return token_; }

  // Starts taking deliveries on the local socket; false (and logged) when
  // the socket cannot be made or another client of this data folder listens.
  bool startListening();
  // Deliveries are taken no more; the socket goes, for a client started
  // next on the same folder.
  void stopListening();
  bool isListening() const;
  QString socketName() const { return socketNameFor(options_.dataFolder); }
  static QString socketNameFor(const QString &dataFolder);

  // Delivers a message as the socket would; false for a message that is no
  // delivery (the reason in `error`).
  bool deliverMessage(const QByteArray &message, QString *error = nullptr);
  // Delivers a payload in the given state (the test call).
  void deliver(const QVariantMap &payload, AppState state);

  // Reads a delivery message; a message without a state leaves `state`
  // empty.
  static bool parseMessage(const QByteArray &message, QVariantMap *payload, std::optional<AppState> *state,
                           QString *error);
  // Sends a message to the service listening on `socketName`.
  static bool send(const QString &socketName, const QByteArray &message, int timeoutMs = 5000);
  // The token as the log may show it: its first characters only.
  static QString maskedToken(const QString &token);

 Q_SIGNALS:
  void didRegisterForRemoteNotifications(const QString &token);
  void didFailToRegisterForRemoteNotifications(const QString &error);
  void didReceiveRemoteNotification(const QVariantMap &payload, sb::PushService::AppState state);

 private:
  QString loadOrMakeToken();
  // Takes the token once the secret store has read its entries.
  void registerOnceRead();
  int readListener_ = 0;
  void takeConnection();

  Options options_;
  QString token_;
  QLocalServer *server_ = nullptr;
};

}  // namespace sb

Q_DECLARE_METATYPE(sb::PushService::AppState)
