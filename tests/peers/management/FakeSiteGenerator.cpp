#include "peers/management/FakeSiteGenerator.h"

#include <stdsoap2.h>

#include <cstdlib>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextWrapper.h"

namespace mgmt = OrvoBoreaManagementService;

namespace FakeSite {

namespace {

constexpr std::uint64_t kServerStride = 1000000;
constexpr std::uint64_t kUnitStride = 16;

// Keeps a copy of every byte the context reads off its connection.
struct RecvCapture {
  size_t (*recv)(struct soap *, char *, size_t) = nullptr;
  std::string bytes;
};
thread_local RecvCapture *t_capture = nullptr;

size_t capturingRecv(struct soap *soap, char *buffer, size_t length) {
  const size_t n = t_capture->recv(soap, buffer, length);
  t_capture->bytes.append(buffer, n);
  return n;
}

// Undoes chunked transfer coding; false when the framing is broken.
bool unchunk(const std::string &chunked, std::string *body) {
  body->clear();
  size_t at = 0;
  for (;;) {
    const size_t eol = chunked.find("\r\n", at);
    if (eol == std::string::npos) return false;
    char *end = nullptr;
    const unsigned long size = std::strtoul(chunked.c_str() + at, &end, 16);
    if (end == chunked.c_str() + at) return false;
    at = eol + 2;
    if (size == 0) return true;
    if (chunked.size() < at + size + 2) return false;
    body->append(chunked, at, size);
    at += size + 2;
  }
}

}  // namespace

FakeManagementServer::Server server(std::uint64_t id, const std::string &kind, const std::string &name) {
  FakeManagementServer::Server s;
  s.id = id;
  s.kind = kind;
  s.name = name;
  return s;
}

FakeManagementServer::Device device(std::uint64_t serverId, std::uint64_t id, const std::string &kind,
                                    const std::string &name, const std::string &loginName,
                                    const std::string &password) {
  FakeManagementServer::Device d;
  d.serverId = serverId;
  d.id = id;
  d.kind = kind;
  d.name = name;
  d.loginName = loginName;
  d.password = password;
  return d;
}

FakeManagementServer::Camera camera(std::uint64_t deviceId, std::uint64_t id, const std::string &name) {
  FakeManagementServer::Camera c;
  c.deviceId = deviceId;
  c.id = id;
  c.name = name;
  return c;
}

std::uint64_t unitId(int serverIndex, int unit) {
  return (static_cast<std::uint64_t>(serverIndex) + 1) * kServerStride + static_cast<std::uint64_t>(unit) * kUnitStride;
}

std::uint64_t childId(int serverIndex, int unit, int child) {
  return unitId(serverIndex, unit) + 1 + static_cast<std::uint64_t>(child);
}

FakeManagementServer::Site makeSite(int servers, int units, int children) {
  FakeManagementServer::Site site;
  site.session = 1;
  site.users.push_back({"admin", "admin", 1});
  site.servers.push_back(server(kManagementServerId, "manage", "Management"));
  for (int s = 0; s < servers; ++s) {
    const std::uint64_t serverId = kFirstRecordingServerId + static_cast<std::uint64_t>(s);
    site.servers.push_back(server(serverId, "recording", "Recorder " + std::to_string(s + 1)));
    for (int u = 0; u < units; ++u) {
      const std::uint64_t id = unitId(s, u);
      site.devices.push_back(device(serverId, id, "video",
                                    "Unit " + std::to_string(s + 1) + "-" + std::to_string(u + 1), "admin",
                                    "unit-password-" + std::to_string(id)));
      for (int c = 0; c < children; ++c)
        site.cameras.push_back(camera(id, childId(s, u, c), "Camera " + std::to_string(c + 1)));
    }
  }
  return site;
}

bool fetchDeviceList(const FakeManagementServer &server, std::uint64_t serverId, DeviceListAnswer *answer,
                     std::string *error) {
  int rc;
  RecvCapture capture;
  {
    SoapContextWrapper context("admin", "admin", 30, 60, 30);
    struct soap *soap = context.GetSoap();
    capture.recv = soap->frecv;
    soap->frecv = capturingRecv;
    t_capture = &capture;
    mgmt::rp__getDeviceListResponse response;
    rc = context.Call(server.rpcUrl(), mgmt::soap_call_rp__getDeviceList, server.site().session, serverId,
                      mgmt::BITS64_IDList(), response);
    t_capture = nullptr;
  }
  if (rc != SOAP_OK) {
    *error = "getDeviceList failed: " + std::to_string(rc);
    return false;
  }
  answer->raw = std::move(capture.bytes);
  const size_t split = answer->raw.find("\r\n\r\n");
  if (split == std::string::npos) {
    *error = "no end of the HTTP header";
    return false;
  }
  const std::string head = answer->raw.substr(0, split);
  const std::string rest = answer->raw.substr(split + 4);
  if (head.find("chunked") != std::string::npos) {
    if (!unchunk(rest, &answer->body)) {
      *error = "broken chunked body";
      return false;
    }
  } else {
    answer->body = rest;
  }
  if (answer->body.empty() || answer->body.find('<') == std::string::npos) {
    *error = "the body is no XML text";
    return false;
  }
  return true;
}

}  // namespace FakeSite
