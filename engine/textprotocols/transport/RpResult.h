// Result codes of the text-protocol requests.
#pragma once

enum RpResult : int {
  kRpOk = 0,
  kRpRefused = 1,
  kRpStatusError = 2,  // a status other than 200, or none
  kRpLoginRefused = 3,
  kRpInvalidDate = 4,
  kRpTalkRefused = 4,  // TALK answered with a status other than 200
  kRpPushRefused = 4,  // REGPN answered 615
  kRpNotFound = 6,
  kRpNoConnection = 7,  // no connection, transport failure, unusable or oversized reply
  kRpBadArgument = 8,   // also login status 602
  kRpNotLoggedIn = 9,
  kRpPresetFull = 10,
};

// Reply statuses the logins tell apart.
enum RpStatus : int {
  kRpStatusOk = 200,
  kRpStatusServerError = 500,
  kRpStatusLoginFailed602 = 602,
  kRpStatusRoppUpperBound = 604,
  kRpStatusRoppRefused605 = 605,
  kRpStatusRospUpperBound = 606,
  kRpStatusRospRefused607 = 607,
  kRpStatusRefused613 = 613,
};
