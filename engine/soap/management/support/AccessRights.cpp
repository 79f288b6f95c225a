/*
 * Answers whether a role grants a right, working on the role's bit strings and the access-right
 * table. Each check first turns the right's code into a position with `bitIndex`, then reads that
 * position in the general, server or device string with `bit`. Only device rights have a second
 * source, the role's default for the device type. A missing entry, an unknown code or a string
 * that is too short ends in a refusal.
 */
#include "engine/soap/management/support/AccessRights.h"

namespace SoapBindings {

namespace mgmt = OrvoBoreaManagementService;

AccessRights::Bit AccessRights::bit(const std::string &bits, std::size_t index) {
  // With "101", index 1 is withheld and index 3 is not covered; an empty string covers nothing.
  if (index >= bits.size()) return Bit::kNotCovered;
  return bits[index] == '1' ? Bit::kGranted : Bit::kWithheld;
}

bool AccessRights::bitIndex(const Table &table, unsigned short itemType, unsigned int code, std::size_t *index) {
  for (const mgmt::Table *entry : table) {
    if (!entry || entry->type != itemType) continue;
    const std::vector<unsigned int> &codes = entry->bitCodes.bit;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      // For the codes 10, 20, 30 the code 20 gives index 1.
      if (codes[i] == code) {
        *index = i;
        return true;
      }
    }
    // The first entry of the type decides; a later entry of the same type is not consulted.
    return false;
  }
  return false;
}

bool AccessRights::generalRight(const mgmt::Role &role, const Table &table, unsigned int code) {
  std::size_t index = 0;
  return bitIndex(table, kGeneralItemType, code, &index) &&
         bit(role.generalItemAccessBitStream, index) == Bit::kGranted;
}

namespace {

const mgmt::ServerItemForBitStream *serverEntry(const mgmt::Role &role, ULONG64 serverId) {
  if (!role.serverList) return nullptr;
  for (const mgmt::ServerItemForBitStream *item : role.serverList->item)
    if (item && item->Id == serverId) return item;
  return nullptr;
}

}  // namespace

bool AccessRights::serverRight(const mgmt::Role &role, const Table &table, ULONG64 serverId, unsigned int code) {
  const mgmt::ServerItemForBitStream *server = serverEntry(role, serverId);
  std::size_t index = 0;
  return server && bitIndex(table, server->Type, code, &index) && bit(server->bits, index) == Bit::kGranted;
}

bool AccessRights::deviceRight(const mgmt::Role &role, const Table &table, ULONG64 serverId, ULONG64 deviceId,
                               unsigned short deviceType, unsigned int code) {
  std::size_t index = 0;
  // Leaving here matters: `index` would still be 0, and the check would go on to test the first
  // right of the type.
  if (!bitIndex(table, deviceType, code, &index)) return false;
  if (const mgmt::ServerItemForBitStream *server = serverEntry(role, serverId)) {
    if (server->deviceList) {
      for (const mgmt::ItemForBitStream *device : server->deviceList->item) {
        if (!device || device->Id != deviceId) continue;
        const Bit own = bit(device->bits, index);
        // With the device string "10", index 1 is refused even if the default grants it, while
        // index 2 is left to the default.
        if (own != Bit::kNotCovered) return own == Bit::kGranted;
        break;
      }
    }
  }
  for (const mgmt::ItemForDefaultBitStream *byType : role.defaultDeviceAccessBitStreamList.item)
    if (byType && byType->Type == deviceType) return bit(byType->bits, index) == Bit::kGranted;
  return false;
}

}  // namespace SoapBindings
