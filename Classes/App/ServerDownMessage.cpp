/*
 * Turns a server's code into the notice for the user through one stateless switch, where codes
 * that share a text fall through to one return.
 */
#include "Classes/App/ServerDownMessage.h"

namespace sb {

ServerDownNotice serverDownNotice(int32_t code) {
  switch (code) {
    case 3000:
      return {false, QString()};
    case 3082:
    case 3112:
    case 3600:
      return {true, QStringLiteral("Server Disconnected")};
    case 6000:
    case 6001:
    case 6002:
    case 10033:
    case 10034:
    case 10035:
    case 10036:
    case 10037:
    case 10039:
    case 10040:
      return {true, QStringLiteral("Server Setting Updated")};
    case 6012:
    case 6013:
    case 6014:
      return {true, QStringLiteral("Account Modified")};
    case 6015:
      return {true, QStringLiteral("Network Setting Changed")};
    // Any unlisted code, even 10038 inside the run above, still raises an alert, without a
    // message; only 3000 stays quiet.
    default:
      return {true, QString()};
  }
}

}  // namespace sb
