/*
 * Answers the streaming layer's event queries through a first-generation protocol object. A
 * registered factory builds the adapter; its setters hand server, login and timeouts straight to
 * the protocol object, so they need to be called before the query that relies on them. Each query
 * copies the filter into a schema object, makes one protocol call and copies the returned events
 * into plain streaming structs, which stay valid after the protocol's result is released.
 */
#include "engine/soap/firstgen/Borea1XQueryClient.h"

#include <memory>

#include "CorporateServerSoapH.h"
#include "engine/soap/firstgen/CBorea1XRPCProtocol.h"
#include "engine/streaming/query/BoreaQueryClient.h"

namespace Borea1X {

namespace {

namespace CS = CorporateServerSoap;

// Copies the fields one for one, with no time zone arithmetic. Only the shape differs: areaCode
// and dst are flat in the streaming struct but nested under timeZone in the schema.
void toWire(const Streaming::BoreaTimeValue &in, CS::TimeValue *out) {
  out->timeZone.areaCode = in.areaCode;
  out->timeZone.dst = in.dst;
  out->year = in.year;
  out->month = in.month;
  out->day = in.day;
  out->hour = in.hour;
  out->minute = in.minute;
  out->second = in.second;
  out->milliSecond = in.milliSecond;
}

class QueryClient : public Streaming::IBoreaQueryClient {
 public:
  void SetTimeouts(int connectSeconds, int receiveSeconds, int sendSeconds) override {
    protocol_.setConnectTimeout(connectSeconds);
    protocol_.setRecvTimeout(receiveSeconds);
    protocol_.setSendTimeout(sendSeconds);
  }

  void SetServer(const std::string &url, const std::string &user, const std::string &password) override {
    protocol_.setServerUrl(url.c_str());
    protocol_.setUserName(user.c_str());
    protocol_.setPassword(password.c_str());
  }

  std::vector<Streaming::BoreaEventInfo> QueryEvent(const Streaming::BoreaEventFilter &filter, int *code) override {
    CS::QueryEventFilter wire{};
    wire.filterMaskBit = filter.filterMaskBit;
    toWire(filter.startTime, &wire.startTime);
    toWire(filter.endTime, &wire.endTime);
    wire.sourceType = filter.sourceType;
    wire.sourceEntityId.centralId = filter.centralId;
    wire.sourceEntityId.localId = filter.localId;
    wire.eventID = filter.eventID;
    // Amount and start index pass through unchanged and nothing loops here, so a caller wanting
    // further events must query again with a new start index.
    wire.queryAmount = filter.queryAmount;
    wire.queryStartIndex = filter.queryStartIndex;
    std::vector<Streaming::BoreaEventInfo> out;
    // The result stays with protocol_, so it must not be deleted here. A null result gives an
    // empty list, the same as a reply without events; only code can tell them apart.
    const BOREA_EventData *data = protocol_.queryEvent(&wire, code);
    if (!data) return out;
    for (const auto &e : data->events) {
      Streaming::BoreaEventInfo info;
      info.occurTime.areaCode = e->occurTime.areaCode;
      info.occurTime.dst = e->occurTime.dst;
      info.occurTime.year = e->occurTime.year;
      info.occurTime.month = e->occurTime.month;
      info.occurTime.day = e->occurTime.day;
      info.occurTime.hour = e->occurTime.hour;
      info.occurTime.minute = e->occurTime.minute;
      info.occurTime.second = e->occurTime.second;
      info.occurTime.milliSecond = e->occurTime.milliSecond;
      info.centralId = e->sourceEntityId.centralId;
      info.localId = e->sourceEntityId.localId;
      info.eventId = e->eventId;
      info.description = e->description;
      info.sourceName = e->sourceName;
      out.push_back(std::move(info));
    }
    // Has to follow the loop, which still reads through data; out holds its own copies by then.
    protocol_.releaseLastResult();
    return out;
  }

 private:
  CBorea1XRPCProtocol protocol_;
};

}  // namespace

void RegisterBorea1XQueryClient() {
  Streaming::SetBoreaQueryClientFactory(
      []() -> std::unique_ptr<Streaming::IBoreaQueryClient> { return std::make_unique<QueryClient>(); });
}

}  // namespace Borea1X
