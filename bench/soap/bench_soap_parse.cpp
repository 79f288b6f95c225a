// Reading a getDeviceList answer of 1,000 video devices (each with a camera,
// a PTZ motor and an I/O point) the way a call stub reads it, against a bare
// expat pass over the same bytes: the ratio is what the generated readers
// and the object graph cost on top of XML tokenising.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <stdsoap2.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextWrapper.h"

namespace mgmt = OrvoBoreaManagementService;

namespace {

// Measures gSOAP's generated readers and plain expat on one synthetic answer held in memory.
// makeAnswer writes the envelope, answer() keeps it for the whole run, and both benchmarks fetch
// it before their timed loops, so building it is never timed. RatioReporter picks the two times
// out of the results into globals, which main divides once the runs are over. Ids are the device
// number with a digit appended: device 12 has camera 121, motor 122 (whose cameraId is 121) and
// input 123.
std::string makeAnswer(int devices) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:rp=\"urn:example:borea-rp\"><SOAP-ENV:Body>"
      "<rp:getDeviceListResponse><failList/><deviceList>";
  for (int i = 0; i < devices; ++i) {
    const std::string n = std::to_string(i);
    body += "<item xsi:type=\"VideoDevice\"><id>" + n + "</id><name>Device " + n +
            "</name><enable>true</enable><info>lobby</info><uiOrder>" + n +
            "</uiOrder><interfaceList><item><ip-LAN>10.0.0.1</ip-LAN><port-LAN>80</port-LAN><ip-WAN>1.2.3.4</ip-WAN>"
            "<port-WAN>8080</port-WAN><mac>00:11:22:33:44:55</mac></item></interfaceList><brand>b</brand><model>m"
            "</model><loginName>admin</loginName><password>secret</password><childList>"
            "<item xsi:type=\"Camera\"><parentId>" +
            n + "</parentId><id>" + n +
            "1</id><name>Cam</name>"
            "<outputProfileList><item><streamIndex>0</streamIndex><frameRate>30</frameRate><bitrate>4096</bitrate>"
            "<resolution>1920x1080</resolution><codec>H264</codec></item></outputProfileList></item>"
            "<item xsi:type=\"PTZMotor\"><id>" +
            n + "2</id><cameraId>" + n +
            "1</cameraId><capability><supportPan>"
            "true</supportPan><supportTilt>true</supportTilt></capability></item>"
            "<item xsi:type=\"DigitalInput\"><id>" +
            n +
            "3</id><mode>1</mode></item></childList>"
            "<selectProtocol>2</selectProtocol></item>";
  }
  return body + "</deviceList></rp:getDeviceListResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

const std::string &answer() {
  static const std::string text = makeAnswer(1000);
  return text;
}

// Filled by RatioReporter while the benchmarks run; zero means that benchmark has not reported, as
// when a filter leaves it out.
double g_soapNs = 0, g_expatNs = 0;

void BM_SoapReadDeviceList(benchmark::State &state) {
  const std::string &text = answer();
  std::size_t devices = 0;
  for (auto _ : state) {
    // Context and response are new in each pass, so their setup and teardown are part of the
    // measured time.
    SoapContextWrapper context;
    mgmt::rp__getDeviceListResponse r;
    const int rc = context.ReadAnswer(text, [&r](struct soap *s) {
      mgmt::soap_default_rp__getDeviceListResponse(s, &r);
      // The steps follow the nesting of the envelope, and the first failure ends the chain. The
      // reader signals failure with a null pointer, so SOAP_NO_TAG stands in when no error code
      // was set; otherwise the failure would come back as SOAP_OK.
      if (soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_recv_header(s) || soap_body_begin_in(s) ||
          !mgmt::soap_get_rp__getDeviceListResponse(s, &r, "rp:getDeviceListResponse", nullptr) ||
          soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s))
        return s->error ? s->error : SOAP_NO_TAG;
      return SOAP_OK;
    });
    if (rc != SOAP_OK) state.SkipWithError("read failed");
    // Taken inside the loop because r ends with the pass; a complete read gives 1000.
    devices = r.deviceList.item.size();
  }
  state.counters["devices"] = double(devices);
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

void BM_ExpatTokenise(benchmark::State &state) {
  const std::string &text = answer();
  long elements = 0;
  for (auto _ : state) {
    // A parser that has taken its final buffer cannot start another document without a reset, so
    // each pass creates and frees its own.
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &elements);
    XML_SetElementHandler(
        p, [](void *d, const XML_Char *, const XML_Char **) { ++*static_cast<long *>(d); },
        [](void *, const XML_Char *) {});
    // The handler does nothing, but expat still has to deliver the text to it.
    XML_SetCharacterDataHandler(p, [](void *, const XML_Char *, int) {});
    if (XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat failed");
    XML_ParserFree(p);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

BENCHMARK(BM_SoapReadDeviceList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatTokenise)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      // The time per iteration comes in the unit of the run, milliseconds for both benchmarks
      // here, so the unit cancels in the ratio. Registering them with different units would skew
      // it.
      const double ns = r.GetAdjustedRealTime();
      if (r.benchmark_name().find("SoapRead") != std::string::npos)
        g_soapNs = ns;
      else if (r.benchmark_name().find("Expat") != std::string::npos)
        g_expatNs = ns;
    }
    // The base class still prints the usual table.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("answer: %zu bytes; generated readers / expat tokenising = %.2f\n", answer().size(),
              g_expatNs > 0 ? g_soapNs / g_expatNs : 0.0);
  return 0;
}
