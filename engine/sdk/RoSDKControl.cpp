// Digital I/O, PTZ and presets, talk, camera capabilities and profiles, push
// registration and server information.
#include <vector>

#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/rosdk.hpp"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/RoServerInfo.h"

namespace rosdk {

namespace {

// The cast is unchecked, so the handle's type has to be settled first: the callers below run a
// handle check or compare handle->type before they use the result. The pointer itself may still be
// null, which RefreshInventory and RoSDK_StopTalk test for.
CROSPClient* RospClient(const RoSDKHandle* handle) { return static_cast<CROSPClient*>(handle->object); }

// A query whose answer reaches the caller's output only when it succeeds.
template <typename Value, typename Query>
int32_t QueryInto(RoSDKHandle* handle, Value* out, Query query) {
  // Handle and output pointer are checked together before the client is touched, because the query
  // dereferences the client without a test of its own.
  if (const int32_t refused = CheckSession(handle, out, kServesRosp)) return refused;
  // The query fills this zeroed local instead of the caller's variable. If it writes a value and
  // then returns an error, *out still holds what it held before the call.
  Value value{};
  const int32_t result = query(RospClient(handle), &value);
  if (result == RoSDK_OK) *out = value;
  return result;
}

// An inventory refresh: no session check, 4 without a client.
template <typename Refresh>
int32_t RefreshInventory(RoSDKHandle* handle, const void* argument, Refresh refresh) {
  // CheckHandle stands here in place of CheckSession, so the client pointer is not vouched for and
  // gets its own null test below. The argument is checked before refresh runs, since the callers'
  // lambdas dereference it.
  if (const int32_t refused = CheckHandle(handle, argument, kServesRosp)) return refused;
  CROSPClient* client = RospClient(handle);
  return client ? refresh(client) : RoSDK_EFAIL;
}

// The interface's PTZ command in the client's form. The move record has the
// client's field order; a preset is read through its number and name only.
class PTZCommandForClient {
 public:
  // A constructor's template argument cannot be written at the call, so Preset is deduced from
  // nameOf: PresetName selects ST_Rp_PTZPreset, PresetCName selects ST_Rp_PTZPreset_CS. The
  // function passed must therefore match what command.argument really points to, as the cast below
  // relies on it.
  template <typename Preset>
  PTZCommandForClient(const ST_Rp_PTZCommand& command, const wchar_t* (*nameOf)(const Preset&)) {
    // The kind is passed on for every command, also for those whose argument is not converted
    // below.
    m_record.kind = static_cast<int32_t>(command.command);
    switch (command.command) {
      case RoSDK_PTZ_STOP:
      case RoSDK_PTZ_MOVE:
      case RoSDK_PTZ_JOYSTICK:
        // The three movement commands share one argument record. With a null argument param is not
        // set here, and the command goes on with its kind alone.
        if (const auto* move = static_cast<const ST_Rp_PTZMove*>(command.argument)) {
          m_move = ::PTZMoveParam{move->pan, move->tilt, move->zoom, move->focus, move->x, move->y, move->z};
          m_record.param = &m_move;
        }
        break;
      case RoSDK_PTZ_PRESET_GO:
      case RoSDK_PTZ_PRESET_SET:
      case RoSDK_PTZ_PRESET_CLEAR:
        if (const auto* preset = static_cast<const Preset*>(command.argument)) {
          // The interface counts presets in a signed number and the client in an unsigned one: 5
          // stays 5, while -1 would arrive as 4294967295.
          m_preset.index = static_cast<uint32_t>(preset->presetNo);
          // Only the pointer is taken, not the text, so the caller's preset has to outlive this
          // object.
          m_preset.name = nameOf(*preset);
          m_record.param = &m_preset;
        }
        break;
      // Other commands carry no argument to the client, even when the caller supplied one.
      default:
        break;
    }
  }
  // The record's param points into this same object, at m_move or m_preset. The object must stay
  // alive until the client call has returned, and a copy of it would still point into the
  // original.
  const ::PTZCommandRecord& record() const { return m_record; }

 private:
  ::PTZCommandRecord m_record;
  ::PTZMoveParam m_move;
  ::PTZPresetParam m_preset;
};

// The two name readers let one constructor serve both preset layouts, a string object here and a
// plain pointer in the _CS form. Neither allocates, so there is nothing to free.
const wchar_t* PresetName(const ST_Rp_PTZPreset& preset) { return preset.name.c_str(); }
const wchar_t* PresetCName(const ST_Rp_PTZPreset_CS& preset) { return preset.name; }

// The caller's output is passed as a bare pointer and only checked; the answer goes into the local
// vector. This way the vector and the C list variants share one query and each converts
// afterwards.
int32_t QueryPresets(RoSDKHandle* handle, uint64_t key, const void* out, std::vector<::ST_Rp_PTZPreset>* presets) {
  if (const int32_t refused = CheckSession(handle, out, kServesRosp)) return refused;
  return RospClient(handle)->GetPresets(key, presets);
}

// Works as QueryPresets does: out is checked but not written, and the callers convert the records
// once the result is RoSDK_OK.
int32_t QueryCameraProfiles(RoSDKHandle* handle, uint64_t key, const void* out,
                            std::vector<::ROSPProfileRecord>* records) {
  if (const int32_t refused = CheckSession(handle, out, kServesRosp)) return refused;
  return RospClient(handle)->GetStreamProfiles(key, records);
}

// Registering and unregistering send the same three fields, so one function builds the record and
// the flag picks the client call. The info pointer is checked before its fields are read.
int32_t Push(RoSDKHandle* handle, const ST_Rp_PushInfo* info, bool registering) {
  if (const int32_t refused = CheckSession(handle, info, kServesRosp)) return refused;
  const ::PushRegistrationRecord record{info->deviceID, info->deviceName, info->info};
  return registering ? RospClient(handle)->RegisterPushNotification(record)
                     : RospClient(handle)->UnregisterPushNotification(record);
}

// A copy of the connection record behind a recorder handle: the ROSP session
// must be alive, the ROPP client is read as it is.
int32_t ConnectionRecord(RoSDKHandle* handle, const void* out, ServedTypes served, RoServerInfoW* info) {
  // The served set decides which branch below can be reached: RoSDK_GetServerId passes kServesRosp
  // alone, RoSDK_GetServerInfo also admits ROPP handles.
  if (const int32_t refused = CheckSession(handle, out, served)) return refused;
  if (handle->type == RoSDK_TYPE_ROSP) {
    *info = RospClient(handle)->GetServerInfo();
    return RoSDK_OK;
  }
  // The object behind the handle depends on its type, so this cast is right only after the ROSP
  // case has returned.
  const auto* client = static_cast<const CROPPClient*>(handle->object);
  if (!client) return RoSDK_EFAIL;
  *info = client->GetServerInfo();
  return RoSDK_OK;
}

}  // namespace

int32_t RoSDK_QueryIOState(RoSDKHandle* handle, uint64_t key, int32_t* state) {
  const SessionCall call(handle);
  // Site handles branch off before any recorder check, since their object is not a ROSP client.
  // The null test comes first because the type is read from the handle.
  if (handle && IsSiteType(handle->type)) return SiteQueryIOState(handle, key, state);
  return QueryInto(handle, state,
                   [key](CROSPClient* client, int32_t* value) { return client->QueryPinState(key, value); });
}

int32_t RoSDK_QueryIOStateById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, int32_t* state) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteQueryIOStateById(handle, id0, id1, state);
  // The two ids become one key and the call goes through the public function again. It opens a
  // second SessionCall inside this one and repeats the site test, which is already known to be
  // false.
  return RoSDK_QueryIOState(handle, JoinedKey(id0, id1), state);
}

int32_t RoSDK_GetOutputPrivilege(RoSDKHandle* handle, uint64_t key, int32_t* privilege) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetOutputPrivilege(handle, key, privilege);
  return QueryInto(handle, privilege,
                   [key](CROSPClient* client, int32_t* value) { return client->GetOutputPrivilege(key, value); });
}

int32_t RoSDK_GetOutputPrivilegeById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, int32_t* privilege) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetOutputPrivilegeById(handle, id0, id1, privilege);
  return RoSDK_GetOutputPrivilege(handle, JoinedKey(id0, id1), privilege);
}

int32_t RoSDK_SetOutput(RoSDKHandle* handle, uint64_t key, uint64_t state) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteSetOutput(handle, key, state);
  // There is no pointer argument to check here, so the handle fills that place as well.
  if (const int32_t refused = CheckSession(handle, handle, kServesRosp)) return refused;
  // The client takes a 32-bit state, so only the low half of the caller's 64-bit value is passed
  // on; 0 and 1 arrive unchanged.
  return RospClient(handle)->ForceOutput(key, static_cast<int32_t>(state));
}

int32_t RoSDK_SetOutputById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, uint64_t state) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteSetOutputById(handle, id0, id1, state);
  return RoSDK_SetOutput(handle, JoinedKey(id0, id1), state);
}

int32_t RoSDK_ControlPTZ(RoSDKHandle* handle, uint64_t key, const ST_Rp_PTZCommand* command) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteControlPTZ(handle, key, command);
  if (const int32_t refused = CheckSession(handle, command, kServesRosp)) return refused;
  const PTZCommandForClient converted(*command, PresetName);
  return RospClient(handle)->ControlPTZ(key, converted.record());
}

int32_t RoSDK_ControlPTZById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, const ST_Rp_PTZCommand* command) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteControlPTZById(handle, id0, id1, command);
  if (const int32_t refused = CheckSession(handle, command, kServesRosp)) return refused;
  // This variant does not go through RoSDK_ControlPTZ like the other ById calls: its presets have
  // the _CS layout, which needs PresetCName, and the client has a separate ById command.
  const PTZCommandForClient converted(*command, PresetCName);
  return RospClient(handle)->ControlPTZById(JoinedKey(id0, id1), converted.record());
}

int32_t RoSDK_GetPresets(RoSDKHandle* handle, uint64_t key, std::vector<ST_Rp_PTZPreset>* presets) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetPresets(handle, key, presets);
  // The leading :: names the client's preset type, which shares its name with the interface's type
  // in this namespace but has other fields.
  std::vector<::ST_Rp_PTZPreset> found;
  const int32_t result = QueryPresets(handle, key, presets, &found);
  if (result != RoSDK_OK) return result;
  // Presets are added behind whatever the vector already holds: with two entries before and three
  // found, it ends with five.
  for (const ::ST_Rp_PTZPreset& preset : found)
    presets->push_back(ST_Rp_PTZPreset{static_cast<int32_t>(preset.index), preset.name});
  return result;
}

int32_t RoSDK_GetPresetsById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, ST_Rp_PTZPreset_CS_List* presets) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetPresetsById(handle, id0, id1, presets);
  std::vector<::ST_Rp_PTZPreset> found;
  const int32_t result = QueryPresets(handle, JoinedKey(id0, id1), presets, &found);
  // The C list is filled only on success; after an error it is as the caller passed it.
  if (result == RoSDK_OK) PresetsToCStringList(found, presets);
  return result;
}

int32_t RoSDK_FreePresets(RoSDKHandle* handle, ST_Rp_PTZPreset_CS_List* presets) {
  const SessionCall call(handle);
  // Recorder and site sessions both hand out this list type, so one release serves them and no
  // site branch is needed.
  return ReleaseChecked(handle, presets, kServesRosp | kServesSites, ReleasePresetList);
}

int32_t RoSDK_GetTalkCapability(RoSDKHandle* handle, uint64_t key, uint64_t* capability) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetTalkCapability(handle, key, capability);
  return QueryInto(handle, capability,
                   [key](CROSPClient* client, uint64_t* value) { return client->GetCameraCapability(key, value); });
}

int32_t RoSDK_StartTalk(RoSDKHandle* handle, uint64_t key, ST_Rp_TalkAudioFormat* format) {
  const SessionCall call(handle);
  // The client answers in its own format record, which is copied field by field. The copy is made
  // after a failure too, but QueryInto then drops it, so the caller's format changes only when
  // talk has started.
  return QueryInto(handle, format, [key](CROSPClient* client, ST_Rp_TalkAudioFormat* value) {
    ::ST_Rp_TalkAudioFormat asked;
    const int32_t result = client->StartTalk(key, &asked);
    *value = ST_Rp_TalkAudioFormat{asked.channel, asked.bitsPerSample, asked.sampleRate, asked.sampleRequest};
    return result;
  });
}

// The talk connection is closed whatever state the session is in.
int32_t RoSDK_StopTalk(RoSDKHandle* handle) {
  const SessionCall call(handle);
  if (const int32_t refused = CheckHandle(handle, kServesRosp)) return refused;
  CROSPClient* client = RospClient(handle);
  // Without a client there is no connection to close, and the answer is the same as for a session
  // that has ended.
  if (!client) return RoSDK_ENOTLOGGEDIN;
  const int32_t result = client->StopTalk();
  // The connection is looked at after the stop, so a lost session outweighs the stop's own result:
  // even a successful stop returns RoSDK_ENOTLOGGEDIN then.
  return client->IsConnected() ? result : RoSDK_ENOTLOGGEDIN;
}

int32_t RoSDK_SendTalkAudio(RoSDKHandle* handle, const uint8_t* data, uint32_t length) {
  const SessionCall call(handle);
  if (const int32_t refused = CheckSession(handle, data, kServesRosp)) return refused;
  return RospClient(handle)->SendTalkAudio(data, length);
}

int32_t RoSDK_QuerySupportAudio(RoSDKHandle* handle, const uint64_t* key) {
  const SessionCall call(handle);
  // The lambda captures the pointer and reads *key only when it runs, which is after
  // RefreshInventory has checked it.
  return RefreshInventory(handle, key, [key](CROSPClient* client) { return client->GetAudioInfo(*key); });
}

int32_t RoSDK_GetPTZInfo(RoSDKHandle* handle, const uint64_t* key) {
  const SessionCall call(handle);
  return RefreshInventory(handle, key, [key](CROSPClient* client) { return client->GetPTZInfo(*key); });
}

int32_t RoSDK_QueryIODevices(RoSDKHandle* handle) {
  const SessionCall call(handle);
  return RefreshInventory(handle, handle, [](CROSPClient* client) { return client->QueryIODevices(); });
}

int32_t RoSDK_GetStreamProfiles(RoSDKHandle* handle) {
  const SessionCall call(handle);
  return RefreshInventory(handle, handle, [](CROSPClient* client) { return client->GetProfiles(); });
}

// The caller's array is replaced by the camera's profiles.
int32_t RoSDK_GetCameraProfiles(RoSDKHandle* handle, uint64_t key, std::vector<ST_Rp_StreamProfile>* profiles) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetCameraProfiles(handle, key, profiles);
  std::vector<::ROSPProfileRecord> records;
  const int32_t result = QueryCameraProfiles(handle, key, profiles, &records);
  if (result != RoSDK_OK) return result;
  // Cleared only once the query has succeeded, so a failed call leaves the earlier profiles in
  // place.
  profiles->clear();
  for (const ::ROSPProfileRecord& record : records) profiles->push_back(ProfileFromClientRecord(record));
  return result;
}

int32_t RoSDK_GetCameraProfilesById(RoSDKHandle* handle, uint64_t id0, uint64_t id1,
                                    ST_Rp_StreamProfile_CS_List* profiles) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetCameraProfilesById(handle, id0, id1, profiles);
  std::vector<::ROSPProfileRecord> records;
  const int32_t result = QueryCameraProfiles(handle, JoinedKey(id0, id1), profiles, &records);
  if (result != RoSDK_OK) return result;
  // Size and items are overwritten without a look at their old values, so a list that is still
  // filled has to go through RoSDK_FreeCameraProfiles before it is used again.
  profiles->size = records.size();
  // No records give size 0 and a null array, and the loop below then does not run; three records
  // give size 3 and an array of three.
  profiles->items = records.empty() ? nullptr : new ST_Rp_StreamProfile_CS[records.size()];
  for (size_t i = 0; i < records.size(); ++i) profiles->items[i] = ProfileCStringsFromClientRecord(records[i]);
  return result;
}

int32_t RoSDK_FreeCameraProfiles(RoSDKHandle* handle, ST_Rp_StreamProfile_CS_List* profiles) {
  const SessionCall call(handle);
  return ReleaseChecked(handle, profiles, kServesRosp | kServesSites, ReleaseProfileList);
}

int32_t RoSDK_RegisterPushNotification(RoSDKHandle* handle, const ST_Rp_PushInfo* info) {
  const SessionCall call(handle);
  return Push(handle, info, true);
}

int32_t RoSDK_UnregisterPushNotification(RoSDKHandle* handle, const ST_Rp_PushInfo* info) {
  const SessionCall call(handle);
  return Push(handle, info, false);
}

int32_t RoSDK_GetServerId(RoSDKHandle* handle, wchar_t** serverId) {
  const SessionCall call(handle);
  // A local copy of the connection record, gone when the call returns; that is why the caller gets
  // a newly made string, to be given back through RoSDK_FreeServerId.
  RoServerInfoW info;
  const int32_t result = ConnectionRecord(handle, serverId, kServesRosp, &info);
  if (result != RoSDK_OK) return result;
  *serverId = NewWideCString(info.GetServerIdentification());
  return RoSDK_OK;
}

int32_t RoSDK_FreeServerId(RoSDKHandle* handle, wchar_t* serverId) {
  const SessionCall call(handle);
  // Tested here because handle->type is read for the next call's argument, before CheckKind could
  // look at the handle.
  if (!handle) return RoSDK_ENULL;
  if (const int32_t refused = CheckKind(handle, handle->type, kServesRosp, true)) return refused;
  FreeWideCString(serverId);
  return RoSDK_OK;
}

int32_t RoSDK_GetServerInfo(RoSDKHandle* handle, ST_Rp_ServerInfo** info) {
  const SessionCall call(handle);
  // The caller provides the record and passes a pointer to its pointer. A null at either level
  // becomes a null record, which is then checked as the output.
  ST_Rp_ServerInfo* record = info ? *info : nullptr;
  RoServerInfoW connection;
  const int32_t result = ConnectionRecord(handle, record, kServesRosp | kServesRopp, &connection);
  if (result != RoSDK_OK) return result;
  // The four texts are separate copies owned by the record until RoSDK_FreeServerInfo. Filling the
  // same record again replaces the pointers without freeing them, so release it in between.
  record->serverType = NewWideCString(connection.GetServerType());
  record->version = NewWideCString(connection.GetVersion());
  record->modelType = NewWideCString(connection.GetModelType());
  record->oemName = NewWideCString(connection.GetOEMName());
  record->sessionNo = static_cast<int32_t>(connection.GetSessionNo());
  record->allowChannels = connection.GetAllowChannels();
  // The connection record only numbers its flags; these four lines tie 1 to 4 to the interface's
  // fields, so each pair has to stay together.
  record->allowSmartGuard = connection.GetFlag1();
  record->allowPOS = connection.GetFlag2();
  record->allowCounting = connection.GetFlag3();
  record->eMap = connection.GetFlag4();
  record->serverKind = connection.GetServerKind();
  return RoSDK_OK;
}

int32_t RoSDK_FreeServerInfo(RoSDKHandle* handle, ST_Rp_ServerInfo** info) {
  const SessionCall call(handle);
  ST_Rp_ServerInfo* record = info ? *info : nullptr;
  return ReleaseChecked(handle, record, kServesRosp | kServesRopp, ReleaseServerInfo);
}

}  // namespace rosdk
