// The server-down codes and what the user is told for each: every code
// returns to the site list; 3000 quietly, the others with an alert whose
// message depends on the code (10038 sits inside a range and has none).
#include <gtest/gtest.h>

#include "Classes/App/ServerDownMessage.h"

namespace {

struct DownMessageCase {
  int32_t code;
  bool alert;
  const char *message;
};

const DownMessageCase kDownCases[] = {
    {3000, false, ""},
    {3082, true, "Server Disconnected"},
    {3112, true, "Server Disconnected"},
    {3600, true, "Server Disconnected"},
    {6000, true, "Server Setting Updated"},
    {6001, true, "Server Setting Updated"},
    {6002, true, "Server Setting Updated"},
    {10033, true, "Server Setting Updated"},
    {10035, true, "Server Setting Updated"},
    {10037, true, "Server Setting Updated"},
    {10038, true, ""},
    {10039, true, "Server Setting Updated"},
    {10040, true, "Server Setting Updated"},
    {10041, true, ""},
    {10032, true, ""},
    {6003, true, ""},
    {6012, true, "Account Modified"},
    {6013, true, "Account Modified"},
    {6014, true, "Account Modified"},
    {6015, true, "Network Setting Changed"},
    {6016, true, ""},
    {0, true, ""},
    {-1, true, ""},
    {2999, true, ""},
    {3001, true, ""},
};

TEST(ServerDownMessage, EachCodeGivesItsAlertAndMessage) {
  for (const DownMessageCase &c : kDownCases) {
    SCOPED_TRACE(c.code);
    const sb::ServerDownNotice notice = sb::serverDownNotice(c.code);
    EXPECT_EQ(notice.showAlert, c.alert);
    EXPECT_EQ(notice.message, QString::fromUtf8(c.message));
  }
}

}  // namespace
