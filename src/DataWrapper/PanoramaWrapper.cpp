/*
 * Stores value copies of a panorama's sources and answers questions about them by position.
 * SetSourceList rebuilds the vector and the device index together, and the index holds positions
 * in that vector, so neither may change without the other. The per-source getters all go through
 * Source, the one bounds check, and fall back to a fixed default or leave their outputs alone when
 * it answers null. FindSource works the other way, from a server and device id to a position the
 * getters accept.
 */
#include "src/DataWrapper/PanoramaWrapper.h"

#include <algorithm>

const SPanoramaSourceInfo* CPanoramaWrapper::Source(int32_t number) const {
  // With three sources, 0 to 2 pass, while -1 and 3 give null.
  if (number < 0 || static_cast<size_t>(number) >= sources_.size()) return nullptr;
  return &sources_[static_cast<size_t>(number)];
}

void CPanoramaWrapper::SetSourceList(const QList<SPanoramaSourceInfo*>& sources) {
  // Positions left over from the old list would otherwise point at unrelated sources.
  ClearSources();
  for (const SPanoramaSourceInfo* source : sources) {
    // Skipped entries take no position: the list A, null, B stores B at 1, not 2.
    if (!source) continue;
    // The record is copied, so the caller keeps its own object and may free it afterwards.
    sources_.push_back(*source);
    // Two sources on one device: the index keeps the later one.
    sourceIndex_.insert(qMakePair<quint64, quint64>(source->sourceServerId, source->sourceDeviceId),
                        static_cast<int32_t>(sources_.size() - 1));
  }
}

void CPanoramaWrapper::GetSourceDeviceId(int32_t number, uint64_t* serverId, uint64_t* deviceId) const {
  const SPanoramaSourceInfo* source = Source(number);
  if (!source) return;
  if (serverId) *serverId = source->sourceServerId;
  if (deviceId) *deviceId = source->sourceDeviceId;
}

void CPanoramaWrapper::GetSourceTransMatrix(int32_t number, float* matrix16) const {
  const SPanoramaSourceInfo* source = Source(number);
  if (!source || !matrix16) return;
  // Writes as many floats as the struct's array holds, 16, so the caller's buffer must have room
  // for them.
  std::copy(std::begin(source->transMatrix), std::end(source->transMatrix), matrix16);
}

void CPanoramaWrapper::GetSourceHomoMatrix(int32_t number, float* matrix9) const {
  const SPanoramaSourceInfo* source = Source(number);
  if (!source || !matrix9) return;
  std::copy(std::begin(source->homoMatrix), std::end(source->homoMatrix), matrix9);
}

int32_t CPanoramaWrapper::GetSourceRotateX(int32_t number) const {
  const SPanoramaSourceInfo* source = Source(number);
  return source ? source->rotateX : 0;
}

int32_t CPanoramaWrapper::GetSourceRotateY(int32_t number) const {
  const SPanoramaSourceInfo* source = Source(number);
  return source ? source->rotateY : 0;
}

int32_t CPanoramaWrapper::GetSourceRotateZ(int32_t number) const {
  const SPanoramaSourceInfo* source = Source(number);
  return source ? source->rotateZ : 0;
}

double CPanoramaWrapper::GetSourceScale(int32_t number) const {
  const SPanoramaSourceInfo* source = Source(number);
  // The same value as an unset scale, so a caller that must tell the two apart has to check the
  // number against GetSourceCount first.
  return source ? source->scale : 0.0;
}

double CPanoramaWrapper::GetSourceTransX(int32_t number) const {
  const SPanoramaSourceInfo* source = Source(number);
  return source ? source->transX : 0.0;
}

double CPanoramaWrapper::GetSourceTransY(int32_t number) const {
  const SPanoramaSourceInfo* source = Source(number);
  return source ? source->transY : 0.0;
}

double CPanoramaWrapper::GetSourceTransZ(int32_t number) const {
  const SPanoramaSourceInfo* source = Source(number);
  return source ? source->transZ : 0.0;
}

double CPanoramaWrapper::GetSourceYDisplayRot(int32_t number) const {
  const SPanoramaSourceInfo* source = Source(number);
  return source ? source->yDisplayRot : 0.0;
}

int32_t CPanoramaWrapper::GetSourceProfileId(int32_t number) const {
  const SPanoramaSourceInfo* source = Source(number);
  return source ? source->profileId : 0;
}

int32_t CPanoramaWrapper::FindSource(uint64_t serverId, uint64_t deviceId) const {
  // The -1 for an unknown device is itself a bad number, so passing it on to a getter yields that
  // getter's default.
  return sourceIndex_.value(qMakePair<quint64, quint64>(serverId, deviceId), -1);
}

void CPanoramaWrapper::ClearSources() {
  sources_.clear();
  sourceIndex_.clear();
}

bool CPanoramaWrapper::GetSourceUseParameter(int32_t number) const {
  const SPanoramaSourceInfo* source = Source(number);
  return source ? source->useParameter : false;
}

bool CPanoramaWrapper::IsSourceAutoOutputProfile(int32_t number) const {
  const SPanoramaSourceInfo* source = Source(number);
  // A bad number answers true here, whereas a fresh SPanoramaSourceInfo holds false.
  return source ? source->isAutoOutputProfile : true;
}
