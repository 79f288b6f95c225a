// The agent of one metadata server: metadata logs (which sources hold
// records, and when) and metadata searches (the records themselves), both
// run one query at a time over the streaming subsystem's metadata query
// object; the server's plug-in display names and source-node tags, which
// the management agent stores here; and the server's basic status.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/agents/CServerAgent.h"
#include "engine/streaming/export/MetadataTypes.h"
#include "sysutils/Time64.h"

namespace Streaming {
class QueryMetadata;
}

// Request codes of the metadata-server agent's worker.
enum EMetadataServerRequest : int {
  kRequestNextMetadataQuery = 2,    // ends the finished query, starts the next
  kRequestDeliverMetadataLogs = 4,  // delivers the log items handed over
};

// Kind of a metadata query: a search; any other kind is a log query (the
// device manager asks with kRequestTypeGetLogs).
constexpr int kMetadataQueryKindSearch = 2;

// End codes of a metadata query, as the query object reports them.
enum EMetadataQueryEnd : int {
  kMetadataQueryDelivered = 0,
  kMetadataQueryUnsupported = 6,
  kMetadataQueryFailed = 7,  // also a query dropped or refused here
  kMetadataQueryStopped = 8,
};

class CMetadataServerAgent;

// A (server id, device id) pair of a metadata source.
typedef QPair<qulonglong, qulonglong> MetadataSourceKey;

// One queued metadata query, owned by the agent from its queuing until the
// advance that follows its end. It is the context of its query object's
// callbacks, so every report belongs to the query it came for.
struct SMetadataQueryRequest {
  SMetadataQueryRequest(CMetadataServerAgent *owner, int queryKind) : agent(owner), kind(queryKind) {}

  Streaming::SMetadataQuery query;  // its sources and rule point into the members below
  std::vector<Streaming::MetadataSourceId> sources;
  Streaming::MetadataRule rule;
  std::vector<Streaming::MetadataCompareItem> compares;
  CMetadataServerAgent *const agent;
  const int kind;

  // Under the agent's query lock.
  bool started = false;        // the query object has been asked to start it
  bool stopRequested = false;  // a stop that came before it started
  // Set by its first end (or its drop): only that one advances the chain.
  bool ended = false;
  int endCode = kMetadataQueryDelivered;
  bool noData = true;
  // The current run of log items from one source, not yet handed over.
  MetadataSourceKey collectedKey;
  QList<RecordingLogItem> collected;
  // Runs handed over to the worker, oldest first.
  std::list<std::pair<MetadataSourceKey, QList<RecordingLogItem> > > handedOver;
  // The sources delivered so far, each once, in order of delivery.
  QList<MetadataSourceKey> returnedPairs;
};

class CMetadataServerAgent : public CServerAgent, public virtual IMetadataServerAgent {
 public:
  CMetadataServerAgent();
  // Stops the worker, releases the query object and every query held.
  ~CMetadataServerAgent() override;

  bool HasPlugin(const QByteArray &pluginId) override;
  QByteArray GetPluginText(const QByteArray &pluginId) override;
  // Replaces the supported plug-ins (plug-in id -> display name).
  void SetPluginTable(const std::map<QByteArray, QByteArray> &table);

  std::vector<SSourceNodeTag> GetSourceNodeTags(const std::string &pluginNodeId) override;
  // Refills the lists of the nodes named (plug-in node id -> (UTF-8 name,
  // format) in order); other nodes keep theirs.
  void SetSourceNodeTags(
      const std::vector<std::pair<std::string, std::vector<std::pair<std::string, uint8_t> > > > &items);

  // A metadata log per source over [start, end]: LogArrival per run of
  // items from one source, then GetLogFinished (log type 1) at every end,
  // and GetRecordingLogSucceeded when it succeeded. The log's signals all
  // come from the worker, the ending ones after the last LogArrival.
  void GetRecordingLog(const SourcePairList &sources, time64_t start, time64_t end, int kind) override;
  void QueryMetadata(const SMetadataQueryCondition &condition) override;
  void StopQueryMetadata() override;

  void ProcessRequest(const SServerAgentRequest &request) override;
  void GetPresentServerBasicStatus() override;

 private:
  void QueueMetadataQuery(SMetadataQueryRequest *record);
  void StartNextMetadataQuery();
  void DeliverMetadataLogs();
  // The end signals of a query the worker has taken out of the chain.
  void EmitQueryEnd(SMetadataQueryRequest *record);
  // Emits the runs, in order, and records their sources (query lock not held).
  void EmitLogRuns(SMetadataQueryRequest *record,
                   std::list<std::pair<MetadataSourceKey, QList<RecordingLogItem> > > &runs);
  static void OnMetadataQueryData(time64_t time, SysUtils::RefcntPointer *data, int32_t size,
                                  const IPBPlayer::frameInfo *info, void *context);
  static void OnMetadataQueryEnd(int32_t code, void *context);
  void HandleMetadataData(SMetadataQueryRequest *record, time64_t time, SysUtils::RefcntPointer *data, int32_t size,
                          const IPBPlayer::frameInfo &info);
  void HandleMetadataEnd(SMetadataQueryRequest *record, int code);
  // At destruction: the query object and every query still held.
  void ReleaseMetadataQueries();

  std::mutex pluginLock;  // guards plugins
  std::map<QByteArray, QByteArray> plugins;
  std::mutex tagLock;  // guards sourceNodeTags
  std::map<std::string, std::vector<SSourceNodeTag> > sourceNodeTags;

  // The chain. The worker alone creates and releases the query object;
  // a stop uses it outside the lock, counted in stopsRunning, and the
  // worker waits for that count to fall to zero before it releases it.
  std::mutex queryLock;  // guards what follows and the records' chain state
  std::condition_variable stopsDone;
  int stopsRunning = 0;
  Streaming::QueryMetadata *queryObject = nullptr;
  SMetadataQueryRequest *inFlight = nullptr;
  std::list<SMetadataQueryRequest *> pendingQueries;  // oldest first
};
