// What the first-generation event query needs of the first-generation
// management client: one page of the server's event log. The streaming layer
// sits below the SOAP bindings, so the client is reached through this
// interface; the binding side registers its factory at start-up
// (RegisterBorea1XQueryClient in engine/soap/firstgen).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Streaming {

struct BoreaTimeValue {
  int areaCode = 0, dst = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliSecond = 0;
};

// The request record of the client's event query; bit n of filterMaskBit
// marks the n-th member after it as set (bit 0 startTime ... bit 6
// queryStartIndex).
struct BoreaEventFilter {
  int filterMaskBit = 0;
  BoreaTimeValue startTime;
  BoreaTimeValue endTime;
  int sourceType = 0;
  uint32_t centralId = 0;
  uint32_t localId = 0;
  int eventID = 0;
  int queryAmount = 0;
  int queryStartIndex = 0;
};

struct BoreaEventInfo {
  BoreaTimeValue occurTime;
  uint32_t centralId = 0;
  uint32_t localId = 0;
  int eventId = 0;
  std::string description;
  std::string sourceName;
};

class IBoreaQueryClient {
 public:
  virtual ~IBoreaQueryClient() = default;
  // Time-outs in seconds.
  virtual void SetTimeouts(int connectSeconds, int receiveSeconds, int sendSeconds) = 0;
  virtual void SetServer(const std::string& url, const std::string& user, const std::string& password) = 0;
  // One page; *code is 0 on success, else the client's or the server's code.
  virtual std::vector<BoreaEventInfo> QueryEvent(const BoreaEventFilter& filter, int* code) = 0;
};

using BoreaQueryClientFactory = std::function<std::unique_ptr<IBoreaQueryClient>()>;

// Replaces the factory (an empty one removes it). Without a factory the
// first-generation event query refuses to start.
void SetBoreaQueryClientFactory(BoreaQueryClientFactory factory);
std::unique_ptr<IBoreaQueryClient> MakeBoreaQueryClient();

}  // namespace Streaming
