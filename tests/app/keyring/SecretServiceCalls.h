// The tests' own calls to their Secret Service (scripts/with-keyring.sh),
// and the site whose password they look for in it, shared by the keyring's
// test programs.
#pragma once

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Classes/Records/ServerInfo.h"

namespace {

// A direct site with a password, which the store keeps in the keyring.
inline std::shared_ptr<sb::ServerInfo> keyringSite(const QString &name, const QString &address,
                                                   const QString &password) {
  auto site = std::make_shared<sb::ServerInfo>();
  site->serverName = name;
  site->serverIP = address;
  site->serverPort = QStringLiteral("80");
  site->userName = QStringLiteral("admin");
  site->userPassword = password;
  return site;
}

// The test's own calls to its Secret Service, on a bus connection of their
// own: locking its default collection needs no prompt, and unlocking goes
// through the daemon's master-password call, since no prompter runs.
class SecretServiceCalls {
 public:
  SecretServiceCalls() {
    DBusError error;
    dbus_error_init(&error);
    bus_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (bus_) dbus_connection_set_exit_on_disconnect(bus_, FALSE);
  }
  // The next tests find the keyring open, whatever this one did.
  ~SecretServiceCalls() {
    if (locked_) unlock();
    if (!bus_) return;
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
  }
  SecretServiceCalls(const SecretServiceCalls &) = delete;
  SecretServiceCalls &operator=(const SecretServiceCalls &) = delete;

  bool lock() {
    const std::string collection = defaultCollection();
    if (collection.empty()) return false;
    DBusMessage *call = serviceCall("Lock");
    DBusMessageIter args, paths;
    dbus_message_iter_init_append(call, &args);
    const char *path = collection.c_str();
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "o", &paths);
    dbus_message_iter_append_basic(&paths, DBUS_TYPE_OBJECT_PATH, &path);
    dbus_message_iter_close_container(&args, &paths);
    locked_ = send(call, nullptr);
    return locked_;
  }

  // The service's unique name on the bus: a service that went (crashed) and
  // was started again answers under another.
  std::string owner() {
    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetNameOwner");
    const char *name = "org.freedesktop.secrets";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    std::string unique;
    send(call, [&](DBusMessageIter *reply) {
      if (dbus_message_iter_get_arg_type(reply) != DBUS_TYPE_STRING) return;
      const char *text = nullptr;
      dbus_message_iter_get_basic(reply, &text);
      if (text) unique = text;
    });
    return unique;
  }

  // Whether the default collection is locked now.
  bool isLocked() {
    const std::string collection = defaultCollection();
    if (collection.empty()) return false;
    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.secrets", collection.c_str(),
                                                     "org.freedesktop.DBus.Properties", "Get");
    const char *interface = "org.freedesktop.Secret.Collection", *property = "Locked";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    bool locked = false;
    send(call, [&](DBusMessageIter *reply) {
      DBusMessageIter value;
      if (dbus_message_iter_get_arg_type(reply) != DBUS_TYPE_VARIANT) return;
      dbus_message_iter_recurse(reply, &value);
      if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN) return;
      dbus_bool_t held = FALSE;
      dbus_message_iter_get_basic(&value, &held);
      locked = held;
    });
    return locked;
  }

  bool unlock() {
    const std::string collection = defaultCollection();
    if (collection.empty()) return false;
    // A plain session for the password, on this connection.
    DBusMessage *open = serviceCall("OpenSession");
    DBusMessageIter args, variant;
    dbus_message_iter_init_append(open, &args);
    const char *plain = "plain", *empty = "";
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &plain);
    dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "s", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &empty);
    dbus_message_iter_close_container(&args, &variant);
    std::string session;
    if (!send(open,
              [&](DBusMessageIter *reply) {
                dbus_message_iter_next(reply);
                session = pathAt(reply);
              }) ||
        session.empty())
      return false;
    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                     "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                                     "UnlockWithMasterPassword");
    DBusMessageIter in, secret, bytes;
    dbus_message_iter_init_append(call, &in);
    const char *collectionPath = collection.c_str(), *sessionPath = session.c_str(), *type = "text/plain";
    dbus_message_iter_append_basic(&in, DBUS_TYPE_OBJECT_PATH, &collectionPath);
    dbus_message_iter_open_container(&in, DBUS_TYPE_STRUCT, nullptr, &secret);
    dbus_message_iter_append_basic(&secret, DBUS_TYPE_OBJECT_PATH, &sessionPath);
    dbus_message_iter_open_container(&secret, DBUS_TYPE_ARRAY, "y", &bytes);
    dbus_message_iter_close_container(&secret, &bytes);
    // The throwaway password scripts/with-keyring.sh made the keyring with.
    const char password[] = "throwaway";
    const unsigned char *value = reinterpret_cast<const unsigned char *>(password);
    dbus_message_iter_open_container(&secret, DBUS_TYPE_ARRAY, "y", &bytes);
    dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &value, int(sizeof(password) - 1));
    dbus_message_iter_close_container(&secret, &bytes);
    dbus_message_iter_append_basic(&secret, DBUS_TYPE_STRING, &type);
    dbus_message_iter_close_container(&in, &secret);
    if (!send(call, nullptr)) return false;
    locked_ = false;
    return true;
  }

  // The process that serves the Secret Service's name (the test's own
  // daemon); 0 when the bus does not say.
  unsigned servicePid() {
    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    const char *name = "org.freedesktop.secrets";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    dbus_uint32_t pid = 0;
    send(call, [&](DBusMessageIter *reply) {
      if (dbus_message_iter_get_arg_type(reply) == DBUS_TYPE_UINT32) dbus_message_iter_get_basic(reply, &pid);
    });
    return pid;
  }

 private:
  static DBusMessage *serviceCall(const char *method) {
    return dbus_message_new_method_call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                        "org.freedesktop.Secret.Service", method);
  }
  static std::string pathAt(DBusMessageIter *iter) {
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_OBJECT_PATH) return std::string();
    const char *path = nullptr;
    dbus_message_iter_get_basic(iter, &path);
    return path ? std::string(path) : std::string();
  }
  // Sends `call` (and lets go of it); `read` sees the reply's arguments.
  bool send(DBusMessage *call, const std::function<void(DBusMessageIter *)> &read) {
    if (!bus_ || !call) return false;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus_, call, 10000, &error);
    dbus_message_unref(call);
    const bool ok = reply != nullptr;
    if (!ok) ADD_FAILURE() << "Secret Service call failed: " << (error.message ? error.message : "");
    dbus_error_free(&error);
    if (!reply) return false;
    DBusMessageIter iter;
    if (read && dbus_message_iter_init(reply, &iter)) read(&iter);
    dbus_message_unref(reply);
    return ok;
  }
  std::string defaultCollection() {
    DBusMessage *call = serviceCall("ReadAlias");
    const char *alias = "default";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &alias, DBUS_TYPE_INVALID);
    std::string path;
    send(call, [&](DBusMessageIter *reply) { path = pathAt(reply); });
    return path == "/" ? std::string() : path;
  }

  DBusConnection *bus_ = nullptr;
  bool locked_ = false;
};

}  // namespace
