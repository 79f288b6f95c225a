// The received events, newest first, as the stored event list keeps them:
// at most 20 per server (a new one pushes out that server's oldest and
// leaves other servers' alone), never the same event twice, read marks,
// copies for the event lists, and the events of a deleted site taken out
// name by name. One lock guards the list; every call takes it, so the store
// may be called from any thread.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/Records/Eventinfo.h"
#include "Classes/Records/ServerInfo.h"
#include "Classes/Store/EventListFile.h"

namespace sb {

class EventStore {
 public:
  // Events kept per server.
  static constexpr int kEventsPerServer = 20;

  explicit EventStore(EventListFile file);

  // Reads the stored list once (the shipped one when the file is unreadable).
  void loadEventList();
  // Puts the event first; false (and nothing changed) when the list holds it
  // already. The store keeps the object itself: an alert showing it marks the
  // stored event read.
  bool addEventList(std::shared_ptr<Eventinfo> event);
  // Writes the whole list; false (logged) when the file could not be written,
  // the list in memory stays.
  bool saveEventList();
  int32_t getUnreadEventCount() const;
  // Copies of all events when both texts are empty, else of the events of
  // that server listing that user name.
  std::vector<std::shared_ptr<Eventinfo>> getEventListFromServer(const QString &serverID,
                                                                 const QString &userName) const;
  // Marks the stored copy of `event` read (the caller saves).
  void setReadEvent(const Eventinfo &event);
  // Takes the site's user name out of its server's events: events for that
  // name alone go. Always true (the caller saves).
  bool removeEventListByServerInfo(const ServerInfo &site);

  // The stored events themselves, newest first.
  std::vector<std::shared_ptr<Eventinfo>> eventlist() const;

  // Whether two records denote the same event: equal server, camera, type
  // and user names, and the same instant (an event without a time is no
  // one's twin).
  static bool sameEvent(const Eventinfo &a, const Eventinfo &b);
  // Whether `userName` is one of the names of the event.
  static bool listsUser(const Eventinfo &event, const QString &userName);

 private:
  mutable std::mutex eventlistCondition_;
  EventListFile file_;
  bool loaded_ = false;
  std::vector<std::shared_ptr<Eventinfo>> eventlist_;
};

}  // namespace sb
