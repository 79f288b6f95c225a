// The setting cache on a 10 MB device list as the server sends it (every
// device with its account): keeping an unchanged data set again (accounts
// emptied, then compared) against the bare comparison of two strings, which
// is all an unchanged fetch should cost; and enciphering plus deciphering
// it against packing and unpacking alone (qCompress at the fastest level,
// which the cipher does inside).
#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstdio>
#include <string>

#include "engine/devices/cache/CServerSettingCache.h"
#include "engine/devices/cache/SettingsCipher.h"

namespace {

// Written by RatioReporter while the benchmarks run and read by main afterwards. The values are in
// milliseconds, the unit the four benchmarks are registered with; this cancels out in the ratios.
// Zero means that the benchmark gave no result.
double g_compareNs = 0, g_saveNs = 0, g_packNs = 0, g_cipherNs = 0;

const std::string &deviceListText() {
  // Built on the first call and shared from then on, so the benchmarks work on identical text.
  static const std::string text = [] {
    std::string t = "<SOAP xsi:type=\"rp:getDeviceListResponse\"><deviceList>";
    // The size is tested before a whole device is appended, so the text ends just past 10485760
    // bytes with its last item complete. Device 7 gets id 7, password secret7 and a camera with id
    // 71.
    for (int i = 0; t.size() < 10u * 1024 * 1024; ++i) {
      const std::string n = std::to_string(i);
      t += "<item xsi:type=\"VideoDevice\"><id>" + n + "</id><name>Device " + n +
           "</name><enable>true</enable><brand>b</brand><model>m</model><loginName>admin</loginName>"
           "<password>secret" +
           n +
           "</password><childList>"
           "<item xsi:type=\"Camera\"><id>" +
           n + "1</id><name>Cam " + n + "</name></item></childList></item>";
    }
    return t + "</deviceList></SOAP>";
  }();
  return text;
}

void BM_CompareUnchanged(benchmark::State &state) {
  // Two separate copies hold equal text at different addresses, so the comparison has to read them
  // to the end, its most expensive case.
  const std::string a = deviceListText();
  const std::string b = deviceListText();
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}

void BM_SaveUnchanged(benchmark::State &state) {
  CServerSettingCache cache;
  // This first save stays outside the timing. It puts the text in place, so that the timed saves
  // below meet a data set the cache has already been given.
  cache.SaveSettingText(SoapBindings::ManagementTypeId::DeviceList, deviceListText(), 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(cache.SaveSettingText(SoapBindings::ManagementTypeId::DeviceList, deviceListText(), 2));
}

void BM_PackUnpack(benchmark::State &state) {
  const QByteArray plain = QByteArray::fromStdString(deviceListText());
  for (auto _ : state) benchmark::DoNotOptimize(qUncompress(qCompress(plain, 1)).size());
}

void BM_EncipherDecipher(benchmark::State &state) {
  const QByteArray plain = QByteArray::fromStdString(deviceListText());
  // Constructed before the loop, so its set-up is not part of the measured time.
  SettingsCipher cipher(0x3A91C6E25D07B84FULL);
  for (auto _ : state) benchmark::DoNotOptimize(cipher.DecipherBytes(cipher.EncipherBytes(plain)).size());
}

BENCHMARK(BM_CompareUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackUnpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncipherDecipher)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      const std::string name = r.benchmark_name();
      const double ns = r.GetAdjustedRealTime();
      // A part of the name is enough to match, and none of the four fragments occurs in another
      // benchmark's name.
      if (name.find("CompareUnchanged") != std::string::npos)
        g_compareNs = ns;
      else if (name.find("SaveUnchanged") != std::string::npos)
        g_saveNs = ns;
      else if (name.find("PackUnpack") != std::string::npos)
        g_packNs = ns;
      else if (name.find("EncipherDecipher") != std::string::npos)
        g_cipherNs = ns;
    }
    // The base class still prints the usual table; without this call only the ratio line would
    // appear.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Must follow the run, which fills the times. A base of zero, as when a filter leaves that
  // benchmark out, prints 0.00 instead of dividing by zero.
  std::printf("text: %zu bytes; unchanged save / string comparison = %.2f; encipher+decipher / pack+unpack = %.2f\n",
              deviceListText().size(), g_compareNs > 0 ? g_saveNs / g_compareNs : 0.0,
              g_packNs > 0 ? g_cipherNs / g_packNs : 0.0);
  return 0;
}
