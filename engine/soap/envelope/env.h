// Envelope unit shared by every SOAP binding of the engine: the (empty)
// header, the fault detail `errorData` and the fault's detail record.
// soapcpp2 turns it into the global header and fault functions that the
// runtime calls by name (soap_getheader, soap_getfault, soap_faultcode ...).

// The program defines no header entries; an answer's header is read and its
// entries skipped (an entry that must be understood fails the read).
struct SOAP_ENV__Header { };

// The fault detail of the management and recording services.
struct errorData {
  int errorCode;
  std::string errorInfo;
};

// A typed errorData member is what makes the runtime decode <errorData>
// inside <detail>; the stock detail only keeps an untyped first element.
struct SOAP_ENV__Detail {
  struct errorData *errorData;
  int __type;
  void *fault;
  _XML __any;
};
