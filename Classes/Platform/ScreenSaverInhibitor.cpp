#include "Classes/Platform/ScreenSaverInhibitor.h"

#include <dbus/dbus.h>

#include <QByteArray>
#include <QFileInfo>
#include <memory>
#include <mutex>

namespace sb {

namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";
constexpr char kInhibit[] = "Inhibit";
constexpr char kUnInhibit[] = "UnInhibit";

void closeBus(DBusConnection *&bus) {
  if (!bus) return;
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  bus = nullptr;
}

// A private connection of the inhibitor's own: closing it ends every hold it
// made, and no other user of the bus shares its state.
DBusConnection *openBus() {
  const QByteArray address = ScreenSaverInhibitor::sessionBusAddress();
  if (address.isEmpty()) return nullptr;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection *bus = dbus_connection_open_private(address.constData(), &error);
  if (!bus) {
    dbus_error_free(&error);
    return nullptr;
  }
  // A bus that goes away must not end the client.
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  if (!dbus_bus_register(bus, &error)) {
    dbus_error_free(&error);
    closeBus(bus);
    return nullptr;
  }
  return bus;
}

// The call's reply, or null (no service, an error, no answer in time).
DBusMessage *call(DBusConnection *bus, DBusMessage *message, int timeoutMs) {
  // Only a service already running is asked: none is started for it.
  dbus_message_set_auto_start(message, FALSE);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, message, timeoutMs, &error);
  dbus_message_unref(message);
  dbus_error_free(&error);
  return reply;
}

// False when the service gave no cookie.
bool inhibit(DBusConnection *bus, const QByteArray &application, const QByteArray &reason, int timeoutMs,
             uint32_t *cookie) {
  DBusMessage *message = dbus_message_new_method_call(kService, kPath, kInterface, kInhibit);
  if (!message) return false;
  const char *name = application.constData();
  const char *why = reason.constData();
  if (!dbus_message_append_args(message, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &why, DBUS_TYPE_INVALID)) {
    dbus_message_unref(message);
    return false;
  }
  DBusMessage *reply = call(bus, message, timeoutMs);
  if (!reply) return false;
  // A reply of another shape holds nothing to let go of.
  DBusError error;
  dbus_error_init(&error);
  dbus_uint32_t value = 0;
  const bool read = dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
  dbus_error_free(&error);
  dbus_message_unref(reply);
  if (read) *cookie = value;
  return read;
}

void unInhibit(DBusConnection *bus, uint32_t cookie, int timeoutMs) {
  DBusMessage *message = dbus_message_new_method_call(kService, kPath, kInterface, kUnInhibit);
  if (!message) return;
  dbus_uint32_t value = cookie;
  if (!dbus_message_append_args(message, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID)) {
    dbus_message_unref(message);
    return;
  }
  if (DBusMessage *reply = call(bus, message, timeoutMs)) dbus_message_unref(reply);
}

}  // namespace

// The bus side, used by one worker of the line at a time.
struct ScreenSaverInhibitor::Bus {
  explicit Bus(const Settings &s)
      : application(s.applicationName.toUtf8()), reason(s.reason.toUtf8()), timeoutMs(s.replyTimeoutMs) {}
  void apply(Wish wish) {
    const bool target = wish == Wish::Hold;
    if (target && !holding) {
      if (!bus) bus = openBus();
      if (bus) holding = inhibit(bus, application, reason, timeoutMs, &cookie);
      // A bus that went away is opened anew at the next hold.
      if (bus && !dbus_connection_get_is_connected(bus)) closeBus(bus);
    } else if (!target && holding) {
      if (bus) unInhibit(bus, cookie, timeoutMs);
      holding = false;
    }
    if (wish == Wish::End) closeBus(bus);
  }
  const QByteArray application;
  const QByteArray reason;
  const int timeoutMs;
  DBusConnection *bus = nullptr;
  bool holding = false;
  uint32_t cookie = 0;
};

ScreenSaverInhibitor::ScreenSaverInhibitor() : ScreenSaverInhibitor(Settings()) {}

ScreenSaverInhibitor::ScreenSaverInhibitor(Settings settings)
    : line_([bus = std::make_shared<Bus>(settings)](Wish &wish) { bus->apply(wish); }) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The last wish: whatever was held is let go, and the bus is closed. A
  // client that never held never reached the bus.
  if (asked_) line_.post(Wish::End);
}

void ScreenSaverInhibitor::setHeld(bool held) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (wanted_ == held) return;
  wanted_ = held;
  asked_ = true;
  line_.post(held ? Wish::Hold : Wish::Release);
}

bool ScreenSaverInhibitor::isHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wanted_;
}

QByteArray ScreenSaverInhibitor::sessionBusAddress() {
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address.isEmpty()) return address;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return QByteArray();
  const QByteArray socket = runtime + "/bus";
  if (!QFileInfo(QString::fromLocal8Bit(socket)).exists()) return QByteArray();
  char *escaped = dbus_address_escape_value(socket.constData());
  if (!escaped) return QByteArray();
  QByteArray found = QByteArray("unix:path=").append(escaped);
  dbus_free(escaped);
  return found;
}

}  // namespace sb
