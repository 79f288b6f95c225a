#include "Classes/Platform/DesktopKeyring.h"

#include <qt5keychain/keychain.h>

#include <dbus/dbus.h>

#include <QCoreApplication>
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

// The number of object paths in the array at `iter`; -1 when it is none.
int pathCount(DBusMessageIter *iter) {
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(iter) != DBUS_TYPE_OBJECT_PATH)
    return -1;
  DBusMessageIter paths;
  dbus_message_iter_recurse(iter, &paths);
  int count = 0;
  while (dbus_message_iter_get_arg_type(&paths) == DBUS_TYPE_OBJECT_PATH) {
    ++count;
    dbus_message_iter_next(&paths);
  }
  return count;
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
  DBusError error;
  dbus_error_init(&error);
  DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (!bus) {
    dbus_error_free(&error);
    return Search::Unknown;
  }
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  Search found = Search::Unknown;
  DBusMessage *call = dbus_message_new_method_call(kSecretService, kServicePath, kServiceInterface, kSearchItems);
  if (call) {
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
    DBusMessage *reply = built ? dbus_connection_send_with_reply_and_block(bus, call, waitMs, &error) : nullptr;
    if (reply) {
      // The answer is two arrays of item paths: the unlocked, the locked.
      DBusMessageIter iter;
      if (dbus_message_iter_init(reply, &iter)) {
        const int unlocked = pathCount(&iter);
        const int locked = dbus_message_iter_next(&iter) ? pathCount(&iter) : -1;
        if (unlocked >= 0 && locked >= 0) found = unlocked + locked > 0 ? Search::Found : Search::None;
      }
      dbus_message_unref(reply);
    }
    dbus_message_unref(call);
  }
  dbus_error_free(&error);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return found;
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
  QByteArray found;
  const Outcome outcome = run(Kind::Read, name, QByteArray(), &found);
  if (outcome == Outcome::Found && secret) *secret = found;
  // A locked item whose unlock was dismissed reads as "not found" too: only
  // a search that finds nothing makes it an empty keyring.
  if (outcome == Outcome::Missing && searchItems(settings_.service, name, settings_.searchWaitMs) != Search::None)
    return Outcome::Failed;
  return outcome;
}

bool DesktopKeyring::write(const QString &name, const QByteArray &secret) {
  return run(Kind::Write, name, secret, nullptr) == Outcome::Found;
}

bool DesktopKeyring::remove(const QString &name) {
  return run(Kind::Remove, name, QByteArray(), nullptr) != Outcome::Failed;
}

Keyring::Outcome DesktopKeyring::run(Kind kind, const QString &name, const QByteArray &secret, QByteArray *read) {
  if (!QCoreApplication::instance()) return Outcome::Failed;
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
  std::unique_lock<std::mutex> lock(answer->lock);
  if (!answer->done.wait_for(lock, std::chrono::milliseconds(settings_.waitMs), [&] { return answer->finished; }))
    return Outcome::Failed;
  if (read) *read = answer->secret;
  return answer->outcome;
}

}  // namespace sb

#include "DesktopKeyring.moc"
