/*
 * Converts events to and from the dictionaries a StoredList reads and writes, with elementsOf()
 * building that form for both load() and save() and leaving out null events, so a list with nulls
 * is stored shorter than it was passed.
 */
#include "Classes/Store/EventListFile.h"

#include "Classes/Store/SiteStore.h"
#include "sysutils/EngineLog.h"

namespace sb {

namespace {

QVariantList elementsOf(const std::vector<std::shared_ptr<Eventinfo>> &events) {
  QVariantList elements;
  for (const auto &event : events)
    if (event) elements << event->getPropertyDic();
  return elements;
}

}  // namespace

const char EventListFile::kEventList[] = "EventList.plist";

QString EventListFile::shippedFolder() { return SiteStore::shippedFolder(); }

EventListFile::EventListFile(const QString &documentsFolder, const QString &shipped)
    : file_(QLatin1String(kEventList), documentsFolder, shipped) {}

std::vector<std::shared_ptr<Eventinfo>> EventListFile::load() {
  std::vector<std::shared_ptr<Eventinfo>> events;
  for (const QVariant &element : file_.load())
    events.push_back(std::make_shared<Eventinfo>(Eventinfo::initWithDictionary(element.toMap())));
  // Built from the converted events, not the raw elements, so the baseline has the same form as
  // the list save() hands over later.
  file_.setBaseline(elementsOf(events));
  return events;
}

bool EventListFile::save(const std::vector<std::shared_ptr<Eventinfo>> &events) {
  const QVariantList elements = elementsOf(events);
  // On this path save() writes nothing and logs nothing, yet returns true, so true does not prove
  // the events were stored.
  if (file_.keepsDamagedFile(elements)) return true;
  const bool written = file_.save(elements, Eventinfo::getKeys());
  if (!written) SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Failed to write the Event List\n");
  return written;
}

}  // namespace sb
