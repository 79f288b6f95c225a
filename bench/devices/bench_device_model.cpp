// The site model of a large site (50 recording servers x 200 units x 4
// cameras), built from the device lists the fake management server sends:
//  - a full update (server list, then every server's device list) into an
//    empty model, against `xmllint --noout` over the same device-list XML;
//  - an identical re-update, whose heap allocations are counted (the goal is
//    none);
//  - a storm of 1,000 device-status and alarm events per second delivered
//    from a worker thread, with what each event costs and whether the model
//    keeps up.
#include <benchmark/benchmark.h>

#include <stdsoap2.h>

#include <QCoreApplication>

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceListFiles.h"
#include "OrvoBoreaManagementServiceH.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/management/support/ManagementTypeIds.h"

// ---- Heap allocations, counted while g_counting is set ----
// Every operator new, and every malloc-family call (Qt's containers allocate
// with malloc directly).

namespace {
// Constant-initialised, like the two counters below, so malloc can read it even in calls made
// before main or while other globals are still being constructed.
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_newCalls{0};
// Includes the blocks asked for through operator new, because that goes through the malloc below:
// one new adds 1 to both counters. The two figures are therefore not to be added up.
std::atomic<size_t> g_mallocCalls{0};

// Relaxed order is enough, since the counters guard no other data. The hooks must not allocate
// themselves, or they would call themselves again.
inline void CountNew() {
  if (g_counting.load(std::memory_order_relaxed)) g_newCalls.fetch_add(1, std::memory_order_relaxed);
}
inline void CountMalloc() {
  if (g_counting.load(std::memory_order_relaxed)) g_mallocCalls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
// glibc's own entry points behind the public names. The replacements forward to these, as a call
// to malloc from inside malloc would recurse without end.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);

// A definition in the executable takes precedence over the C library's at dynamic linking, so
// calls from shared libraries such as Qt arrive here too.
void *malloc(size_t size) {
  CountMalloc();
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  CountMalloc();
  return __libc_calloc(count, size);
}
// Counts the call even when the block grows or shrinks in place, so the figure is the number of
// requests to the heap rather than of new blocks.
void *realloc(void *pointer, size_t size) {
  CountMalloc();
  return __libc_realloc(pointer, size);
}
void *memalign(size_t alignment, size_t size) {
  CountMalloc();
  return __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size) {
  CountMalloc();
  return __libc_memalign(alignment, size);
}
// Reports failure by its return value and leaves *out untouched then, as the POSIX function does;
// the aligned operator new below relies on the 0 for success.
int posix_memalign(void **out, size_t alignment, size_t size) {
  CountMalloc();
  void *pointer = __libc_memalign(alignment, size);
  if (!pointer) return ENOMEM;
  *out = pointer;
  return 0;
}
// Not counted: the re-update's goal concerns allocations. The functions above take their blocks
// from the same glibc heap, so this one call releases them whatever their alignment.
void free(void *pointer) { __libc_free(pointer); }
}

// A size of 0 becomes 1, because malloc(0) may return null, which would be taken here for a lack
// of memory, while operator new must return a non-null pointer.
void *operator new(size_t size) {
  CountNew();
  if (void *pointer = std::malloc(size ? size : 1)) return pointer;
  throw std::bad_alloc();
}
// Counted once, in the scalar form it forwards to; a CountNew here as well would count arrays
// twice.
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  CountNew();
  return std::malloc(size ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return operator new(size, std::nothrow); }
void *operator new(size_t size, std::align_val_t alignment) {
  CountNew();
  void *pointer = nullptr;
  // posix_memalign accepts no alignment below the size of a pointer, so smaller ones are raised:
  // on a 64-bit system 4 becomes 8, while 64 stays 64.
  if (posix_memalign(&pointer, std::max(sizeof(void *), static_cast<size_t>(alignment)), size ? size : 1) == 0)
    return pointer;
  throw std::bad_alloc();
}
void *operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
// The whole delete family must be replaced together with new, so that a block from malloc goes
// back through free. The sized and aligned forms can ignore their extra arguments, as free finds
// the block's extent itself.
void operator delete(void *pointer) noexcept { std::free(pointer); }
void operator delete[](void *pointer) noexcept { std::free(pointer); }
void operator delete(void *pointer, size_t) noexcept { std::free(pointer); }
void operator delete[](void *pointer, size_t) noexcept { std::free(pointer); }
void operator delete(void *pointer, std::align_val_t) noexcept { std::free(pointer); }
void operator delete[](void *pointer, std::align_val_t) noexcept { std::free(pointer); }
void operator delete(void *pointer, size_t, std::align_val_t) noexcept { std::free(pointer); }
void operator delete[](void *pointer, size_t, std::align_val_t) noexcept { std::free(pointer); }

namespace {

namespace mgmt = OrvoBoreaManagementService;
using SoapBindings::managementSoapType;
using SoapBindings::ManagementTypeId;

constexpr int kServers = 50;
constexpr int kUnits = 200;
constexpr int kChildren = 4;
constexpr int kStormEventsPerSecond = 1000;
constexpr int kStormEvents = 1000;  // one second of the storm
constexpr uint64_t kManagementId = FakeSite::kManagementServerId;
const char kManagementHost[] = "127.0.0.1";
constexpr int32_t kManagementPort = 8000;

// ---- The site as entries ----

int32_t EntryKindOf(long soapType) {
  // Pairs the binding's types with the model's kinds. The binding's number for a type is looked up
  // through managementSoapType at each comparison, so the table holds no raw soap numbers.
  static const struct {
    ManagementTypeId type;
    int32_t kind;
  } kinds[] = {
      {ManagementTypeId::VideoDevice, kEntryVideoDevice},
      {ManagementTypeId::IODevice, kEntryIODevice},
      {ManagementTypeId::Camera, kEntryCamera},
      {ManagementTypeId::DigitalInput, kEntryDigitalInput},
      {ManagementTypeId::OutputRelay, kEntryOutputRelay},
      {ManagementTypeId::PTZMotor, kEntryPTZMotor},
      {ManagementTypeId::Speaker, kEntrySpeaker},
      {ManagementTypeId::Microphone, kEntryMicrophone},
      {ManagementTypeId::MetadataSourceDevice, kEntryMetadataSourceDevice},
  };
  for (const auto &row : kinds)
    if (managementSoapType(row.type) == soapType) return row.kind;
  // A type missing from the table still yields an entry, so it is counted in the site's units or
  // children and the model is expected to hold it.
  return kEntryOther;
}

// Makes a deep copy with an explicit length: the result outlives the SOAP answer it came from, and
// a zero byte inside the text does not cut it short.
QByteArray Bytes(const std::string &text) { return QByteArray(text.data(), static_cast<int>(text.size())); }

// Copies one entity and, for a unit, its children by recursion. soap_type() is virtual and gives
// the object's real type even through the Entity base, so kind is settled first and decides
// whether the unit's fields may be read.
SDeviceEntry ToEntry(const mgmt::Entity &entity) {
  SDeviceEntry entry;
  entry.kind = EntryKindOf(entity.soap_type());
  entry.id = entity.id;
  entry.name = Bytes(entity.name);
  entry.enable = entity.enable;
  entry.info = Bytes(entity.info);
  entry.uiOrder = static_cast<int32_t>(entity.uiOrder);
  if (entry.kind == kEntryVideoDevice || entry.kind == kEntryIODevice) {
    // The static_cast is valid because of the kind test just above: a kind added to that test must
    // belong to a class derived from GroupIPEntity.
    const auto &unit = static_cast<const mgmt::GroupIPEntity &>(entity);
    entry.brand = Bytes(unit.brand);
    entry.model = Bytes(unit.model);
    entry.loginName = Bytes(unit.loginName);
    entry.password = Bytes(unit.password);
    for (const mgmt::Entity *child : unit.childList.item)
      if (child) entry.childList.push_back(ToEntry(*child));
  }
  return entry;
}

// The device lists read through the management binding, as the management
// agent hands them to the model.
struct SiteEntries {
  // The management server comes first and the recording servers follow, so devices[i] belongs to
  // servers[i + 1]. Update, Complete and the benchmarks index by this rule.
  std::vector<SServerEntry> servers;
  std::vector<std::vector<SDeviceEntry> > devices;  // per recording server
  // Units are the top-level entries of the lists, children the entries directly below them;
  // Complete compares the model with both totals.
  size_t units = 0, children = 0;
  // When not empty, the other fields may be partly filled; the benchmarks test it before they use
  // the site.
  std::string error;
};

// Appends the answer's entities to entries and returns whether the binding could read it; on
// failure entries stays as it was. The copies are made while context and response still exist, so
// nothing in entries points into them.
bool ParseDeviceList(const std::string &body, std::vector<SDeviceEntry> *entries) {
  SoapContextWrapper context;
  mgmt::rp__getDeviceListResponse response;
  const bool ok = context.ReadAnswer(body, mgmt::soap_recv_rp__getDeviceList, response) == SOAP_OK;
  if (ok)
    for (const mgmt::Entity *entity : response.deviceList.item)
      if (entity) entries->push_back(ToEntry(*entity));
  return ok;
}

// Fetched at the first call and then shared, so xmllint and the binding work on the same bytes.
// The files must stay on disk until the last xmllint run; main removes them at its end.
const DeviceListFiles &Lists() {
  static const DeviceListFiles lists =
      DeviceListFiles::Fetch(FakeSite::makeSite(kServers, kUnits, kChildren), kServers);
  return lists;
}

// Built at the first call, which the benchmarks make ahead of their timed loops, so fetching and
// parsing stay out of their times. It stops at the first list that fails and returns the error
// with what was gathered so far.
const SiteEntries &Entries() {
  static const SiteEntries site = [] {
    SiteEntries s;
    const DeviceListFiles &lists = Lists();
    if (!lists.error.empty()) {
      s.error = lists.error;
      return s;
    }
    SServerEntry management;
    management.kind = kEntryManagementServer;
    management.id = kManagementId;
    management.name = "Management";
    management.interfaceList.push_back({kManagementHost, kManagementPort, kManagementHost, kManagementPort, ""});
    s.servers.push_back(management);
    for (int i = 0; i < kServers; ++i) {
      SServerEntry server;
      server.kind = kEntryRecordingServer;
      // The same consecutive ids that DeviceListFiles::Fetch asked for, in the same order, which
      // is why lists.bodies[i] is this server's answer.
      server.id = FakeSite::kFirstRecordingServerId + static_cast<uint64_t>(i);
      server.name = "Recorder " + QByteArray::number(i + 1);
      server.uiOrder = i;
      server.serveMode = kServeModeRecording;
      server.serverVersion = "2.4.0";
      // Gives the servers distinct ports, 9000 to 9049 for 50 servers.
      const int32_t port = 9000 + i;
      server.interfaceList.push_back({"127.0.0.1", port, "127.0.0.1", port, ""});
      s.servers.push_back(server);
      std::vector<SDeviceEntry> devices;
      if (!ParseDeviceList(lists.bodies[static_cast<size_t>(i)], &devices)) {
        s.error = "the binding could not read a device list";
        return s;
      }
      // The totals are taken before the list is moved into the site, as devices may be empty
      // afterwards.
      s.units += devices.size();
      for (const SDeviceEntry &unit : devices) s.children += unit.childList.size();
      s.devices.push_back(std::move(devices));
    }
    return s;
  }();
  return site;
}

// Prepares an empty model for Update: the management agent has to be created before it can be
// fetched and given its address, session and account. The account is set through CDeviceAgent, so
// the created agent must be one too.
void NewSite(CDeviceManager &manager) {
  manager.CreateManagementServerAgent(kSiteGenerationSecond);
  IManagementServerAgent *agent = manager.GetManagementServerAgent();
  agent->SetServerInfo(kManagementHost, kManagementPort, kManagementId, kManagementId);
  agent->SetLoginSessionId(1);
  dynamic_cast<CDeviceAgent *>(agent)->SetAccount("admin", "admin");
}

// One full update from ready entries, without any parsing. The server list goes first because the
// device lists are then filed under the ids of its servers; the + 1 skips the management server at
// index 0.
void Update(CDeviceManager &manager, const SiteEntries &site) {
  manager.UpdateServerList(site.servers);
  for (size_t i = 0; i < site.devices.size(); ++i) manager.UpdateDeviceList(site.servers[i + 1].id, site.devices[i]);
}

// Adds up what the model holds per recording server, starting at 1 to leave out the management
// server. For 50 servers with 200 units of 4 cameras that is 10,000 units and 50 + 10,000 + 40,000
// = 50,050 agents.
bool Complete(CDeviceManager &manager, const SiteEntries &site) {
  size_t units = 0, agents = 0;
  for (size_t i = 1; i < site.servers.size(); ++i) {
    units += static_cast<size_t>(manager.GetDeviceUnitAgents(site.servers[i].id).size());
    agents += static_cast<size_t>(manager.GetDeviceAgents(site.servers[i].id).size());
  }
  // Each server's own agent, its units and their children.
  return units == site.units && agents == site.servers.size() - 1 + site.units + site.children;
}

// ---- Figures for the summary ----
double g_xmllintNs = 0, g_fullUpdateNs = 0, g_parseAndUpdateNs = 0, g_reUpdateNs = 0;
// -1 marks a figure that was not measured, for example when a filter left its benchmark out; main
// then prints no line for it. 0 cannot serve as the mark, since it is the goal for the
// allocations.
double g_reUpdateMallocs = -1, g_reUpdateNews = -1, g_coldUpdateMs = -1;
struct StormFigures {
  bool ran = false;
  // busyShare is a fraction of the elapsed time, so 0.02 means 2%; the summary multiplies it by
  // 100.
  double meanCostUs = 0, maxCostUs = 0, busyShare = 0, maxLagMs = 0, seconds = 0;
  int delivered = 0;
} g_storm;

void BM_XmllintNoout(benchmark::State &state) { RunXmllintBenchmark(state, Lists()); }

void BM_FullUpdate(benchmark::State &state) {
  const SiteEntries &site = Entries();
  if (!site.error.empty()) {
    state.SkipWithError(site.error.c_str());
    return;
  }
  // The library may call this function several times while it looks for an iteration count; the
  // negative start value lets the cold update happen once. The model is destroyed at the end of
  // this block, before the timed loop.
  if (g_coldUpdateMs < 0) {
    // The first model of the process also grows the heap: timed apart.
    CDeviceManager warmUp;
    NewSite(warmUp);
    const auto begin = std::chrono::steady_clock::now();
    Update(warmUp, site);
    g_coldUpdateMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  }
  for (auto _ : state) {
    // Creating, checking and deleting the model are kept off the clock, so that Update alone is
    // timed. The timer has to run again when an iteration ends, hence the ResumeTiming ahead of
    // the check of complete.
    state.PauseTiming();
    auto *manager = new CDeviceManager();
    NewSite(*manager);
    state.ResumeTiming();
    Update(*manager, site);
    state.PauseTiming();
    const bool complete = Complete(*manager, site);
    delete manager;
    state.ResumeTiming();
    if (!complete) {
      state.SkipWithError("the model does not hold every unit and child of the lists");
      return;
    }
  }
  state.counters["agents"] = static_cast<double>(site.servers.size() - 1 + site.units + site.children);
}

// What the management agent does with the answers: read each through the
// binding, then update the model.
void BM_ParseAndFullUpdate(benchmark::State &state) {
  const SiteEntries &site = Entries();
  if (!site.error.empty()) {
    state.SkipWithError(site.error.c_str());
    return;
  }
  const DeviceListFiles &lists = Lists();
  for (auto _ : state) {
    state.PauseTiming();
    auto *manager = new CDeviceManager();
    NewSite(*manager);
    state.ResumeTiming();
    manager->UpdateServerList(site.servers);
    for (size_t i = 0; i < lists.bodies.size(); ++i) {
      // A fresh vector per server, so the time covers decoding a list, copying it into entries,
      // updating the model and freeing the entries. The server list is not parsed here but taken
      // ready from Entries().
      std::vector<SDeviceEntry> devices;
      ParseDeviceList(lists.bodies[i], &devices);
      manager->UpdateDeviceList(site.servers[i + 1].id, devices);
    }
    state.PauseTiming();
    delete manager;
    state.ResumeTiming();
  }
}

void BM_IdenticalReUpdate(benchmark::State &state) {
  const SiteEntries &site = Entries();
  if (!site.error.empty()) {
    state.SkipWithError(site.error.c_str());
    return;
  }
  // One model serves all iterations, so each update meets exactly the data it already holds.
  CDeviceManager manager;
  NewSite(manager);
  Update(manager, site);
  Update(manager, site);  // anything a first repetition settles
  size_t mallocs = 0, news = 0;
  int64_t updates = 0;
  for (auto _ : state) {
    g_mallocCalls = 0;
    g_newCalls = 0;
    // The flag is process-wide: allocations by any thread count while it is set. It therefore
    // encloses the update alone, and the benchmark library's own allocations stay out.
    g_counting = true;
    Update(manager, site);
    g_counting = false;
    mallocs += g_mallocCalls.load();
    news += g_newCalls.load();
    ++updates;
  }
  if (!Complete(manager, site)) state.SkipWithError("the re-update changed the model");
  // The mean per update; a later call of this function with another iteration count replaces the
  // figure.
  g_reUpdateMallocs = updates ? static_cast<double>(mallocs) / static_cast<double>(updates) : -1;
  g_reUpdateNews = updates ? static_cast<double>(news) / static_cast<double>(updates) : -1;
  state.counters["allocations"] = g_reUpdateMallocs;
  state.counters["operator_new"] = g_reUpdateNews;
}

// One second of 1,000 events a second from a worker thread, alternately a
// unit's device status (through its recording agent's status callback) and
// an alarm raised or cleared on a camera.
void BM_StatusStorm(benchmark::State &state) {
  const SiteEntries &site = Entries();
  if (!site.error.empty()) {
    state.SkipWithError(site.error.c_str());
    return;
  }
  CDeviceManager manager;
  NewSite(manager);
  Update(manager, site);
  // Atomic because the lambda is connected without a receiver object and so runs on the thread
  // that emits the signal, which may be the storm's worker.
  std::atomic<int> alarms{0};
  QObject::connect(&manager, &IDeviceManager::AlarmChanged, [&](qulonglong, qulonglong, bool) { ++alarms; });

  // Events are prepared before the clock starts, so building the status lists does not count
  // towards the cost of an event.
  struct Event {
    std::vector<SDeviceStatusInfo> status;
    uint64_t serverId, cameraId;
  };
  std::vector<Event> events;
  for (int n = 0; n < kStormEvents; ++n) {
    // Walks over the servers first, then over the units: n = 0 to 49 is unit 0 of servers 0 to 49,
    // n = 50 is unit 1 of server 0, and n = 999 is unit 19 of server 49. The 1,000 events thus
    // reach 1,000 different units.
    const int s = n % kServers, u = (n / kServers) % kUnits;
    const uint64_t serverId = site.servers[static_cast<size_t>(s) + 1].id;
    Event e;
    if (!manager.FindRecordingServerAgentById(serverId)) {
      state.SkipWithError("no recording agent");
      return;
    }
    e.serverId = serverId;
    e.cameraId = FakeSite::childId(s, u, 0);
    SDeviceStatusInfo unit;
    unit.id = FakeSite::unitId(s, u);
    SDeviceStatusInfo camera;
    camera.id = e.cameraId;
    // Alternates from one status event to the next; these are the even n: 0 gives "0", 2 gives
    // "1", 4 gives "0".
    camera.statusList[kDeviceStatusRecord] = (n / 2) % 2 ? "1" : "0";
    unit.childDeviceList.push_back(camera);
    e.status.push_back(unit);
    events.push_back(std::move(e));
  }

  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    std::vector<double> costs(events.size());
    double maxLag = 0;
    // 1,000,000 / 1,000 = 1,000 microseconds between events. The division is in whole numbers, so
    // a rate that does not divide a million is rounded to a slightly faster one.
    const auto period = std::chrono::microseconds(1000000 / kStormEventsPerSecond);
    const Clock::time_point begin = Clock::now();
    std::thread worker([&] {
      for (size_t n = 0; n < events.size(); ++n) {
        // Due times count from begin and not from the previous event: event 250 is due 250 ms
        // after the start however long the others took. After a slow event sleep_until returns at
        // once for those overdue, so the worker catches up and the delay shows as lag.
        const Clock::time_point due = begin + period * static_cast<int64_t>(n);
        std::this_thread::sleep_until(due);
        const Clock::time_point start = Clock::now();
        maxLag = std::max(maxLag, std::chrono::duration<double, std::milli>(start - due).count());
        Event &e = events[n];
        // Even n deliver a status, odd n change an alarm, with true for n = 1, false for n = 3 and
        // true again for n = 5.
        if (n % 2 == 0)
          CDeviceManager::OnDeviceStatus(e.serverId, e.status, 0, &manager);  // as the agent's worker does
        else
          manager.UpdateAlarmState(e.serverId, e.cameraId, 1, (n / 2) % 2 == 0);
        costs[n] = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      }
    });
    // The join must come before costs and maxLag are read: the worker writes them without a lock.
    worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    double total = 0, maxCost = 0;
    for (double c : costs) {
      total += c;
      maxCost = std::max(maxCost, c);
    }
    g_storm.ran = true;
    g_storm.delivered = static_cast<int>(events.size());
    g_storm.meanCostUs = total / static_cast<double>(costs.size());
    g_storm.maxCostUs = maxCost;
    g_storm.seconds = seconds;
    // Total cost in seconds over elapsed seconds: 1,000 events of 20 us are 0.02 s, or 2% of a
    // storm of one second.
    g_storm.busyShare = total / 1e6 / seconds;
    g_storm.maxLagMs = maxLag;
  }
  state.counters["us_per_event"] = g_storm.meanCostUs;
  state.counters["alarm_signals"] = alarms.load();
}

// Real time matters here because xmllint works in a child process, whose processor time is not
// part of this process's own.
BENCHMARK(BM_XmllintNoout)->Unit(benchmark::kMillisecond)->UseRealTime();
// Must stay ahead of the other benchmarks that build a model, or its cold update would no longer
// be the first of the process.
BENCHMARK(BM_FullUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseAndFullUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdenticalReUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration is a complete storm of about a second and overwrites g_storm. Real time is needed
// because the work happens on the worker while this thread waits in join.
BENCHMARK(BM_StatusStorm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      const std::string name = r.benchmark_name();
      // The adjusted time comes in the benchmark's own unit: 2.5 ms becomes 2,500,000 ns. The
      // factor holds only while the benchmarks are registered with kMillisecond.
      const double ns = r.GetAdjustedRealTime() * 1e6;  // reported in milliseconds
      // Matches by part of the name, so ParseAndFullUpdate has to be tested before FullUpdate,
      // which it contains. With several runs of one benchmark the last one reported is kept.
      if (name.find("XmllintNoout") != std::string::npos)
        g_xmllintNs = ns;
      else if (name.find("ParseAndFullUpdate") != std::string::npos)
        g_parseAndUpdateNs = ns;
      else if (name.find("FullUpdate") != std::string::npos)
        g_fullUpdateNs = ns;
      else if (name.find("IdenticalReUpdate") != std::string::npos)
        g_reUpdateNs = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // This and the factory are set up before the benchmarks run, since those create the models and
  // their agents.
  RegisterServerAgentMetaTypes();
  InstallServerAgentFactory();
  benchmark::Initialize(&argc, argv);
  // The model writes a line per server and update to the standard output;
  // while the benchmarks run those lines go to /dev/null (still written),
  // and the report to the standard output as it was.
  std::fflush(stdout);
  // Keeps the original output reachable for the dup2 that restores it after the run.
  const int console = dup(STDOUT_FILENO);
  const int sink = open("/dev/null", O_WRONLY);
  // Opened on a duplicate of its own, so that fclose later closes that one and leaves console
  // open.
  FILE *reportFile = console >= 0 ? fdopen(dup(console), "w") : nullptr;
  // Redirects the descriptor itself, which catches output whether it is written through stdio,
  // streams or write. Without a sink or a report file nothing is redirected and the model's lines
  // mix with the report.
  if (sink >= 0 && reportFile) dup2(sink, STDOUT_FILENO);
  {
    // Wraps the FILE in a C++ stream, as the reporter needs one. The enclosing block ends the
    // stream's life before reportFile is closed.
    __gnu_cxx::stdio_filebuf<char> reportBuffer(reportFile ? reportFile : stdout, std::ios::out);
    std::ostream reportStream(&reportBuffer);
    SummaryReporter reporter;
    reporter.SetOutputStream(&reportStream);
    reporter.SetErrorStream(&reportStream);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reportStream.flush();
  }
  benchmark::Shutdown();
  // Flushed while the descriptor still points at /dev/null; otherwise the model's buffered lines
  // would appear on the console after the dup2.
  std::fflush(stdout);
  if (console >= 0) dup2(console, STDOUT_FILENO);
  if (reportFile) std::fclose(reportFile);
  if (sink >= 0) close(sink);
  if (console >= 0) close(console);
  const SiteEntries &site = Entries();
  std::printf("site: %d servers x %d units x %d cameras = %zu units, %zu children; %zu bytes of device-list XML\n",
              kServers, kUnits, kChildren, site.units, site.children, Lists().bytes);
  // The ratios need the baseline; without an xmllint run there is nothing to divide by.
  if (g_xmllintNs > 0) {
    std::printf("full update / xmllint --noout = %.2f (goal: at most 2)\n", g_fullUpdateNs / g_xmllintNs);
    std::printf("binding parse + full update / xmllint --noout = %.2f\n", g_parseAndUpdateNs / g_xmllintNs);
  }
  if (g_coldUpdateMs >= 0)
    std::printf("the first full update of the process (the heap still growing): %.1f ms\n", g_coldUpdateMs);
  if (g_fullUpdateNs > 0) std::printf("identical re-update / full update = %.2f\n", g_reUpdateNs / g_fullUpdateNs);
  if (g_reUpdateMallocs >= 0)
    std::printf("identical re-update allocates: %.0f heap blocks (%.0f by operator new) per update (goal: 0)\n",
                g_reUpdateMallocs, g_reUpdateNews);
  // The last of 1,000 events is due at 0.999 s, so a storm that keeps up ends after about a
  // second; the verdict allows up to 1.5 s and requires a busy share below 1.
  if (g_storm.ran)
    std::printf(
        "status storm: %d events at %d/s from a worker thread: %.1f us per event (max %.1f us), "
        "busy %.1f%% of the time, latest start %.2f ms after its due time, %.2f s in all: %s\n",
        g_storm.delivered, kStormEventsPerSecond, g_storm.meanCostUs, g_storm.maxCostUs, 100.0 * g_storm.busyShare,
        g_storm.maxLagMs, g_storm.seconds,
        g_storm.busyShare < 1.0 && g_storm.seconds < 1.5 ? "keeps up" : "falls behind");
  Lists().RemoveFiles();
  return 0;
}
