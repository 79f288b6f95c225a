#include "Classes/Platform/DesktopKeyring.h"

#include <qt5keychain/keychain.h>

#include <dbus/dbus.h>

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace sb {

namespace {

// The Secret Service's well-known name on the session bus.
constexpr char kSecretService[] = "org.freedesktop.secrets";
// What the start-up probe reads: only whether the keyring answers matters.
constexpr char kProbeName[] = "keyring probe";
// The Secret Service's search, and the attributes QtKeychain files an item
// under (it also sets "type" and the schema "org.qt.keychain", which its own
// lookup does not match on).
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kServiceInterface[] = "org.freedesktop.Secret.Service";
constexpr char kSearchItems[] = "SearchItems";
constexpr char kKeyAttribute[] = "user";
constexpr char kServiceAttribute[] = "server";

constexpr char kPromptInterface[] = "org.freedesktop.Secret.Prompt";
constexpr char kCollectionInterface[] = "org.freedesktop.Secret.Collection";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
// How often a wait for a prompt's answer looks whether it was interrupted,
// and how long the prompt's dismissal may take.
constexpr int kPromptPollMs = 50;
constexpr int kDismissWaitMs = 5000;

// A private connection to the session bus of its own, closed with the
// object: no bus thread stays behind (Qt's bus connection would start one
// for good), and signals of one wait reach no other caller.
class PrivateBus {
 public:
  PrivateBus() {
    DBusError error;
    dbus_error_init(&error);
    bus_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (bus_) dbus_connection_set_exit_on_disconnect(bus_, FALSE);
  }
  ~PrivateBus() {
    if (!bus_) return;
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
  }
  PrivateBus(const PrivateBus &) = delete;
  PrivateBus &operator=(const PrivateBus &) = delete;

  DBusConnection *get() const { return bus_; }

  // Sends `call` (and lets go of it); the reply, which the caller lets go
  // of, or null when there was none (an error, or no answer in `waitMs`).
  DBusMessage *ask(DBusMessage *call, int waitMs) {
    if (!call) return nullptr;
    DBusMessage *reply = nullptr;
    if (bus_) {
      DBusError error;
      dbus_error_init(&error);
      reply = dbus_connection_send_with_reply_and_block(bus_, call, waitMs, &error);
      dbus_error_free(&error);
    }
    dbus_message_unref(call);
    return reply;
  }

 private:
  DBusConnection *bus_ = nullptr;
};

// Whether the Secret Service on the bus is GNOME Keyring's daemon.
bool servedByGnomeKeyring(PrivateBus &bus) {
  DBusMessage *call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetConnectionUnixProcessID");
  const char *name = kSecretService;
  if (!call || !dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    if (call) dbus_message_unref(call);
    return false;
  }
  DBusMessage *reply = bus.ask(call, kDismissWaitMs);
  if (!reply) return false;
  dbus_uint32_t pid = 0;
  DBusMessageIter iter;
  if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_UINT32)
    dbus_message_iter_get_basic(&iter, &pid);
  dbus_message_unref(reply);
  if (pid == 0) return false;
  QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!cmdline.open(QIODevice::ReadOnly)) return false;
  const QByteArray program = cmdline.read(4096).split('\0').value(0);
  return program.mid(program.lastIndexOf('/') + 1) == "gnome-keyring-daemon";
}

DBusMessage *serviceCall(const char *method) {
  return dbus_message_new_method_call(kSecretService, kServicePath, kServiceInterface, method);
}

// The object paths of the array at `iter`; false when it is none.
bool readPaths(DBusMessageIter *iter, std::vector<std::string> *paths) {
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(iter) != DBUS_TYPE_OBJECT_PATH)
    return false;
  DBusMessageIter each;
  dbus_message_iter_recurse(iter, &each);
  while (dbus_message_iter_get_arg_type(&each) == DBUS_TYPE_OBJECT_PATH) {
    const char *path = nullptr;
    dbus_message_iter_get_basic(&each, &path);
    if (path) paths->emplace_back(path);
    dbus_message_iter_next(&each);
  }
  return true;
}

std::string readPath(DBusMessageIter *iter) {
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_OBJECT_PATH) return std::string();
  const char *path = nullptr;
  dbus_message_iter_get_basic(iter, &path);
  return path ? std::string(path) : std::string();
}

// The items the service files under `service` and `name`, unlocked and
// locked; false when the search did not answer.
bool searchPaths(PrivateBus &bus, const QString &service, const QString &name, int waitMs,
                 std::vector<std::string> *unlocked, std::vector<std::string> *locked) {
  DBusMessage *call = serviceCall(kSearchItems);
  if (!call) return false;
  const QByteArray key = name.toUtf8(), filedUnder = service.toUtf8();
  const std::pair<const char *, const char *> attributes[] = {{kKeyAttribute, key.constData()},
                                                              {kServiceAttribute, filedUnder.constData()}};
  DBusMessageIter args, dict;
  dbus_message_iter_init_append(call, &args);
  bool built = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{ss}", &dict);
  for (const auto &attribute : attributes) {
    DBusMessageIter entry;
    built = built && dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &attribute.first) &&
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &attribute.second) &&
            dbus_message_iter_close_container(&dict, &entry);
  }
  built = built && dbus_message_iter_close_container(&args, &dict);
  if (!built) {
    dbus_message_unref(call);
    return false;
  }
  DBusMessage *reply = bus.ask(call, waitMs);
  if (!reply) return false;
  // The answer is two arrays of item paths: the unlocked, the locked.
  DBusMessageIter iter;
  const bool ok = dbus_message_iter_init(reply, &iter) && readPaths(&iter, unlocked) && dbus_message_iter_next(&iter) &&
                  readPaths(&iter, locked);
  dbus_message_unref(reply);
  return ok;
}

// The collection new items go to (the "default" alias); empty when none.
std::string defaultCollection(PrivateBus &bus, int waitMs) {
  DBusMessage *call = serviceCall("ReadAlias");
  const char *alias = "default";
  if (!call || !dbus_message_append_args(call, DBUS_TYPE_STRING, &alias, DBUS_TYPE_INVALID)) {
    if (call) dbus_message_unref(call);
    return std::string();
  }
  DBusMessage *reply = bus.ask(call, waitMs);
  if (!reply) return std::string();
  DBusMessageIter iter;
  std::string path = dbus_message_iter_init(reply, &iter) ? readPath(&iter) : std::string();
  dbus_message_unref(reply);
  return path == "/" ? std::string() : path;
}

// Whether the collection at `path` is locked; false also when unknown.
bool collectionLocked(PrivateBus &bus, const std::string &path, int waitMs) {
  DBusMessage *call = dbus_message_new_method_call(kSecretService, path.c_str(), kPropertiesInterface, "Get");
  const char *interface = kCollectionInterface, *property = "Locked";
  if (!call ||
      !dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID)) {
    if (call) dbus_message_unref(call);
    return false;
  }
  DBusMessage *reply = bus.ask(call, waitMs);
  if (!reply) return false;
  bool locked = false;
  DBusMessageIter iter, value;
  if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
    dbus_message_iter_recurse(&iter, &value);
    if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_BOOLEAN) {
      dbus_bool_t held = FALSE;
      dbus_message_iter_get_basic(&value, &held);
      locked = held;
    }
  }
  dbus_message_unref(reply);
  return locked;
}

// The one thread of the process that starts keyring jobs, and the object on
// it that parents them and receives their answers.
std::mutex &jobThreadLock() {
  static std::mutex lock;
  return lock;
}
QThread *jobThread = nullptr;
QObject *jobContext = nullptr;

void endJobThread() {
  QThread *thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(jobThreadLock());
    thread = jobThread;
    jobThread = nullptr;
    jobContext = nullptr;  // deleted as its thread finishes
  }
  if (!thread) return;
  thread->quit();
  thread->wait();
  delete thread;
}

// Jobs waiting for the thread to start them, under jobThreadLock.
std::vector<std::function<void(QObject *parent)>> &waitingJobs() {
  static std::vector<std::function<void(QObject * parent)>> jobs;
  return jobs;
}

}  // namespace

// Lives on the job thread: parents the jobs, receives their answers, and
// starts the waiting jobs when woken.
class KeyringJobContext : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void startWaitingJobs() {
    std::vector<std::function<void(QObject *)>> jobs;
    {
      std::lock_guard<std::mutex> lock(jobThreadLock());
      jobs.swap(waitingJobs());
    }
    for (const auto &start : jobs) start(this);
  }
};

namespace {

// Under jobThreadLock.
QObject *jobThreadContext() {
  if (!jobContext) {
    jobThread = new QThread;
    jobThread->setObjectName(QStringLiteral("keyring"));
    jobContext = new KeyringJobContext;
    jobContext->moveToThread(jobThread);
    QObject::connect(jobThread, &QThread::finished, jobContext, &QObject::deleteLater);
    jobThread->start();
    // Ended with the application, whose loop machinery the thread uses.
    qAddPostRoutine(endJobThread);
  }
  return jobContext;
}

}  // namespace

// Filled on the keyring's thread, read by the waiting caller; shared, so an
// answer that comes after the caller gave up lands somewhere.
struct DesktopKeyring::Answer {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  Outcome outcome = Outcome::Failed;
  QByteArray secret;
};

bool DesktopKeyring::serviceRunning() {
  // One question on a private connection of its own, closed at once: no bus
  // thread stays behind (Qt's bus connection would start one for good).
  DBusError error;
  dbus_error_init(&error);
  DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (!bus) {
    dbus_error_free(&error);
    return false;
  }
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  const bool owned = dbus_bus_name_has_owner(bus, kSecretService, &error);
  dbus_error_free(&error);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return owned;
}

DesktopKeyring::Search DesktopKeyring::searchItems(const QString &service, const QString &name, int waitMs) {
  PrivateBus bus;
  if (!bus.get()) return Search::Unknown;
  std::vector<std::string> unlocked, locked;
  if (!searchPaths(bus, service, name, waitMs, &unlocked, &locked)) return Search::Unknown;
  return unlocked.empty() && locked.empty() ? Search::None : Search::Found;
}

bool DesktopKeyring::lockedFor(Kind kind, const QString &name, std::vector<std::string> *objects, const Started &at) {
  PrivateBus bus;
  if (!bus.get()) return false;
  std::vector<std::string> unlocked;
  if (!searchPaths(bus, settings_.service, name, settings_.searchWaitMs, &unlocked, objects)) return false;
  // Each question may take the whole search wait: an interrupt meanwhile
  // asks no more.
  if (interrupted(at)) return false;
  // A new item goes to the default collection, which must be open for it.
  if (kind == Kind::Write && unlocked.empty() && objects->empty()) {
    const std::string collection = defaultCollection(bus, settings_.searchWaitMs);
    if (!collection.empty() && !interrupted(at) && collectionLocked(bus, collection, settings_.searchWaitMs))
      objects->push_back(collection);
  }
  return !interrupted(at);
}

bool DesktopKeyring::wouldAsk(const QString &name) {
  std::vector<std::string> objects;
  return !lockedFor(Kind::Write, name, &objects, started()) || !objects.empty();
}

void DesktopKeyring::interrupt(bool promptsOnly) {
  ++promptEpoch_;
  if (!promptsOnly) ++callEpoch_;
}

bool DesktopKeyring::unlockFor(Kind kind, const QString &name, const Started &at) {
  std::vector<std::string> objects;
  if (!lockedFor(kind, name, &objects, at)) return false;
  return objects.empty() || unlock(objects, at.prompts);
}

bool DesktopKeyring::unlock(const std::vector<std::string> &objects, unsigned promptsAt) {
  // Interrupted before it could ask: it asks no more.
  if (promptEpoch_ != promptsAt) return false;
  PrivateBus bus;
  if (!bus.get()) return false;
  DBusMessage *call = serviceCall("Unlock");
  if (!call) return false;
  DBusMessageIter args, paths;
  dbus_message_iter_init_append(call, &args);
  bool built = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "o", &paths);
  for (const std::string &object : objects) {
    const char *path = object.c_str();
    built = built && dbus_message_iter_append_basic(&paths, DBUS_TYPE_OBJECT_PATH, &path);
  }
  built = built && dbus_message_iter_close_container(&args, &paths);
  if (!built) {
    dbus_message_unref(call);
    return false;
  }
  DBusMessage *reply = bus.ask(call, settings_.searchWaitMs);
  if (!reply) return false;
  std::vector<std::string> unlocked;
  std::string prompt;
  DBusMessageIter iter;
  if (dbus_message_iter_init(reply, &iter) && readPaths(&iter, &unlocked) && dbus_message_iter_next(&iter))
    prompt = readPath(&iter);
  dbus_message_unref(reply);
  // Opened without asking (another client unlocked it meanwhile).
  if (prompt == "/") return !unlocked.empty();
  if (prompt.empty()) return false;

  // The prompt's answer is a signal on its object: listened for before the
  // prompt is raised, so an answer at once is not missed.
  const std::string rule =
      std::string("type='signal',interface='") + kPromptInterface + "',member='Completed',path='" + prompt + "'";
  DBusError error;
  dbus_error_init(&error);
  dbus_bus_add_match(bus.get(), rule.c_str(), &error);
  const bool listening = !dbus_error_is_set(&error);
  dbus_error_free(&error);
  if (!listening) return false;
  // The answer on the prompt's object: 1 unlocked, 0 dismissed, -1 none yet.
  const auto answered = [&](int ms) {
    int answer = -1;
    if (!dbus_connection_read_write(bus.get(), ms)) return 0;  // the bus went
    while (DBusMessage *message = dbus_connection_pop_message(bus.get())) {
      if (dbus_message_is_signal(message, kPromptInterface, "Completed") && dbus_message_get_path(message) &&
          prompt == dbus_message_get_path(message)) {
        dbus_bool_t dismissed = TRUE;
        DBusMessageIter signal;
        if (dbus_message_iter_init(message, &signal) && dbus_message_iter_get_arg_type(&signal) == DBUS_TYPE_BOOLEAN)
          dbus_message_iter_get_basic(&signal, &dismissed);
        answer = dismissed ? 0 : 1;
      }
      dbus_message_unref(message);
    }
    return answer;
  };
  // Dismissed, the prompt is gone once the service says so (its Completed):
  // the connection stays until then, at most kDismissWaitMs.
  const auto dismiss = [&] {
    // GNOME Keyring (42, Debian 12's) aborts on a Dismiss while any unlock
    // prompt of its own is on show (its unlock queue starts the prompt on
    // show again): the user's keyring going down with every secret of the
    // session is worse than a prompt left for the user to answer or cancel.
    // One not raised yet goes with this connection.
    if (servedByGnomeKeyring(bus)) return;
    DBusMessage *end = dbus_message_new_method_call(kSecretService, prompt.c_str(), kPromptInterface, "Dismiss");
    if (DBusMessage *done = bus.ask(end, kDismissWaitMs)) dbus_message_unref(done);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDismissWaitMs);
    while (answered(kPromptPollMs) < 0 && std::chrono::steady_clock::now() < until) {
    }
  };
  if (promptEpoch_ != promptsAt) {
    dismiss();
    return false;
  }
  DBusMessage *raise = dbus_message_new_method_call(kSecretService, prompt.c_str(), kPromptInterface, "Prompt");
  const std::string window = promptWindow_ ? std::to_string(promptWindow_.load()) : std::string();
  const char *windowId = window.c_str();
  if (!raise || !dbus_message_append_args(raise, DBUS_TYPE_STRING, &windowId, DBUS_TYPE_INVALID)) {
    if (raise) dbus_message_unref(raise);
    dismiss();
    return false;
  }
  if (DBusMessage *shown = bus.ask(raise, settings_.searchWaitMs)) {
    dbus_message_unref(shown);
  } else {
    dismiss();
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.waitMs);
  int answer = -1;
  while (answer < 0 && promptEpoch_ == promptsAt && std::chrono::steady_clock::now() < deadline)
    answer = answered(kPromptPollMs);
  // Its wait ended unanswered: the prompt goes from the screen.
  if (answer < 0) dismiss();
  return answer == 1;
}

std::shared_ptr<DesktopKeyring> DesktopKeyring::ifRunning(Settings settings) {
  if (!serviceRunning()) return nullptr;
  auto keyring = std::make_shared<DesktopKeyring>(std::move(settings));
  QByteArray ignored;
  if (keyring->read(QLatin1String(kProbeName), &ignored) == Outcome::Failed) return nullptr;
  return keyring;
}

DesktopKeyring::DesktopKeyring(Settings settings) : settings_(std::move(settings)) {}

Keyring::Outcome DesktopKeyring::read(const QString &name, QByteArray *secret) {
  const Started at = started();
  if (!unlockFor(Kind::Read, name, at)) return Outcome::Failed;
  QByteArray found;
  const Outcome outcome = run(Kind::Read, name, QByteArray(), &found, at);
  if (outcome == Outcome::Found && secret) *secret = found;
  // A locked item whose unlock was dismissed reads as "not found" too: only
  // a search that finds nothing makes it an empty keyring.
  if (outcome == Outcome::Missing &&
      (interrupted(at) || searchItems(settings_.service, name, settings_.searchWaitMs) != Search::None))
    return Outcome::Failed;
  return outcome;
}

bool DesktopKeyring::write(const QString &name, const QByteArray &secret) {
  const Started at = started();
  return unlockFor(Kind::Write, name, at) && run(Kind::Write, name, secret, nullptr, at) == Outcome::Found;
}

bool DesktopKeyring::remove(const QString &name) {
  const Started at = started();
  return unlockFor(Kind::Remove, name, at) && run(Kind::Remove, name, QByteArray(), nullptr, at) != Outcome::Failed;
}

Keyring::Outcome DesktopKeyring::run(Kind kind, const QString &name, const QByteArray &secret, QByteArray *read,
                                     const Started &at) {
  if (!QCoreApplication::instance() || interrupted(at)) return Outcome::Failed;
  auto answer = std::make_shared<Answer>();
  QObject *context = nullptr;
  {
    std::lock_guard<std::mutex> lock(jobThreadLock());
    context = jobThreadContext();
    if (QThread::currentThread() == context->thread()) return Outcome::Failed;  // would wait on itself
    waitingJobs().push_back([kind, name, secret, service = settings_.service, answer](QObject *parent) {
      QKeychain::Job *job = nullptr;
      switch (kind) {
        case Kind::Read:
          job = new QKeychain::ReadPasswordJob(service, parent);
          break;
        case Kind::Write: {
          auto *writing = new QKeychain::WritePasswordJob(service, parent);
          writing->setBinaryData(secret);
          job = writing;
          break;
        }
        case Kind::Remove:
          job = new QKeychain::DeletePasswordJob(service, parent);
          break;
      }
      job->setAutoDelete(true);
      job->setInsecureFallback(false);
      job->setKey(name);
      QObject::connect(job, &QKeychain::Job::finished, parent, [kind, answer](QKeychain::Job *finished) {
        Outcome outcome = Outcome::Failed;
        QByteArray found;
        if (finished->error() == QKeychain::NoError) {
          outcome = Outcome::Found;
          if (kind == Kind::Read) found = static_cast<QKeychain::ReadPasswordJob *>(finished)->binaryData();
        } else if (finished->error() == QKeychain::EntryNotFound) {
          outcome = Outcome::Missing;
        }
        {
          std::lock_guard<std::mutex> lock(answer->lock);
          answer->outcome = outcome;
          answer->secret = found;
          answer->finished = true;
        }
        answer->done.notify_all();
      });
      job->start();
    });
  }
  // Only a wake-up crosses through Qt's queue, made inside Qt by name; the
  // job itself goes through ours, under a lock every thread sees.
  if (!QMetaObject::invokeMethod(context, "startWaitingJobs", Qt::QueuedConnection)) return Outcome::Failed;
  // Looked at now and then: an interrupt ends the wait, not the job (whose
  // answer then lands in `answer` alone).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.waitMs);
  std::unique_lock<std::mutex> lock(answer->lock);
  while (!answer->finished) {
    if (interrupted(at) || std::chrono::steady_clock::now() >= deadline) return Outcome::Failed;
    answer->done.wait_for(lock, std::chrono::milliseconds(kPromptPollMs));
  }
  if (read) *read = answer->secret;
  return answer->outcome;
}

}  // namespace sb

#include "DesktopKeyring.moc"
