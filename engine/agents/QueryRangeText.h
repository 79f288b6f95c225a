// How the agents' log lines write the times of a query: each instant's UTC
// fields as "year / month / day hour : minute : second" without leading
// zeros, a range as its two ends joined by " ~ ".
#pragma once

#include <QByteArray>

#include "sysutils/Time64.h"

QByteArray QueryTimeText(time64_t value);
QByteArray QueryRangeText(time64_t start, time64_t end);
