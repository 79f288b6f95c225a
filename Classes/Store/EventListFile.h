// The stored event list "EventList.plist": the events newest first, one
// dictionary each, read (else the shipped copy) and written whole. The
// rules of the list itself and its lock belong to the event store.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "Classes/Records/Eventinfo.h"
#include "Classes/Store/StoredList.h"

namespace sb {

class EventListFile {
 public:
  static const char kEventList[];  // "EventList.plist"

  // The folder of the lists the client ships.
  static QString shippedFolder();

  EventListFile(const QString &documentsFolder, const QString &shipped = EventListFile::shippedFolder());

  std::vector<std::shared_ptr<Eventinfo>> load();
  // Logs "Failed to write the Event List" when nothing was written.
  bool save(const std::vector<std::shared_ptr<Eventinfo>> &events);

 private:
  StoredList file_;
};

}  // namespace sb
