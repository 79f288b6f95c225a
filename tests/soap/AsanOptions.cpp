// Linked into every SOAP test and fuzz binary: points AddressSanitizer at the
// suppressions for the gSOAP runtime library (see libgsoap.asan.supp).
#if defined(SENTROVA_SANITIZED)
extern "C" const char *__asan_default_options() { return "suppressions=" SENTROVA_SOAP_ASAN_SUPPRESSIONS; }
#endif
