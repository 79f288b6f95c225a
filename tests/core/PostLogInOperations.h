// What a second-generation management service serves for the post-login
// steps, in their order: access rights, role, servers, matrices (the list,
// then the matrices it names), the view and view-profile trees (shared and
// private each), layouts, event couples, the management server's
// event-action items, supported events, volume, failover log, users.
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> &PostLogInOperations() {
  static const std::vector<std::string> operations = {"getAccessRightBitStreamTable",
                                                      "getCurrentRole",
                                                      "getServerList",
                                                      "getMatrixList",
                                                      "getMatrixs",
                                                      "getViewTree",
                                                      "getViewTree",
                                                      "getViewProfileTree",
                                                      "getViewProfileTree",
                                                      "getViewLayoutList",
                                                      "getEventCouplesList",
                                                      "getEventActionItemList",
                                                      "getSupportedEventActionList",
                                                      "getManagementVolume",
                                                      "getFailoverLog",
                                                      "getUserList"};
  return operations;
}
