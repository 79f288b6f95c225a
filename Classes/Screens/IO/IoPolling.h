// The periods of the digital I/O screens' polling, and the pictures they
// show. The periods are settings so that tests can shorten them.
#pragma once

#include <QPixmap>
#include <QString>
#include <cstdint>
#include <functional>

namespace sb {

struct IoPolling {
  int64_t outputPassMicros = 3000000;   // a normal pass over the outputs
  int64_t forcingPassMicros = 1000000;  // a pass while an output is forced
  int32_t forceMisses = 10;             // reads that may disagree before the screen is given back
  int64_t inputPassMicros = 1000000;    // a pass over the inputs
  int inputRefreshMs = 3000;            // the input lamps' refresh (a TimerService period)

  // The one set the screens use.
  static IoPolling &current();
};

// Which camera a screen addresses: unset for the whole site, else the single-
// camera screen's current channel.
using CurrentChannel = std::function<int32_t()>;

// The pictures by name: "lightred.png" (input on), "lightblue.png" (input
// off), "Back_48x48_nor.png" and "Back_32x32_nor.png".
QPixmap ioPicture(const QString &name);

}  // namespace sb
