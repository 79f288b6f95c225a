// The site-list steps of a second-generation login for a large site (50
// recording servers x 200 units x 4 cameras), run by the login's step
// handler: the management agent asks for the server list, then (one step)
// for every server's device list, and builds the site model (agents for
// every server, unit and camera) with the answers cached. The answers are the fake management server's own, served
// again as fixed bytes, so that only the client's work is timed. Baseline:
// `xmllint --noout` over the same answers. The goal is at most 2x, taken
// between the best runs of the two (the median runs' ratio is shown too).
//
// A third case reads the same answers with the generated readers alone (a
// context per answer, as a call makes, and nothing of the engine): what the
// SOAP runtime costs at the least, against the same baseline. A fourth
// case runs the login without a cache file each time (a first login, which
// writes every answer to the file); the goal is set for the second case.
#include <benchmark/benchmark.h>
#include <stdsoap2.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../devices/DeviceListFiles.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/core/CProtocolHandler.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "OrvoBoreaManagementServiceH.h"
#include "peers/CannedSoapPeer.h"
#include "peers/management/FakeSiteGenerator.h"

namespace {

constexpr int kServers = 50;
constexpr int kUnits = 200;
constexpr int kChildren = 4;

namespace mgmt = OrvoBoreaManagementService;

// One case's figures: elapsed time, and processor time in ms (xmllint's
// own; this thread's for the others, the peer's thread left out), of its
// best run and of its median run. Only their ratios are shown.
struct CaseFigures {
  double bestNs = 0, bestCpuMs = 0, medianNs = 0, medianCpuMs = 0;
};
CaseFigures g_xmllint, g_login, g_firstLogin, g_readers;

// The answers of the site, each as the HTTP response to send and as a file
// for xmllint.
struct SiteAnswers {
  std::string serverList;                        // whole response
  std::map<std::uint64_t, std::string> devices;  // server id -> whole response
  std::string serverListBody;                    // the XML documents alone
  std::vector<std::string> deviceListBodies;
  std::vector<std::string> files;
  std::unique_ptr<QTemporaryDir> folder;
  size_t bytes = 0;
  std::string error;
};

const SiteAnswers &Answers() {
  static const SiteAnswers answers = [] {
    SiteAnswers a;
    a.folder.reset(new QTemporaryDir);
    FakeManagementServer server(FakeSite::makeSite(kServers, kUnits, kChildren));
    auto keep = [&a](const FakeSite::DeviceListAnswer &answer, const std::string &name) {
      const std::string path = a.folder->path().toStdString() + "/" + name + ".xml";
      std::ofstream(path, std::ios::binary) << answer.body;
      a.files.push_back(path);
      a.bytes += answer.body.size();
      return CannedSoapPeer::ok(answer.body);
    };
    FakeSite::DeviceListAnswer answer;
    if (!FakeSite::fetchServerList(server, &answer, &a.error)) return a;
    a.serverList = keep(answer, "servers");
    a.serverListBody = answer.body;
    for (int s = 0; s < kServers; ++s) {
      const std::uint64_t id = FakeSite::kFirstRecordingServerId + static_cast<std::uint64_t>(s);
      if (!FakeSite::fetchDeviceList(server, id, &answer, &a.error)) return a;
      a.devices[id] = keep(answer, "devices-" + std::to_string(id));
      a.deviceListBodies.push_back(answer.body);
    }
    return a;
  }();
  return answers;
}

// The answer to one request: the server list, or the device list of the
// server the request names.
std::string Respond(const SiteAnswers &a, const CannedSoapPeer::Request &request) {
  if (request.body.find("getServerList") != std::string::npos) return a.serverList;
  const size_t at = request.body.find("<serverId>");
  if (at == std::string::npos) return std::string();
  const auto it = a.devices.find(std::strtoull(request.body.c_str() + at + 10, nullptr, 10));
  return it == a.devices.end() ? std::string() : it->second;
}

// xmllint over the same answers, through the device-list benchmarks' runner.
void BM_XmllintNoout(benchmark::State &state) {
  const SiteAnswers &a = Answers();
  DeviceListFiles files;
  files.files = a.files;
  files.bytes = a.bytes;
  files.error = a.error;
  RunXmllintBenchmark(state, files);
}

// Reads one answer document into `r` with the generated reader `get`, in a
// context of its own that goes (with everything it read) at the end; the
// number of items the answer's list held, or -1.
template <typename Response, typename Default, typename Get, typename Count>
long ReadDocument(const std::string &document, const char *element, Default init, Get get, Count count) {
  SoapContextWrapper context;
  Response r;
  const int rc = context.ReadAnswer(document, [&](struct soap *s) {
    init(s, &r);
    if (soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_recv_header(s) || soap_body_begin_in(s) ||
        !get(s, &r, element, nullptr) || soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s))
      return s->error ? s->error : SOAP_NO_TAG;
    return SOAP_OK;
  });
  return rc == SOAP_OK ? static_cast<long>(count(r)) : -1;
}

void BM_GeneratedReadersOnly(benchmark::State &state) {
  const SiteAnswers &a = Answers();
  if (!a.error.empty()) {
    state.SkipWithError(a.error.c_str());
    return;
  }
  for (auto _ : state) {
    const long servers = ReadDocument<mgmt::rp__getServerListResponse>(
        a.serverListBody, "rp:getServerListResponse", mgmt::soap_default_rp__getServerListResponse,
        mgmt::soap_get_rp__getServerListResponse,
        [](const mgmt::rp__getServerListResponse &r) { return r.serverList.item.size(); });
    long units = 0;
    for (const std::string &body : a.deviceListBodies) {
      const long n = ReadDocument<mgmt::rp__getDeviceListResponse>(
          body, "rp:getDeviceListResponse", mgmt::soap_default_rp__getDeviceListResponse,
          mgmt::soap_get_rp__getDeviceListResponse,
          [](const mgmt::rp__getDeviceListResponse &r) { return r.deviceList.item.size(); });
      units = n < 0 || units < 0 ? -1 : units + n;
    }
    if (servers != kServers + 1 || units != static_cast<long>(kServers) * kUnits) {
      state.SkipWithError("the readers did not read the whole site");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.bytes));
}

// One login of the site's lists into a fresh model, whose agent keeps its
// cache in `cacheFolder`; false unless it built the whole site. Only the
// steps are timed: making the model and counting and deleting it are not.
bool LogInOnce(benchmark::State *state, const CannedSoapPeer &peer, const QTemporaryDir &cacheFolder) {
  auto pause = [state] {
    if (state) state->PauseTiming();
  };
  auto resume = [state] {
    if (state) state->ResumeTiming();
  };
  pause();
  auto *manager = new CDeviceManager();
  manager->CreateManagementServerAgent(kSiteGenerationSecond);
  auto *agent = dynamic_cast<CManagementServerAgentTwoX *>(manager->GetManagementServerAgent());
  agent->SetSettingCacheFile(cacheFolder.path(), "admin");
  agent->SetServerInfo("127.0.0.1", peer.port(), FakeSite::kManagementServerId, FakeSite::kManagementServerId);
  agent->SetCredentials("admin", "admin");
  agent->SetLoginSessionId(1);
  resume();

  CProtocolHandler steps(*manager);
  int rc = steps.RunSingleStep(LoginStep::kServers, 0);
  if (rc == kProtocolStepOk) rc = steps.RunSingleStep(LoginStep::kDevices, 0);

  pause();
  size_t units = 0;
  for (int s = 0; s < kServers; ++s)
    units += static_cast<size_t>(
        manager->GetDeviceUnitAgents(FakeSite::kFirstRecordingServerId + static_cast<std::uint64_t>(s)).size());
  delete manager;
  resume();
  return rc == kProtocolStepOk && units == static_cast<size_t>(kServers * kUnits);
}

// The login steps. One login runs untimed first: the process's first login
// also pays what a process pays once (the allocator's first pages, Qt's and
// the SOAP runtime's first use), and at CI's short minimum time it would be
// the only iteration timed. Unless `firstLogins`, its cache file stays for
// the timed iterations, which then measure a repeat login (the cached
// answers compare equal and the file is not written again); with it, every
// iteration starts without a cache file, as a first login does.
void RunSiteListLogin(benchmark::State &state, bool firstLogins) {
  const SiteAnswers &a = Answers();
  if (!a.error.empty()) {
    state.SkipWithError(a.error.c_str());
    return;
  }
  CannedSoapPeer peer;
  peer.setResponder([&a](const CannedSoapPeer::Request &request) { return Respond(a, request); });
  std::unique_ptr<QTemporaryDir> cacheFolder(new QTemporaryDir);
  if (!LogInOnce(nullptr, peer, *cacheFolder)) {
    state.SkipWithError("the login did not build the whole site");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (firstLogins) cacheFolder.reset(new QTemporaryDir);
    peer.clearRequests();
    state.ResumeTiming();
    if (!LogInOnce(&state, peer, *cacheFolder)) {
      state.SkipWithError("the login did not build the whole site");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.bytes));
}

void BM_SiteListLogin(benchmark::State &state) { RunSiteListLogin(state, false); }
void BM_SiteListFirstLogin(benchmark::State &state) { RunSiteListLogin(state, true); }

// The least of a case's runs: whatever else the machine does only ever adds
// to a run, so the best run of each case, the runs of the cases taken in a
// random order among each other, is the steadiest ground for their ratio.
double Least(const std::vector<double> &v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_XmllintNoout)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("best", Least);
BENCHMARK(BM_SiteListLogin)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("best", Least);
BENCHMARK(BM_SiteListFirstLogin)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("best", Least);
BENCHMARK(BM_GeneratedReadersOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("best", Least);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      // With repetitions the best and the median run stand for the case;
      // a single run stands for both.
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      const bool best = single || (r.run_type == Run::RT_Aggregate && r.aggregate_name == "best");
      const bool median = single || (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median");
      if (!best && !median) continue;
      const std::string name = r.benchmark_name();
      CaseFigures *figures = nullptr;
      if (name.find("XmllintNoout") != std::string::npos)
        figures = &g_xmllint;
      else if (name.find("SiteListFirstLogin") != std::string::npos)
        figures = &g_firstLogin;
      else if (name.find("SiteListLogin") != std::string::npos)
        figures = &g_login;
      else if (name.find("GeneratedReadersOnly") != std::string::npos)
        figures = &g_readers;
      if (!figures) continue;
      double cpuMs = r.GetAdjustedCPUTime();  // in the unit of the case: ms
      if (figures == &g_xmllint) {
        const auto cpu = r.counters.find("child_cpu_ms");
        cpuMs = cpu != r.counters.end() ? cpu->second.value : 0;
      }
      if (best) {
        figures->bestNs = r.GetAdjustedRealTime();
        figures->bestCpuMs = cpuMs;
      }
      if (median) {
        figures->medianNs = r.GetAdjustedRealTime();
        figures->medianCpuMs = cpuMs;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  RegisterServerAgentMetaTypes();
  InstallServerAgentFactory();
  benchmark::Initialize(&argc, argv);
  // The agents write a line per call to the standard output; while the
  // benchmarks run those lines go to /dev/null, the report to the console.
  std::fflush(stdout);
  const int console = dup(STDOUT_FILENO);
  const int sink = open("/dev/null", O_WRONLY);
  if (sink >= 0) dup2(sink, STDOUT_FILENO);
  FILE *report = console >= 0 ? fdopen(dup(console), "w") : nullptr;
  {
    __gnu_cxx::stdio_filebuf<char> reportBuffer(report ? report : stdout, std::ios::out);
    std::ostream reportStream(&reportBuffer);
    RatioReporter reporter;
    reporter.SetOutputStream(&reportStream);
    reporter.SetErrorStream(&reportStream);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reportStream.flush();
  }
  benchmark::Shutdown();
  std::fflush(stdout);
  if (console >= 0) dup2(console, STDOUT_FILENO);
  if (report) std::fclose(report);
  const SiteAnswers &a = Answers();
  std::printf(
      "site: %d servers x %d units x %d cameras, %zu answers, %zu bytes of XML; "
      "site-list login / xmllint --noout = %.2f (goal: at most 2); "
      "generated readers alone / xmllint --noout = %.2f\n"
      "by processor time: site-list login / xmllint = %.2f; generated readers alone / xmllint = %.2f\n"
      "first logins (no cache file yet): site-list login / xmllint = %.2f, by processor time %.2f\n"
      "(best runs; by median runs: site-list login / xmllint = %.2f, by processor time %.2f)\n",
      kServers, kUnits, kChildren, a.files.size(), a.bytes, Ratio(g_login.bestNs, g_xmllint.bestNs),
      Ratio(g_readers.bestNs, g_xmllint.bestNs), Ratio(g_login.bestCpuMs, g_xmllint.bestCpuMs),
      Ratio(g_readers.bestCpuMs, g_xmllint.bestCpuMs), Ratio(g_firstLogin.bestNs, g_xmllint.bestNs),
      Ratio(g_firstLogin.bestCpuMs, g_xmllint.bestCpuMs), Ratio(g_login.medianNs, g_xmllint.medianNs),
      Ratio(g_login.medianCpuMs, g_xmllint.medianCpuMs));
  return 0;
}
