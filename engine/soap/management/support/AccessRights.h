#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"

namespace SoapBindings {

// The access-right check on a role's bit strings. A bit string has one
// character per bit index from 0; "1" grants, any other character withholds,
// and an index at or past its end is not covered by that string. The index
// of a right is the position of its code in the access-right table entry of
// the item's type; a code the entry does not list is never granted.
class AccessRights {
 public:
  using Table = std::vector<OrvoBoreaManagementService::Table *>;
  enum class Bit { kGranted, kWithheld, kNotCovered };

  // The type of the general items, whose rights sit in the role's general string.
  static constexpr unsigned short kGeneralItemType = 1;

  static Bit bit(const std::string &bits, std::size_t index);
  // False when the table has no entry for the type or the entry lacks the code.
  static bool bitIndex(const Table &table, unsigned short itemType, unsigned int code, std::size_t *index);

  // A right on the general items.
  static bool generalRight(const OrvoBoreaManagementService::Role &role, const Table &table, unsigned int code);
  // A right on a server itself (its own entry in the role's server list).
  static bool serverRight(const OrvoBoreaManagementService::Role &role, const Table &table, ULONG64 serverId,
                          unsigned int code);
  // A right on a device of a server: the device's own string, else the
  // role's default string for devices of that type.
  static bool deviceRight(const OrvoBoreaManagementService::Role &role, const Table &table, ULONG64 serverId,
                          ULONG64 deviceId, unsigned short deviceType, unsigned int code);
};

}  // namespace SoapBindings
