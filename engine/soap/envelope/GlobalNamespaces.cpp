// The runtime library reads the global table `namespaces` by name; contexts
// prepared by SoapContextPolicy use the table of the configured `rp` URI
// instead (SoapNamespaces), so this one only serves contexts nobody prepared.
#include <stdsoap2.h>

#include "sysutils/Settings.h"

SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"rp", SysUtils::kDefaultRpNamespace, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
