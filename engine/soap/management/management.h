// Interface header of the management service (namespace
// OrvoBoreaManagementService). soapcpp2 turns it into the schema's classes,
// records, readers, writers, element dispatcher and call stubs at build time.
// Each type is declared once, in the topic file below that owns it; the
// types other bindings declare alike are in the files of shared/.

#import "stlvector.h"

//gsoap rp service name:      ManagementService
//gsoap rp service style:     document
//gsoap rp service encoding:  literal
//gsoap rp service namespace: urn:example:borea-rp
//gsoap rp schema namespace:  urn:example:borea-rp
//gsoap rp schema form:       unqualified

// Literal XML: the element's inner content, markup included, as text.
typedef char *XML;

#import "schema/records.h"
#import "schema/sysconfig.h"
#import "schema/events.h"
#import "schema/views.h"
#import "schema/entities.h"
#import "schema/ops_status.h"
#import "schema/ops_site.h"
#import "schema/ops_metadata.h"
#import "schema/ops_devices.h"
#import "schema/ops_config.h"
#import "schema/ops_access.h"
#import "schema/ops_events.h"
#import "schema/ops_views.h"
