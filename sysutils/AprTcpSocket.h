#pragma once

#include "sysutils/AprSocket.h"
