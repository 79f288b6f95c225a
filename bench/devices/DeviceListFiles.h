// The device lists of a large site as the fake management server sends them,
// kept in memory and as files, and `xmllint --noout` over those files: the
// baseline that reading the lists is measured against.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "peers/management/FakeSiteGenerator.h"

extern char **environ;

struct DeviceListFiles {
  int servers = 0;
  std::vector<std::string> bodies;  // one getDeviceList answer per recording server
  std::vector<std::string> files;
  std::string folder;
  size_t bytes = 0;
  std::string error;

  // Asks a fake management server of the site for every recording server's
  // device list.
  static DeviceListFiles Fetch(const FakeManagementServer::Site &site, int servers) {
    DeviceListFiles l;
    l.servers = servers;
    FakeManagementServer server(site);
    char folder[] = "/tmp/sentrova-device-lists-XXXXXX";
    if (!mkdtemp(folder)) {
      l.error = "no temporary folder";
      return l;
    }
    l.folder = folder;
    for (int s = 0; s < servers; ++s) {
      FakeSite::DeviceListAnswer answer;
      if (!FakeSite::fetchDeviceList(server, FakeSite::kFirstRecordingServerId + s, &answer, &l.error)) return l;
      const std::string path = l.folder + "/server-" + std::to_string(s + 1) + ".xml";
      std::ofstream(path, std::ios::binary) << answer.body;
      l.bytes += answer.body.size();
      l.files.push_back(path);
      l.bodies.push_back(std::move(answer.body));
    }
    return l;
  }

  void RemoveFiles() const {
    for (const std::string &f : files) std::remove(f.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
  }

  // Runs xmllint --noout over every answer in one process; its exit status.
  int RunXmllint() const {
    std::vector<char *> argv;
    std::string tool = "xmllint", flag = "--noout";
    argv.push_back(&tool[0]);
    argv.push_back(&flag[0]);
    std::vector<std::string> names = files;
    for (std::string &f : names) argv.push_back(&f[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The processor time (user and system, in ms) the ended children of this
// process have used so far.
inline double ChildrenCpuMs() {
  struct rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The baseline's timed loop: xmllint --noout over every answer per iteration.
// The counter "child_cpu_ms" is xmllint's own processor time per iteration,
// which a busy machine inflates less than the elapsed time.
inline void RunXmllintBenchmark(benchmark::State &state, const DeviceListFiles &l) {
  if (!l.error.empty()) {
    state.SkipWithError(l.error.c_str());
    return;
  }
  const double cpuBefore = ChildrenCpuMs();
  for (auto _ : state) {
    if (l.RunXmllint() != 0) {
      state.SkipWithError("xmllint failed (is libxml2-utils installed?)");
      return;
    }
  }
  state.counters["child_cpu_ms"] = (ChildrenCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(l.bytes));
}
