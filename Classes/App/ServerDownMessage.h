// What the user is told when a server of the open site goes down or changes
// under the live view: every code returns to the site list; most of them
// then show a "Warning Message" alert whose text depends on the code.
#pragma once

#include <QString>
#include <cstdint>

namespace sb {

struct ServerDownNotice {
  // False for the quiet return (the user logged out elsewhere).
  bool showAlert = true;
  // The localisation key of the alert's message; empty: the alert shows
  // its title alone.
  QString message;
};

ServerDownNotice serverDownNotice(int32_t code);

}  // namespace sb
