#include "engine/sdk/StreamCallbackManager.h"

namespace rosdk {

StreamCallbackManager::StreamCallbackManager() = default;
StreamCallbackManager::~StreamCallbackManager() = default;

bool StreamCallbackManager::AddStream(RoSDKStreamRequest*) { return false; }
bool StreamCallbackManager::RemoveStream(RoSDKStreamRequest* request) { return request != nullptr; }
void StreamCallbackManager::RemoveStreamsOfKind(int32_t) {}
bool StreamCallbackManager::EnableStreamAudio(RoSDKStreamRequest*) { return false; }
bool StreamCallbackManager::DisableAllStreamAudio() { return true; }
bool StreamCallbackManager::GetLastPicture(RoSDKStreamRequest*, SysUtils::RefcntPointer*, int32_t*, int32_t*,
                                           int32_t*) {
  return false;
}

}  // namespace rosdk
