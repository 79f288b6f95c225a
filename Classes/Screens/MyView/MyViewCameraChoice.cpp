/*
 * Turns a server's device list into switch rows, marks the rows the view already holds, and writes
 * the outcome back into that view. The row builders make the rows, setRows takes them in, and
 * switchChange and selectAll then alter only the rows, so the view stays untouched until save.
 * Cameras are matched on text ids for both the camera and its recording server, within the entry
 * for one server and user. The view is shared through a pointer, so save changes it in place for
 * every holder.
 */
#include "Classes/Screens/MyView/MyViewCameraChoice.h"

#include <algorithm>

#include "Classes/Rules/MyViewCameraRules.h"

namespace sb {

namespace {

// A null name from the SDK becomes an empty string.
QString wideText(const wchar_t *text) { return text ? QString::fromWCharArray(text) : QString(); }

}  // namespace

// The recording server ids are turned into decimal text once, because the view stores its ids as
// text and inScope compares strings.
MyViewCameraChoice::MyViewCameraChoice(std::shared_ptr<MyViewInfo> view, QString serverID, QString userName,
                                       uint64_t recordingServerCID, uint64_t recordingServerLID)
    : view_(std::move(view)),
      serverID_(std::move(serverID)),
      userName_(std::move(userName)),
      rsCentral_(QString::number(static_cast<qulonglong>(recordingServerCID))),
      rsLocal_(QString::number(static_cast<qulonglong>(recordingServerLID))) {}

std::vector<MyViewCameraChoice::Row> MyViewCameraChoice::rowsOfCameras(
    const std::vector<rosdk::ST_Rp_Device> &cameras) {
  std::vector<Row> rows;
  for (const auto &camera : cameras) {
    if (camera.SensorDevices.empty()) continue;
    const rosdk::ST_Rp_ID id = camera.SensorDevices.front().ID;
    rows.push_back(
        Row{QString::number(id.centralID), QString::number(id.localID), QString::fromStdWString(camera.name), false});
  }
  return rows;
}

std::vector<MyViewCameraChoice::Row> MyViewCameraChoice::rowsOfRecordingServer(
    const std::vector<rosdk::ST_Rp_Device_Ext> &cameras) {
  std::vector<Row> rows;
  for (const auto &camera : cameras) {
    // The size is read only when the item pointer is set; a camera without sensors adds no row.
    if (!camera.SensorDevices.items) continue;
    for (uint64_t i = 0; i < camera.SensorDevices.size; ++i) {
      const rosdk::ST_Rp_SubDevice_Ext &sensor = camera.SensorDevices.items[i];
      // Both names go into one arg call, which fills the places in a single pass, so a camera name
      // that itself contains "%2" is not replaced.
      rows.push_back(Row{QString::number(static_cast<qulonglong>(sensor.ID.centralID)),
                         QString::number(static_cast<qulonglong>(sensor.ID.localID)),
                         QStringLiteral("%1-%2").arg(wideText(camera.name), wideText(sensor.name)), false});
    }
  }
  return rows;
}

void MyViewCameraChoice::setRows(std::vector<Row> rows) {
  rows_ = std::move(rows);
  // The "All" flag starts off with new rows, even when the view already holds each of them.
  isSelectAll_ = false;
  initAllSwitch();
}

// A null view returns before the index is written, so the caller's value stays; a search that
// finds nothing sets it to -1.
std::shared_ptr<MyViewServerInfo> MyViewCameraChoice::findEntry(int *index) const {
  if (!view_) return nullptr;
  for (size_t i = 0; i < view_->serverList.size(); ++i) {
    const auto &entry = view_->serverList[i];
    if (entry && entry->serverID == serverID_ && entry->userName == userName_) {
      if (index) *index = static_cast<int>(i);
      return entry;
    }
  }
  if (index) *index = -1;
  return nullptr;
}

bool MyViewCameraChoice::inScope(const MyViewCameraInfo &camera) const {
  return camera.rsCentralID == rsCentral_ && camera.rsLocalID == rsLocal_;
}

// Switch states come from the view again, so changes not yet saved are lost. The index of the
// entry is refreshed in the same search.
void MyViewCameraChoice::initAllSwitch() {
  const auto entry = findEntry(&myviewInfoServerIndex_);
  for (Row &row : rows_) {
    row.on = entry && std::any_of(entry->cameraList.begin(), entry->cameraList.end(), [&](const auto &camera) {
               return camera && camera->camCentralID == row.camCentralID && camera->camLocalID == row.camLocalID &&
                      inScope(*camera);
             });
  }
}

int MyViewCameraChoice::switchesOn() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const Row &row) { return row.on; }));
}

// Gathers three numbers for the rule: the cameras of all entries, those in this scope that save
// would replace, and the rows switched on. With 10 in the view, 4 of them in scope and 6 rows on,
// it passes 10, 4 and 6.
int MyViewCameraChoice::cameraCountIfSaved() const {
  int all = 0;
  if (view_)
    for (const auto &entry : view_->serverList)
      if (entry) all += static_cast<int>(entry->cameraList.size());
  int scoped = 0;
  if (const auto entry = findEntry())
    for (const auto &camera : entry->cameraList)
      if (camera && inScope(*camera)) ++scoped;
  return MyViewCameraRules::countIfSaved(all, scoped, switchesOn());
}

bool MyViewCameraChoice::checkCameraLimit() const { return MyViewCameraRules::mayTurnOnAnother(cameraCountIfSaved()); }

// Flips its own flag instead of taking a value. When the limit stops it, the rows turned on so far
// stay on and so does the flag, so the next call turns everything off.
bool MyViewCameraChoice::selectAll() {
  isSelectAll_ = !isSelectAll_;
  if (!isSelectAll_) {
    for (Row &row : rows_) row.on = false;
    return true;
  }
  for (Row &row : rows_) {
    if (row.on) continue;
    if (!checkCameraLimit()) return false;
    row.on = true;
  }
  return true;
}

bool MyViewCameraChoice::switchChange(int row, bool on) {
  // A row out of range counts as accepted, so the caller shows no limit notice.
  if (row < 0 || row >= rowCount()) return true;
  // The row is set before the check because the count reads the rows; the rule here judges the
  // total with this camera included, while checkCameraLimit asks before adding one.
  rows_[static_cast<size_t>(row)].on = on;
  if (on && !MyViewCameraRules::mayStayOn(cameraCountIfSaved())) {
    rows_[static_cast<size_t>(row)].on = false;
    return false;
  }
  return true;
}

int32_t MyViewCameraChoice::getMaxCameraOrder() const {
  // Starting at -1 gives the first camera of an empty view order 0 in save.
  int32_t most = -1;
  if (view_)
    for (const auto &entry : view_->serverList)
      if (entry)
        for (const auto &camera : entry->cameraList)
          if (camera) most = std::max(most, camera->cameraOrder);
  return most;
}

void MyViewCameraChoice::save() {
  if (!view_) return;
  int index = -1;
  std::shared_ptr<MyViewServerInfo> entry = findEntry(&index);
  // A new entry is added even if no row is on; the clean-up of empty entries below then removes it
  // again.
  if (!entry) {
    entry = std::make_shared<MyViewServerInfo>();
    entry->serverID = serverID_;
    entry->userName = userName_;
    view_->serverList.push_back(entry);
  }
  // Taken before cameras are removed, so new ones sort after all earlier ones. With orders 0 to 4
  // and the last one removed, the next camera gets 5, and the renumbering closes the gap.
  const int32_t most = getMaxCameraOrder();

  // A camera of this scope stays only while the first row naming it is on;
  // one the server no longer lists goes too.
  auto &cameras = entry->cameraList;
  cameras.erase(std::remove_if(cameras.begin(), cameras.end(),
                               [&](const std::shared_ptr<MyViewCameraInfo> &camera) {
                                 // Null pointers are dropped here, which lets the search below
                                 // dereference each camera without a test.
                                 if (!camera) return true;
                                 if (!inScope(*camera)) return false;
                                 const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row &r) {
                                   return r.camCentralID == camera->camCentralID && r.camLocalID == camera->camLocalID;
                                 });
                                 return row == rows_.end() || !row->on;
                               }),
                cameras.end());

  int32_t next = most;
  for (const Row &row : rows_) {
    if (!row.on) continue;
    // A camera already held keeps its order and stored name. Since the search also sees cameras
    // just added, a second row with the same ids adds nothing.
    const bool held = std::any_of(cameras.begin(), cameras.end(), [&](const auto &camera) {
      return camera->camCentralID == row.camCentralID && camera->camLocalID == row.camLocalID && inScope(*camera);
    });
    if (held) continue;
    auto camera = std::make_shared<MyViewCameraInfo>();
    camera->rsCentralID = rsCentral_;
    camera->rsLocalID = rsLocal_;
    camera->camCentralID = row.camCentralID;
    camera->camLocalID = row.camLocalID;
    camera->cameraName = row.cameraName;
    camera->cameraOrder = ++next;
    cameras.push_back(camera);
  }

  auto &servers = view_->serverList;
  // Covers the whole view, not just this server, so entries of other servers that are null or
  // empty go as well.
  servers.erase(std::remove_if(servers.begin(), servers.end(),
                               [](const auto &server) { return !server || server->cameraList.empty(); }),
                servers.end());

  // Orders run across all servers of the view, so the cameras are gathered into one list. The
  // orders list runs parallel to it, and the new numbers are written back by position.
  std::vector<std::shared_ptr<MyViewCameraInfo>> all;
  for (const auto &server : servers)
    for (const auto &camera : server->cameraList)
      if (camera) all.push_back(camera);
  std::vector<int32_t> orders;
  for (const auto &camera : all) orders.push_back(camera->cameraOrder);
  const std::vector<int32_t> renumbered = MyViewCameraRules::renumbered(orders);
  for (size_t i = 0; i < all.size(); ++i) all[i]->cameraOrder = renumbered[i];
  // Removing entries may have shifted this server's entry or dropped it, so the index is looked up
  // afresh.
  myviewInfoServerIndex_ = -1;
  findEntry(&myviewInfoServerIndex_);
}

}  // namespace sb
