#include "sysutils/Platform.h"
namespace rodex { int mediaLibraryPlaceholder() { return SysUtils::cpuCount(); } }
