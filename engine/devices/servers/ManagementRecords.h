// The records a site's management agent holds of the site and answers the
// rest of the engine from: event types, video matrices, the server's
// access-right table, and the login states the dispatcher steps through.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// Where the dispatcher stands with a site's login.
enum ELoginState : int {
  kLoginStateLoggedOut = 0,
  kLoginStateLoggingIn = 1,
  kLoginStateLoggedIn = 2,
  kLoginStateLoggingOut = 3,
};

// One event type a server offers, or a metadata node's custom event.
struct SEventTypeItem {
  uint32_t eventId = 0;
  int32_t category = -1;
  QString name;
  uint64_t sourceDeviceId = 0;  // 0 for a server's own events; the node for custom events
};

// One video matrix of the site.
struct SMatrixInfo {
  uint64_t id = 0;
  uint32_t monitorNumbers = 0;
  uint32_t port = 0;
  std::string ip;
  std::string name;
  std::string info;
  bool isShowInfo = false;
  uint32_t infoMask = 0;
};

// Where each item of one access type stands in the role's bit strings.
struct SAccessRightTableEntry {
  uint16_t type = 0;
  std::vector<uint32_t> bitCodes;  // item codes, by position
  std::string defaultBits;
};
