#include "engine/devices/emap/IEmapAgent.h"
