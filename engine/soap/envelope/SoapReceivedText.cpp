#include "engine/soap/envelope/SoapReceivedText.h"

#include <stdsoap2.h>
#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace SoapBindings {

namespace {

const char kKeeperId[] = "sentrova-received-text";

struct Keeper {
  std::size_t (*frecv)(struct soap *, char *, std::size_t);
  std::string bytes;
};

std::size_t keptRecv(struct soap *soap, char *buf, std::size_t len) {
  auto *keeper = static_cast<Keeper *>(soap_lookup_plugin(soap, kKeeperId));
  if (!keeper) return 0;
  const std::size_t n = keeper->frecv(soap, buf, len);
  keeper->bytes.append(buf, n);
  return n;
}

// The room of the last answer kept on this thread, for the next: a site's
// login receives lists of much the same size call after call, and freeing a
// large block each time has the allocator sort all its small free blocks
// each time (and the next answer grow its room again). Its bytes are wiped
// when it is put aside; a room larger than kSpareLimit is not kept.
thread_local std::string spareRoom;
constexpr std::size_t kSpareLimit = std::size_t(8) << 20;

std::string takeSpareRoom() {
  std::string room;
  room.swap(spareRoom);
  return room;
}

void keepSpareRoom(std::string &bytes) {
  if (bytes.capacity() > kSpareLimit || bytes.capacity() <= spareRoom.capacity()) return;
  std::fill(bytes.begin(), bytes.end(), '\0');
  bytes.clear();
  spareRoom.swap(bytes);
}

void deleteKeeper(struct soap *, struct soap_plugin *p) {
  auto *keeper = static_cast<Keeper *>(p->data);
  keepSpareRoom(keeper->bytes);
  delete keeper;
}

// A copied context receives on its own: it keeps nothing of the original's.
int copyKeeper(struct soap *, struct soap_plugin *dst, struct soap_plugin *src) {
  dst->data = new Keeper{static_cast<Keeper *>(src->data)->frecv, std::string()};
  return SOAP_OK;
}

int createKeeper(struct soap *soap, struct soap_plugin *p, void *) {
  p->id = kKeeperId;
  p->data = new Keeper{soap->frecv, takeSpareRoom()};
  p->fdelete = deleteKeeper;
  p->fcopy = copyKeeper;
  soap->frecv = keptRecv;
  return SOAP_OK;
}

// The value of header field `name` (case-insensitive) in `head`, the lines
// after the status line; empty when absent.
std::string headerField(const std::string &head, const char *name) {
  const std::size_t nameLength = std::strlen(name);
  for (std::size_t line = head.find("\r\n"); line != std::string::npos; line = head.find("\r\n", line + 2)) {
    const std::size_t begin = line + 2;
    if (head.size() - begin <= nameLength || head[begin + nameLength] != ':' ||
        strncasecmp(head.c_str() + begin, name, nameLength) != 0)
      continue;
    std::size_t value = begin + nameLength + 1;
    std::size_t end = head.find("\r\n", value);
    if (end == std::string::npos) end = head.size();
    while (value < end && (head[value] == ' ' || head[value] == '\t')) ++value;
    while (end > value && (head[end - 1] == ' ' || head[end - 1] == '\t')) --end;
    return head.substr(value, end - value);
  }
  return std::string();
}

bool unchunk(const std::string &in, std::size_t at, std::string *out) {
  out->clear();
  for (;;) {
    const std::size_t lineEnd = in.find("\r\n", at);
    if (lineEnd == std::string::npos) return false;
    char *sizeEnd = nullptr;
    const unsigned long long size = std::strtoull(in.c_str() + at, &sizeEnd, 16);
    if (sizeEnd == in.c_str() + at) return false;
    at = lineEnd + 2;
    if (size == 0) return true;
    if (size > in.size() - at || in.size() - at - size < 2 || in.compare(at + size, 2, "\r\n") != 0) return false;
    out->append(in, at, size);
    at += size + 2;
  }
}

}  // namespace

void SoapReceivedText::keep(struct soap *soap) {
  if (!soap) return;
  auto *keeper = static_cast<Keeper *>(soap_lookup_plugin(soap, kKeeperId));
  if (!keeper) {
    if (soap_register_plugin(soap, createKeeper) != SOAP_OK) return;
    keeper = static_cast<Keeper *>(soap_lookup_plugin(soap, kKeeperId));
  }
  if (keeper) keeper->bytes.clear();
}

bool SoapReceivedText::document(const struct soap *soap, std::string *out) {
  // The runtime's lookup does not change the context; its interface is not const.
  const auto *keeper =
      soap ? static_cast<const Keeper *>(soap_lookup_plugin(const_cast<struct soap *>(soap), kKeeperId)) : nullptr;
  return keeper && documentOf(keeper->bytes, out);
}

bool SoapReceivedText::documentOf(const std::string &received, std::string *out) {
  const std::size_t headEnd = received.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  const std::string head = received.substr(0, headEnd);
  // "HTTP/1.x 200 ...": an interim answer (100 Continue) before it is
  // rare enough to be stored the slow way.
  const std::size_t space = head.find(' ');
  if (head.compare(0, 5, "HTTP/") != 0 || space == std::string::npos || head.compare(space, 5, " 200 ") != 0)
    return false;
  const std::string encoding = headerField(head, "Content-Encoding");
  if (!encoding.empty() && strcasecmp(encoding.c_str(), "identity") != 0) return false;
  if (strncasecmp(headerField(head, "Content-Type").c_str(), "multipart/", 10) == 0) return false;
  const std::size_t body = headEnd + 4;
  const std::string transfer = headerField(head, "Transfer-Encoding");
  if (strcasecmp(transfer.c_str(), "chunked") == 0) return unchunk(received, body, out);
  if (!transfer.empty() && strcasecmp(transfer.c_str(), "identity") != 0) return false;
  const std::string length = headerField(head, "Content-Length");
  std::size_t size = received.size() - body;
  if (!length.empty()) {
    char *end = nullptr;
    const unsigned long long announced = std::strtoull(length.c_str(), &end, 10);
    if (*end != '\0' || announced > size) return false;
    size = static_cast<std::size_t>(announced);
  }
  out->assign(received, body, size);
  return true;
}

}  // namespace SoapBindings
