/*
 * Keeps one in-memory list of events, filled by loadEventList and written back only by
 * saveEventList, so a caller that adds, marks or removes has to save afterwards. Loading assigns
 * over the whole list, so it belongs before the first add. Adding and removing build a second
 * vector and swap it in under the lock, while marking read and taking out a name alter the shared
 * event objects in place.
 */
#include "Classes/Store/EventStore.h"

#include <QStringList>

namespace sb {

namespace {

const QChar kNameSeparator = QLatin1Char(',');

// The user names compare as one text, order included: "ann,bob" and "bob,ann" make different
// events.
bool sameFields(const Eventinfo &a, const Eventinfo &b) {
  return a.serverID == b.serverID && a.cameraID == b.cameraID && a.eventType == b.eventType && a.username == b.username;
}

// The stored copy a list row stands for: as sameEvent, but two events
// without a time match too, so such an event can be marked read as well.
bool sameStoredRecord(const Eventinfo &stored, const Eventinfo &row) {
  if (!sameFields(stored, row)) return false;
  if (!stored.eventDate.isValid() || !row.eventDate.isValid())
    return !stored.eventDate.isValid() && !row.eventDate.isValid();
  return stored.eventDate.toMSecsSinceEpoch() == row.eventDate.toMSecsSinceEpoch();
}

// The site's user name as its server's events name it.
QString siteUserName(const ServerInfo &site) {
  // Connection types other than 0 and 1 give an empty name, which makes
  // removeEventListByServerInfo leave the list alone.
  if (site.connectionType == 0) return site.userName;
  if (site.connectionType == 1) return site.userName_P2P;
  return QString();
}

// The server kinds that send events to this client.
bool sendsEvents(const ServerInfo &site) {
  return site.serverType == 1 || site.serverType == 2 || site.serverType == 4;
}

}  // namespace

EventStore::EventStore(EventListFile file) : file_(std::move(file)) {}

bool EventStore::sameEvent(const Eventinfo &a, const Eventinfo &b) {
  return sameFields(a, b) && a.eventDate.isValid() && b.eventDate.isValid() &&
         a.eventDate.toMSecsSinceEpoch() == b.eventDate.toMSecsSinceEpoch();
}

bool EventStore::listsUser(const Eventinfo &event, const QString &userName) {
  // Whole names are compared, case included, so "ann" is not found in "anna,bob". Splitting an
  // empty text gives one empty name, so an empty userName matches an event without names.
  return event.username.split(kNameSeparator).contains(userName);
}

void EventStore::loadEventList() {
  std::lock_guard<std::mutex> lock(eventlistCondition_);
  if (loaded_) return;
  eventlist_ = file_.load();
  loaded_ = true;
}

bool EventStore::addEventList(std::shared_ptr<Eventinfo> event) {
  if (!event) return false;
  std::lock_guard<std::mutex> lock(eventlistCondition_);
  // Built aside so that a duplicate met halfway can return with eventlist_ untouched.
  std::vector<std::shared_ptr<Eventinfo>> kept;
  kept.reserve(eventlist_.size() + 1);
  kept.push_back(event);
  int sameServer = 0;
  for (const auto &stored : eventlist_) {
    if (stored->serverID != event->serverID) {
      kept.push_back(stored);
      continue;
    }
    if (sameEvent(*stored, *event)) return false;
    // The new event takes one of the 20 places: of 20 stored for its server the first 19 stay and
    // the last, the oldest, goes.
    if (sameServer < kEventsPerServer - 1) {
      kept.push_back(stored);
      ++sameServer;
    }
  }
  eventlist_.swap(kept);
  return true;
}

bool EventStore::saveEventList() {
  std::lock_guard<std::mutex> lock(eventlistCondition_);
  return file_.save(eventlist_);
}

int32_t EventStore::getUnreadEventCount() const {
  std::lock_guard<std::mutex> lock(eventlistCondition_);
  int32_t unread = 0;
  for (const auto &event : eventlist_)
    if (event->isNotRead != 0) ++unread;
  return unread;
}

std::vector<std::shared_ptr<Eventinfo>> EventStore::getEventListFromServer(const QString &serverID,
                                                                           const QString &userName) const {
  std::lock_guard<std::mutex> lock(eventlistCondition_);
  // Both must be empty: a server ID with an empty userName still goes through listsUser and finds
  // only events with an empty name.
  const bool all = serverID.isEmpty() && userName.isEmpty();
  std::vector<std::shared_ptr<Eventinfo>> copies;
  for (const auto &event : eventlist_)
    if (all || (event->serverID == serverID && listsUser(*event, userName)))
      copies.push_back(std::make_shared<Eventinfo>(*event));
  return copies;
}

void EventStore::setReadEvent(const Eventinfo &event) {
  std::lock_guard<std::mutex> lock(eventlistCondition_);
  for (const auto &stored : eventlist_) {
    if (sameStoredRecord(*stored, event)) {
      stored->isNotRead = 0;
      return;
    }
  }
}

bool EventStore::removeEventListByServerInfo(const ServerInfo &site) {
  if (!sendsEvents(site) || site.serverID.isEmpty()) return true;
  const QString user = siteUserName(site);
  if (user.isEmpty()) return true;
  std::lock_guard<std::mutex> lock(eventlistCondition_);
  std::vector<std::shared_ptr<Eventinfo>> kept;
  for (const auto &event : eventlist_) {
    if (event->serverID != site.serverID || !listsUser(*event, user)) {
      kept.push_back(event);
      continue;
    }
    QStringList names = event->username.split(kNameSeparator);
    names.removeAll(user);
    if (names.isEmpty()) continue;
    event->username = names.join(kNameSeparator);
    // The message's first line names the users the event is for.
    const int lineEnd = event->eventMsg.indexOf(QLatin1Char('\n'));
    const QString otherLines = lineEnd < 0 ? QString() : event->eventMsg.mid(lineEnd);
    // With "bob" taken out of "ann,bob", the message "ann,bob,\nMotion" has its line break at
    // index 8 and becomes "ann,\nMotion"; the tail brings its own line break along.
    event->eventMsg = event->username + kNameSeparator + otherLines;
    kept.push_back(event);
  }
  eventlist_.swap(kept);
  return true;
}

std::vector<std::shared_ptr<Eventinfo>> EventStore::eventlist() const {
  std::lock_guard<std::mutex> lock(eventlistCondition_);
  // Copies the pointers alone: later adds and removals leave the caller's vector as it is, but a
  // change to an event shows through it.
  return eventlist_;
}

}  // namespace sb
