#pragma once

struct Namespace;

namespace SoapBindings {

// The namespace table of the management and recording services: the SOAP 1.1
// envelope and encoding (SOAP 1.2 accepted on input), XML Schema instance and
// XML Schema (any dated W3C form accepted), and `rp` bound to the configured
// schema URI.
class SoapNamespaces {
 public:
  // The table for the current settings. Tables are kept for the life of the
  // process because contexts keep pointing at the table they were given.
  static const struct Namespace *table();
};

}  // namespace SoapBindings
