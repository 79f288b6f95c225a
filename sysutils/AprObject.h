// Common, empty base of the runtime's wrapper objects (events, threads,
// sockets) and of the text-protocol socket and thread bases.
#pragma once

namespace SysUtils {

class AprObject {};

}  // namespace SysUtils
