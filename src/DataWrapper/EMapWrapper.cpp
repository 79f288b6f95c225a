/*
 * Holds a private copy of one map record and lets Qt code read and edit it, converting texts
 * between QString and std::string. The record's indicators sit in one list and are addressed by
 * position; a sub-map is an entry of that list with its own kind. The indicator accessors go
 * through one bounds-checked lookup and report a bad number by returning false. Adding, inserting
 * or removing entries shifts positions and can invalidate pointers into the list, so neither
 * should be kept across such a call.
 */
#include "src/DataWrapper/EMapWrapper.h"

#include <QDataStream>

#include <cmath>
#include <limits>

namespace {

struct KindName {
  int32_t kind;
  const char* name;
};

// Also serves as the list of known kinds: AddIndicator refuses a kind that has no row here.
const KindName kKindNames[] = {
    {kEMapServerIndicator, "ServerIndicator"},
    {kEMapVideoDeviceIndicator, "VideoDeviceIndicator"},
    {kEMapCameraIndicator, "CameraIndicator"},
    {kEMapIODeviceIndicator, "IODeviceIndicator"},
    {kEMapIOIndicator, "IOIndicator"},
    {kEMapMetadataSourceIndicator, "MetadataSourceIndicator"},
    {kEMapMetadataNodeIndicator, "MetadataNodeIndicator"},
    {kEMapIndicator, "EMapIndicator"},
};

constexpr int32_t kDefaultImageId = -1;
constexpr int32_t kDefaultIconSize = 60;
constexpr int32_t kDefaultIconPosition = 30;

// Relies on the numeric order of the kinds. A new kind with a value between these two is treated
// as a device, with a server id and a device id.
bool IsDeviceKind(int32_t kind) { return kind >= kEMapVideoDeviceIndicator && kind <= kEMapMetadataNodeIndicator; }

void RegisterMetaTypes() {
  // Once per process, whichever thread builds the first wrapper.
  static const bool registered = [] {
    qRegisterMetaType<CEMapWrapper*>("CEMapWrapper*");
    // Needs both stream operators declared for the pointer type; they are defined at the end of
    // the file.
    qRegisterMetaTypeStreamOperators<CEMapWrapper*>("CEMapWrapper*");
    qRegisterMetaType<QList<CEMapWrapper*> >("QList<CEMapWrapper*>");
    qRegisterMetaType<IEMapDataWrapper*>("IEMapDataWrapper*");
    return true;
  }();
  (void)registered;
}

// Truncated toward zero; a value beyond the 32-bit range stops at its end
// (the conversion of such a double is undefined), NaN gives 0.
int32_t TruncateAngle(double angle) {
  // Has to come first: NaN compares false with both limits and would otherwise reach the cast.
  if (std::isnan(angle)) return 0;
  if (angle >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (angle <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  // Drops the fraction: 359.9 gives 359 and -0.5 gives 0.
  return static_cast<int32_t>(angle);
}

}  // namespace

// Returns a string literal that the caller must not free, or null for an unknown kind.
const char* EMapIndicatorKindName(int32_t kind) {
  for (const KindName& row : kKindNames)
    if (row.kind == kind) return row.name;
  return nullptr;
}

// Sets only image, size and position; the other fields keep what they held. A null record is
// ignored.
void InitEMapDefaults(SEMapIndicatorInfo* record) {
  if (!record) return;
  record->imageId = kDefaultImageId;
  record->scaledWidth = kDefaultIconSize;
  record->scaledHeight = kDefaultIconSize;
  record->relativePosX = kDefaultIconPosition;
  record->relativePosY = kDefaultIconPosition;
}

// Copies the record, so later edits do not reach the caller's original.
CEMapWrapper::CEMapWrapper(const SEMapIndicatorInfo& record) : record_(record) { RegisterMetaTypes(); }

// Valid numbers run from 0 to the list size less one; others give null. The sign is tested before
// the cast, which would turn a negative number into a huge one.
SEMapIndicatorInfo* CEMapWrapper::Indicator(int32_t number) {
  if (number < 0 || static_cast<size_t>(number) >= record_.subIndicatorList.size()) return nullptr;
  return &record_.subIndicatorList[static_cast<size_t>(number)];
}

// Borrows the bounds check of the other overload; the const result still keeps callers from
// writing.
const SEMapIndicatorInfo* CEMapWrapper::Indicator(int32_t number) const {
  return const_cast<CEMapWrapper*>(this)->Indicator(number);
}

void CEMapWrapper::SetName(const QString& name) { record_.name = name.toStdString(); }
void CEMapWrapper::SetImageId(int32_t imageId) { record_.imageId = imageId; }
// Kept beside the record and not in it, so a copy made through GetRecord, as in InsertSubMap, does
// not carry the file.
void CEMapWrapper::SetImageFile(const QString& file) { imageFile_ = file; }
void CEMapWrapper::SetInfo(const QString& info) { record_.info = info.toStdString(); }

bool CEMapWrapper::SetIndicatorIconImageId(int32_t number, int32_t iconImageId) {
  SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator) return false;
  indicator->iconImageId = iconImageId;
  return true;
}

bool CEMapWrapper::SetIndicatorPosition(int32_t number, int32_t x, int32_t y) {
  SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator) return false;
  indicator->relativePosX = x;
  indicator->relativePosY = y;
  return true;
}

bool CEMapWrapper::SetIndicatorScaledWidth(int32_t number, int32_t width) {
  SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator) return false;
  indicator->scaledWidth = width;
  return true;
}

bool CEMapWrapper::SetIndicatorScaledHeight(int32_t number, int32_t height) {
  SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator) return false;
  indicator->scaledHeight = height;
  return true;
}

// The record stores whole numbers, so 45.7 reads back as 45.0.
bool CEMapWrapper::SetIndicatorRotateAngle(int32_t number, double angle) {
  SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator) return false;
  indicator->rotateAngle = TruncateAngle(angle);
  return true;
}

// The kind decides where the pair goes. Devices store both ids, a server takes only the first, and
// a sub-map takes only the second, as its own id. Other kinds are refused and left unchanged.
bool CEMapWrapper::SetIndicatorAssociateId(int32_t number, uint64_t first, uint64_t second) {
  SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator) return false;
  if (IsDeviceKind(indicator->kind)) {
    indicator->associateServerId = first;
    indicator->associateDeviceId = second;
  } else if (indicator->kind == kEMapServerIndicator) {
    indicator->associateServerId = first;
  } else if (indicator->kind == kEMapIndicator) {
    indicator->id = second;
  } else {
    return false;
  }
  return true;
}

QString CEMapWrapper::GetName() const { return QString::fromStdString(record_.name); }
uint64_t CEMapWrapper::GetId() const { return record_.id; }
int32_t CEMapWrapper::GetImageId() const { return record_.imageId; }
QString CEMapWrapper::GetImageFile() const { return imageFile_; }
QString CEMapWrapper::GetInfo() const { return QString::fromStdString(record_.info); }

int32_t CEMapWrapper::GetIndicatorCount() const { return static_cast<int32_t>(record_.subIndicatorList.size()); }

bool CEMapWrapper::GetIndicatorKind(int32_t number, int32_t* kind) const {
  const SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator || !kind) return false;
  *kind = indicator->kind;
  return true;
}

// Compares pairs as GetIndicatorAssociateId reports them, which puts 0 in the unused half: server
// 7 is found by (7, 0) and sub-map 7 by (0, 7). The kind itself is not compared, and the first
// match wins.
int32_t CEMapWrapper::FindIndicator(uint64_t first, uint64_t second) const {
  for (int32_t i = 0; i < GetIndicatorCount(); ++i) {
    uint64_t a = 0, b = 0;
    if (GetIndicatorAssociateId(i, &a, &b) && a == first && b == second) return i;
  }
  return -1;
}

bool CEMapWrapper::GetIndicatorIconImageId(int32_t number, int32_t* iconImageId) const {
  const SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator || !iconImageId) return false;
  *iconImageId = indicator->iconImageId;
  return true;
}

bool CEMapWrapper::GetIndicatorPosition(int32_t number, int32_t* x, int32_t* y) const {
  const SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator || !x || !y) return false;
  *x = indicator->relativePosX;
  *y = indicator->relativePosY;
  return true;
}

bool CEMapWrapper::GetIndicatorScaledWidth(int32_t number, int32_t* width) const {
  const SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator || !width) return false;
  *width = indicator->scaledWidth;
  return true;
}

bool CEMapWrapper::GetIndicatorScaledHeight(int32_t number, int32_t* height) const {
  const SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator || !height) return false;
  *height = indicator->scaledHeight;
  return true;
}

bool CEMapWrapper::GetIndicatorRotateAngle(int32_t number, double* angle) const {
  const SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator || !angle) return false;
  *angle = static_cast<double>(indicator->rotateAngle);
  return true;
}

// Mirror of SetIndicatorAssociateId. The outputs are written only when the result is true.
bool CEMapWrapper::GetIndicatorAssociateId(int32_t number, uint64_t* first, uint64_t* second) const {
  const SEMapIndicatorInfo* indicator = Indicator(number);
  if (!indicator || !first || !second) return false;
  if (IsDeviceKind(indicator->kind)) {
    *first = indicator->associateServerId;
    *second = indicator->associateDeviceId;
  } else if (indicator->kind == kEMapServerIndicator) {
    *first = indicator->associateServerId;
    *second = 0;
  } else if (indicator->kind == kEMapIndicator) {
    *first = 0;
    *second = indicator->id;
  } else {
    return false;
  }
  return true;
}

// Points at the live record, so edits made through it change this wrapper; it is valid only as
// long as the wrapper.
SEMapIndicatorInfo* CEMapWrapper::GetRecord() { return &record_; }

// Searches the direct entries only, not the lists inside sub-maps.
SEMapIndicatorInfo* CEMapWrapper::FindSubMapRecord(uint64_t id) {
  for (SEMapIndicatorInfo& entry : record_.subIndicatorList)
    if (entry.kind == kEMapIndicator && entry.id == id) return &entry;
  return nullptr;
}

// Appends at the end and returns the new position, or -1 for an unknown kind. Only sub-maps get
// the map defaults; other kinds keep the initial values of the record type.
int32_t CEMapWrapper::AddIndicator(int32_t kind) {
  if (!EMapIndicatorKindName(kind)) return -1;
  SEMapIndicatorInfo entry;
  entry.kind = kind;
  if (kind == kEMapIndicator) InitEMapDefaults(&entry);
  record_.subIndicatorList.push_back(entry);
  return GetIndicatorCount() - 1;
}

// Puts a copy of the map right behind the sub-map with the id of after. With camera, map 5, map 9
// in the list and after being map 5, the match is at 1 and the copy goes to 2, ahead of map 9. If
// after is null or not found, the copy goes to the front.
void CEMapWrapper::InsertSubMap(IEMapDataWrapper* map, IEMapDataWrapper* after) {
  if (!map) return;
  // Copied before the list changes: the map may be this wrapper itself.
  SEMapIndicatorInfo copy = *map->GetRecord();
  std::vector<SEMapIndicatorInfo>& list = record_.subIndicatorList;
  size_t at = 0;
  if (after) {
    const uint64_t afterId = after->GetRecord()->id;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].kind == kEMapIndicator && list[i].id == afterId) {
        at = i + 1;
        break;
      }
    }
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
}

// Removes every sub-map entry with this id, duplicates included, while RemoveSubMapById stops at
// the first.
void CEMapWrapper::RemoveSubMap(IEMapDataWrapper* map) {
  if (!map) return;
  const uint64_t id = map->GetId();
  std::vector<SEMapIndicatorInfo>& list = record_.subIndicatorList;
  // erase returns the following entry, so the iterator advances only when nothing was removed;
  // otherwise the second of two adjacent duplicates would be skipped.
  for (auto it = list.begin(); it != list.end();) {
    if (it->kind == kEMapIndicator && it->id == id)
      it = list.erase(it);
    else
      ++it;
  }
}

bool CEMapWrapper::RemoveSubMapById(uint64_t id) {
  // An id of 0 is refused even if a sub-map carries it; RemoveSubMap has no such check.
  if (id == 0) return false;
  std::vector<SEMapIndicatorInfo>& list = record_.subIndicatorList;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->kind == kEMapIndicator && it->id == id) {
      list.erase(it);
      return true;
    }
  }
  return false;
}

// Moves the sub-maps into a new list in their old order; the other entries are dropped with the
// old list after the swap.
void CEMapWrapper::RemoveNonMapIndicators() {
  std::vector<SEMapIndicatorInfo>& list = record_.subIndicatorList;
  std::vector<SEMapIndicatorInfo> kept;
  for (SEMapIndicatorInfo& entry : list)
    if (entry.kind == kEMapIndicator) kept.push_back(std::move(entry));
  list.swap(kept);
}

QDataStream& operator<<(QDataStream& out, CEMapWrapper* const& map) {
  out << (map != nullptr);
  return out;
}

QDataStream& operator>>(QDataStream& in, CEMapWrapper*& map) {
  (void)map;
  return in;
}
