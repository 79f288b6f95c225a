#pragma once

struct soap;

// A gSOAP context is large (its socket buffers are inside it), and the
// engine makes one per call: the memory of the last one finished on a thread
// is kept for the next one made there. That spares allocating and freeing it
// call after call, and the allocator the sorting of all its small free
// blocks that freeing so large a block sets off.
//
// sentrova_soap_new_context gives an initialised context in `mode` (null when
// out of memory); sentrova_soap_free_context ends one (its objects, its
// allocations and its connection go) and keeps its memory for the thread's
// next context, its buffers wiped first, or frees it. Generated code calls
// them too, hence the C names.
extern "C" struct soap *sentrova_soap_new_context(int mode);
extern "C" void sentrova_soap_free_context(struct soap *soap);
