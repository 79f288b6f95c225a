// The profile reader over a downloaded profile of many sites: the tree of
// maps it builds from N sibling ServerInfo elements, against the XML reader
// alone walking the same text (the baseline, in the same run). The goal:
// the reader's cost per site stays about flat as N grows, so its ratio to
// the baseline ("ratio") moves little from 1000 to 16000 sites (the
// allocator's cost per node rises somewhat in a large heap); a reader that
// copies the growing sibling list, or the attribute buffer, for every new
// element makes it climb in proportion to N.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QXmlStreamReader>
#include <chrono>
#include <map>

#include "Classes/Account/ProfileFile.h"

namespace {

QByteArray profileOf(int sites) {
  QByteArray xml = "<Config><Platform>1</Platform><MyServer>\n";
  for (int i = 0; i < sites; ++i) {
    xml += "<ServerInfo><Index>" + QByteArray::number(i) + "</Index><Name>Site " + QByteArray::number(i) +
           "</Name><Host>10.0." + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250) +
           "</Host><UserName>admin</UserName><Password>pw</Password><LivePort>80</LivePort>"
           "<PlaybackPort>81</PlaybackPort><ConnectionType>0</ConnectionType></ServerInfo>\n";
  }
  xml += "</MyServer><MyView /></Config>\n";
  return xml;
}

// Seconds per pass of each run, by site count: the ratio is reported on the
// reader's run, measured after its baseline.
std::map<int64_t, double> &baselineSeconds() {
  static std::map<int64_t, double> seconds;
  return seconds;
}

void BM_ProfileScanOnly(benchmark::State &state) {
  const QByteArray xml = profileOf(static_cast<int>(state.range(0)));
  int64_t passes = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    QXmlStreamReader reader(xml);
    int64_t tokens = 0;
    while (!reader.atEnd()) {
      reader.readNext();
      if (reader.isCharacters()) benchmark::DoNotOptimize(reader.text().toString());
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
    ++passes;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  baselineSeconds()[state.range(0)] = seconds / static_cast<double>(passes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ProfileTree(benchmark::State &state) {
  const QByteArray xml = profileOf(static_cast<int>(state.range(0)));
  int64_t passes = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto tree = sb::NodeTreeParser::parse(xml);
    if (!tree) state.SkipWithError("the profile did not read");
    benchmark::DoNotOptimize(tree);
    ++passes;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const auto baseline = baselineSeconds().find(state.range(0));
  if (baseline != baselineSeconds().end() && baseline->second > 0)
    state.counters["ratio"] = seconds / static_cast<double>(passes) / baseline->second;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ProfileScanOnly)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileTree)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
