// Digital I/O, PTZ and presets, capabilities and stream profiles of site
// cameras. Type 3 addresses a camera by its key, which must resolve to an id
// pair; both site types address it by the pair in the ...ById forms.
#include "engine/sdk/AurelinManager.h"
#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/RoSDKSite.h"

namespace rosdk {

namespace {

// The type-3 key's id pair; 4 when it does not resolve (nothing is sent).
int32_t Resolve(const RoSDKHandle* handle, const void* record, uint64_t key, uint64_t ids[2]) {
  // A refusal is any nonzero code, so RoSDK_OK has to be 0 for this test to let the key lookup
  // run. Past it the bridge is known to be there, so the callers use BridgeOf without another
  // check.
  if (const int32_t refused = CheckBridge(handle, record, kServesSite)) return refused;
  return BridgeOf(handle)->CameraKeyToIds(ids, key);
}

// A one-byte answer written zero-extended, only on success.
template <typename Query>
int32_t ByteAnswer(RoSDKHandle* handle, uint64_t id0, uint64_t id1, int32_t* out, Query query) {
  uint8_t byte = 0;
  const int32_t result = (BridgeOf(handle)->*query)(id0, id1, &byte);
  // On failure *out keeps the caller's value. The byte is unsigned, so 200 arrives as 200, not as
  // -56.
  if (result == RoSDK_OK) *out = byte;
  return result;
}

// The C-string form of a preset command for the bridge. The key form's
// caller hands the preset as a wide string value (ST_Rp_PTZPreset); the
// bridge reads C strings. The caller's record is left as it was.
struct CommandCopy {
  // The member-wise copy shares the caller's argument pointer; only preset commands get it
  // redirected below.
  explicit CommandCopy(const ST_Rp_PTZCommand& command) : copy(command) {
    const auto* preset = static_cast<const ST_Rp_PTZPreset*>(command.argument);
    // Other commands may carry a different argument, so it is read as a preset only inside this
    // range, which relies on the preset commands being numbered contiguously from GO to CLEAR.
    if (command.command >= RoSDK_PTZ_PRESET_GO && command.command <= RoSDK_PTZ_PRESET_CLEAR && preset) {
      presetCopy.presetNo = preset->presetNo;
      presetCopy.name = NewWideCString(preset->name);
      copy.argument = &presetCopy;
    }
  }
  ~CommandCopy() { FreeWideCString(presetCopy.name); }
  // Not copyable: copy.argument may point into this very object, and two destructors would free
  // the same name.
  CommandCopy(const CommandCopy&) = delete;
  CommandCopy& operator=(const CommandCopy&) = delete;

  ST_Rp_PTZCommand copy;
  // The braces leave the name null when no preset is converted, and the destructor passes it on in
  // that state.
  ST_Rp_PTZPreset_CS presetCopy{};
};

}  // namespace

int32_t SiteQueryIOState(RoSDKHandle* handle, uint64_t key, int32_t* state) {
  // Left unset until Resolve succeeds; each key form returns before reading the pair otherwise.
  uint64_t ids[2];
  if (const int32_t refused = Resolve(handle, state, key, ids)) return refused;
  return ByteAnswer(handle, ids[0], ids[1], state, &AurelinManager::QueryIOState);
}

int32_t SiteQueryIOStateById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, int32_t* state) {
  if (const int32_t refused = CheckBridge(handle, state, kServesSites)) return refused;
  return ByteAnswer(handle, id0, id1, state, &AurelinManager::QueryIOState);
}

int32_t SiteGetOutputPrivilege(RoSDKHandle* handle, uint64_t key, int32_t* privilege) {
  uint64_t ids[2];
  if (const int32_t refused = Resolve(handle, privilege, key, ids)) return refused;
  return ByteAnswer(handle, ids[0], ids[1], privilege, &AurelinManager::GetOutputPrivilege);
}

int32_t SiteGetOutputPrivilegeById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, int32_t* privilege) {
  if (const int32_t refused = CheckBridge(handle, privilege, kServesSites)) return refused;
  return ByteAnswer(handle, id0, id1, privilege, &AurelinManager::GetOutputPrivilege);
}

int32_t SiteSetOutput(RoSDKHandle* handle, uint64_t key, uint64_t state) {
  uint64_t ids[2];
  // There is no output record here, so the handle stands in for it and the null check still
  // answers 8 for a null handle.
  if (const int32_t refused = Resolve(handle, handle, key, ids)) return refused;
  return BridgeOf(handle)->SetOutput(ids[0], ids[1], state);
}

int32_t SiteSetOutputById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, uint64_t state) {
  if (const int32_t refused = CheckBridge(handle, handle, kServesSites)) return refused;
  return BridgeOf(handle)->SetOutput(id0, id1, state);
}

int32_t SiteControlPTZ(RoSDKHandle* handle, uint64_t key, const ST_Rp_PTZCommand* command) {
  uint64_t ids[2];
  if (const int32_t refused = Resolve(handle, handle, key, ids)) return refused;
  // Tested after the key has resolved, so a bad handle or key is reported first. A null command
  // gives 4, not the 8 of a null handle.
  if (!command) return RoSDK_EFAIL;
  // Must outlive the bridge call: the converted preset and its name are gone once this function
  // returns.
  CommandCopy copy(*command);
  return BridgeOf(handle)->ControlPTZ(ids[0], ids[1], &copy.copy);
}

int32_t SiteControlPTZById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, const ST_Rp_PTZCommand* command) {
  if (const int32_t refused = CheckBridge(handle, handle, kServesSites)) return refused;
  if (!command) return RoSDK_EFAIL;
  // Passed on unconverted, so a preset argument must already be in the C-string form.
  return BridgeOf(handle)->ControlPTZ(id0, id1, command);
}

int32_t SiteGetPresets(RoSDKHandle* handle, uint64_t key, std::vector<ST_Rp_PTZPreset>* presets) {
  uint64_t ids[2];
  if (const int32_t refused = Resolve(handle, presets, key, ids)) return refused;
  return BridgeOf(handle)->GetPresets(ids[0], ids[1], presets);
}

int32_t SiteGetPresetsById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, ST_Rp_PTZPreset_CS_List* presets) {
  if (const int32_t refused = CheckBridge(handle, presets, kServesSites)) return refused;
  std::vector<ST_Rp_PTZPreset> found;
  const int32_t result = BridgeOf(handle)->GetPresets(id0, id1, &found);
  // The list conversion takes the global record type, not the namespace's own that the bridge
  // fills in.
  std::vector<::ST_Rp_PTZPreset> records;
  for (const ST_Rp_PTZPreset& preset : found) {
    ::ST_Rp_PTZPreset record;
    record.index = static_cast<uint32_t>(preset.presetNo);
    record.name = preset.name;
    records.push_back(record);
  }
  // Runs even when the bridge failed, so the caller's list is written from whatever was found, and
  // the bridge's result is still returned.
  PresetsToCStringList(records, presets);
  return result;
}

int32_t SiteGetTalkCapability(RoSDKHandle* handle, uint64_t key, uint64_t* capability) {
  uint64_t ids[2];
  if (const int32_t refused = Resolve(handle, capability, key, ids)) return refused;
  // The bridge writes the caller's value directly, and it is not masked or converted here.
  return BridgeOf(handle)->GetCameraCapability(ids[0], ids[1], capability);
}

int32_t SiteGetCameraProfiles(RoSDKHandle* handle, uint64_t key, std::vector<ST_Rp_StreamProfile>* profiles) {
  uint64_t ids[2];
  if (const int32_t refused = Resolve(handle, profiles, key, ids)) return refused;
  return BridgeOf(handle)->GetCameraProfiles(ids[0], ids[1], profiles);
}

int32_t SiteGetCameraProfilesById(RoSDKHandle* handle, uint64_t id0, uint64_t id1,
                                  ST_Rp_StreamProfile_CS_List* profiles) {
  if (const int32_t refused = CheckBridge(handle, profiles, kServesSites)) return refused;
  std::vector<ST_Rp_StreamProfile> found;
  const int32_t result = BridgeOf(handle)->GetCameraProfiles(id0, id1, &found);
  // Set whatever the result, replacing the record's former size and items without releasing them.
  profiles->size = found.size();
  // Three profiles give size 3 and an array of three that passes to the caller; none give size 0
  // and null items.
  profiles->items = found.empty() ? nullptr : new ST_Rp_StreamProfile_CS[found.size()]();
  for (size_t i = 0; i < found.size(); ++i) profiles->items[i] = ProfileCStrings(found[i]);
  return result;
}

}  // namespace rosdk
