// The device lists of a large site (50 recording servers x 200 units x 4
// cameras) as the fake management server sends them, and the cost of reading
// them: `xmllint --noout` over the 50 answers is the baseline that a full
// update of the site model is measured against; the management binding's own
// parse of the same answers is printed beside it.
#include <benchmark/benchmark.h>

#include <stdsoap2.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "DeviceListFiles.h"

namespace {

namespace mgmt = OrvoBoreaManagementService;

constexpr int kServers = 50;
constexpr int kUnits = 200;
constexpr int kChildren = 4;

double g_xmllintNs = 0, g_bindingNs = 0;

const DeviceListFiles &siteLists() {
  static const DeviceListFiles lists =
      DeviceListFiles::Fetch(FakeSite::makeSite(kServers, kUnits, kChildren), kServers);
  return lists;
}

void BM_XmllintNoout(benchmark::State &state) { RunXmllintBenchmark(state, siteLists()); }

void BM_ManagementBindingParse(benchmark::State &state) {
  const DeviceListFiles &l = siteLists();
  if (!l.error.empty()) {
    state.SkipWithError(l.error.c_str());
    return;
  }
  for (auto _ : state) {
    size_t units = 0;
    for (const std::string &body : l.bodies) {
      SoapContextWrapper context;
      mgmt::rp__getDeviceListResponse response;
      if (context.ReadAnswer(body, mgmt::soap_recv_rp__getDeviceList, response) == SOAP_OK)
        units += response.deviceList.item.size();
    }
    if (units != static_cast<size_t>(kServers * kUnits)) {
      state.SkipWithError("the binding read fewer units than the site has");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(l.bytes));
}

BENCHMARK(BM_XmllintNoout)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManagementBindingParse)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      const std::string name = r.benchmark_name();
      const double ns = r.GetAdjustedRealTime();
      if (name.find("XmllintNoout") != std::string::npos)
        g_xmllintNs = ns;
      else if (name.find("ManagementBindingParse") != std::string::npos)
        g_bindingNs = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const DeviceListFiles &l = siteLists();
  std::printf(
      "site: %d servers x %d units x %d cameras, %zu answers, %zu bytes of XML; "
      "binding parse / xmllint --noout = %.2f\n",
      kServers, kUnits, kChildren, l.files.size(), l.bytes, g_xmllintNs > 0 ? g_bindingNs / g_xmllintNs : 0.0);
  l.RemoveFiles();
  return 0;
}
