/*
 * Builds gSOAP namespace tables, one for each schema URI that has been configured, and hands out a
 * pointer to the one matching the current setting. A lookup reads the URI, takes the lock and
 * makes the table on first use; after that the same URI gives the same pointer.
 */
#include "engine/soap/envelope/SoapNamespaces.h"

#include <stdsoap2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sysutils/Settings.h"

namespace SoapBindings {

namespace {

struct TableHolder {
  explicit TableHolder(const std::string &rpUri) : uri(rpUri) {
    entries[0] = {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
                  nullptr};
    entries[1] = {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding",
                  nullptr};
    entries[2] = {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance",
                  nullptr};
    entries[3] = {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr};
    // Points into this holder's own uri, so a holder must stay where it was built.
    entries[4] = {"rp", uri.c_str(), nullptr, nullptr};
    // gSOAP stops at the null prefix.
    entries[5] = {nullptr, nullptr, nullptr, nullptr};
  }
  std::string uri;
  struct Namespace entries[6];
};

}  // namespace

const struct Namespace *SoapNamespaces::table() {
  static std::mutex lock;
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static auto &tables = *new std::map<std::string, std::unique_ptr<TableHolder>>;
  const std::string uri = SysUtils::settings().rpNamespace;
  std::lock_guard<std::mutex> guard(lock);
  auto &slot = tables[uri];
  if (!slot) slot = std::make_unique<TableHolder>(uri);
  return slot->entries;
}

}  // namespace SoapBindings
