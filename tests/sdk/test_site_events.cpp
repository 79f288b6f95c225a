// Events of a site handle: pushed on the site's management event session,
// translated by the live table and handed to the type-3 event callbacks
// (their sources as camera keys) and the site event callbacks (their ids).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "SiteSession.h"

namespace rosdk {
namespace {

using namespace FakeSite::Both;
using namespace std::chrono_literals;
using SiteTest::SiteSession;

// What one callback received, as "id central/local".
class Received {
 public:
  static void OnEvent(const ST_Rp_Event *event, void *self) {
    static_cast<Received *>(self)->Add(
        event->eventID, std::to_string(event->sourceID.centralID) + "/" + std::to_string(event->sourceID.localID));
  }
  static void OnSiteEvent(const ST_Rp_Event_Ext *event, void *self) {
    static_cast<Received *>(self)->Add(
        event->eventID, std::to_string(event->sourceID.centralID) + "/" + std::to_string(event->sourceID.localID));
  }
  // Waits until an event of `id` has arrived.
  bool WaitFor(int32_t id) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] {
      for (const std::string &line : lines_)
        if (line.rfind(std::to_string(id) + " ", 0) == 0) return true;
      return false;
    });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }

 private:
  void Add(int32_t id, const std::string &source) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      lines_.push_back(std::to_string(id) + " " + source);
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// The site, with the door contact's events paired with an action: only
// paired events are relayed.
FakeManagementServer::Site PairedSite() {
  FakeManagementServer::Site paired = SiteRig::ReachableBothSite();
  for (unsigned int id : {3001u, 3400u, 8001u, 3600u, 4101u})
    paired.eventActions.push_back({kRecorder1, kDoorInput, id, "paired", {}, 2, 0});
  return paired;
}

class SiteEvents : public SiteSession {
 protected:
  SiteEvents() : SiteSession(PairedSite()) {}
};

// Two type-3 callbacks and a site event callback on one handle: each
// callback receives each event once, 3001 is dropped, 3400 arrives as 3401
// and 8001 as 3304; the type-3 callbacks see the source as a camera key.
TEST_F(SiteEvents, EventsReachEveryCallbackOnceTranslated) {
  ASSERT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_OK);
  ASSERT_TRUE(WaitForAllDevices());
  ST_Rp_ServerList servers{};
  ASSERT_EQ(RoSDK_GetServerList(handle, &servers), RoSDK_OK);
  int north = -1;
  for (int32_t i = 0; i < servers.size; ++i)
    if (servers.items[i].ID.centralID == kRecorder1) north = i;
  RoSDK_FreeServerList(handle, &servers);
  ASSERT_GE(north, 0);

  Received first, second, siteEvents;
  RoSDKCallbackHandle *registrations[3] = {};
  ASSERT_EQ(RoSDK_RegisterEventCallback(handle, &registrations[0], Received::OnEvent, &first), RoSDK_OK);
  ASSERT_EQ(RoSDK_RegisterEventCallback(handle, &registrations[1], Received::OnEvent, &second), RoSDK_OK);
  ASSERT_EQ(RoSDK_RegisterSiteEventCallback(handle, &registrations[2], Received::OnSiteEvent, &siteEvents), RoSDK_OK);

  // Events arrive in order: the last one closes the stretch.
  for (unsigned int id : {3001u, 3400u, 8001u, 3600u}) ASSERT_TRUE(site.PushEvent(id, kRecorder1, kDoorInput));
  for (Received *callback : {&first, &second, &siteEvents}) ASSERT_TRUE(callback->WaitFor(3600));

  const std::string key = std::to_string(north) + "/" + std::to_string(kDoorInput);
  const std::vector<std::string> keyed = {"3401 " + key, "3304 " + key, "3600 " + key};
  EXPECT_EQ(first.Lines(), keyed);
  EXPECT_EQ(second.Lines(), keyed);
  const std::string ids = std::to_string(kRecorder1) + "/" + std::to_string(kDoorInput);
  EXPECT_EQ(siteEvents.Lines(), (std::vector<std::string>{"3401 " + ids, "3304 " + ids, "3600 " + ids}));

  // An unregistered callback hears nothing more.
  EXPECT_EQ(RoSDK_UnregisterEventCallback(registrations[0]), RoSDK_OK);
  ASSERT_TRUE(site.PushEvent(4101, kRecorder1, kDoorInput));
  ASSERT_TRUE(second.WaitFor(4101));
  EXPECT_EQ(first.Lines().size(), 3u);
  EXPECT_EQ(RoSDK_UnregisterEventCallback(registrations[1]), RoSDK_OK);
  EXPECT_EQ(RoSDK_UnregisterSiteEventCallback(registrations[2]), RoSDK_OK);
}

// Type 5 has site event callbacks only.
TEST_F(SiteEvents, TheExtendedTypeRefusesTypeThreeEventCallbacks) {
  ASSERT_EQ(LogIn(RoSDK_TYPE_SITE_EXT), RoSDK_OK);
  Received received;
  RoSDKCallbackHandle *registration = nullptr;
  EXPECT_EQ(RoSDK_RegisterEventCallback(handle, &registration, Received::OnEvent, &received), RoSDK_ETYPE);
  EXPECT_EQ(registration, nullptr);
  ASSERT_EQ(RoSDK_RegisterSiteEventCallback(handle, &registration, Received::OnSiteEvent, &received), RoSDK_OK);
  EXPECT_EQ(RoSDK_UnregisterSiteEventCallback(registration), RoSDK_OK);
}

}  // namespace
}  // namespace rosdk
