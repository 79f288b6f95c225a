#include "sysutils/Platform.h"
namespace TextProtocols { int libraryPlaceholder() { return SysUtils::cpuCount(); } }
