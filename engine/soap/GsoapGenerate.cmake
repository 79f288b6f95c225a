# Runs soapcpp2 into a scratch folder and spreads the serializer files it
# writes over PARTS fixed translation units <STEM>_part<i>.cpp. Files are
# only replaced when their content changed, so an edit that leaves the
# generated code alone recompiles nothing.
set(scratch ${OUT}/scratch)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
set(opts -C -L -x -w -d${scratch} -I${IMPORT} ${NSOPT})
if(SPLIT GREATER 0)
  list(APPEND opts -f${SPLIT})
endif()
execute_process(COMMAND ${SOAPCPP2} ${opts} ${HEADER}
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "soapcpp2 failed on ${HEADER}:\n${log}")
endif()
if(log MATCHES "[Ww]arning")
  message(WARNING "soapcpp2 ${HEADER}:\n${log}")
endif()


# Corrections of the stock generated code, applied to every generated source
# (each is counted or checked, so a new soapcpp2 that changes the text fails
# loudly instead of silently dropping the fix):
#  1. soap_ignore_element refuses elements of the SOAP envelope namespace. Our
#     contexts ignore namespace prefixes on input, which makes that test match
#     every prefixed element, so an ordinary header entry or a prefixed
#     unknown child would fail the whole answer. The test is made with the
#     real namespace.
#  2. A derived class wrote its xsi:type only when its caller passed none,
#     so an object in a list of its own class went out without it; every
#     derived class now always names itself unless a caller names a type.
#  3. A body holding neither the response element nor a fault was reported
#     as success (empty body) or as the HTTP status; the call now keeps its
#     reading error (no element: 6, another element: 3). A fault code that is
#     not in the envelope namespace (no prefix and no default namespace, or no
#     code at all) gives 12 like any other code: with prefixes ignored on
#     input the runtime matched it by its local name alone.
#  4. soap_begin leaves the header and fault of the previous answer in the
#     context, so a second call on the same context sent that header back
#     and, when it failed before reading an answer (connection refused, send
#     error), reported the previous fault's errorData as its own result. Every
#     call now starts without either.
#  5. A list item carrying an id is registered for resolution at the list's
#     current size before the item is read; when reading it fails and the
#     list is skipped as an unknown element, the slot is never appended, and
#     resolving the id at the end of the message wrote past the list's end.
#     The resolver now fills only slots that exist.
#  6. An answer cut off inside its HTTP header or before the envelope's
#     start tag was complete was reported with the status of its status line
#     (200 for a dropped answer), so a caller could not tell a dropped
#     connection from an answer. When the peer closed the connection during
#     the call and the answer failed before its body, the call now reports
#     the transport failure SOAP_EOF.
#  7. Requests go out as trees, and in tree mode the writers silently leave
#     out a node they meet a second time (a cycle, or an object held by two
#     pointers), so a truncated tree would be saved. Before the request is
#     written, every call now marks it in a scratch context in graph mode and
#     refuses it (SOAP_DUPLICATE_ID) when any object is reached twice.
#  8. Literal XML members are written as held, unescaped, so a text that is
#     not well-formed content made the peer's parse of the whole message fail
#     (or closed envelope elements early). Every literal is now checked first
#     (well-formed content, or a whole document opening with its XML
#     declaration) and refused with SOAP_SYNTAX_ERROR; the first write of a
#     request is its length count, before the connection is made, so nothing
#     is sent.
#  9. A reply cut off anywhere inside its XML (the peer closed the connection
#     while an element was still open) failed with whatever the reader met at
#     the cut: a tag mismatch, a bad value, an empty value or a MIME error,
#     and a fault cut after its Fault element still gave the fault's code.
#     Wherever the reply ends early the call now reports SOAP_EOF, as a cut
#     before the body already did; also when only the bytes after the
#     envelope's end tag that the Content-Length announced never came.
# 10. The members a reply element requires (its single members: values,
#     strings, records and lists held by value) were only checked under
#     SOAP_XML_STRICT, which also refuses every unknown element, so a reply
#     missing its required lists (an empty response element, or one holding
#     only an unknown element) read as a successful empty answer. The
#     occurrence check of every reply element is now made always; a missing
#     member fails the read with SOAP_OCCURS. Unknown elements are still
#     skipped, namespace prefixes still ignored, and the records inside a
#     reply keep the lenient reading (a missing member keeps its default).
#     The envelope unit keeps its lenient fault detail: a fault is a failure
#     either way, and its errorCode is what the caller reads.
# 11. Call stubs that read a single value read their answer into a record of
#     their own and tested it with a statement of another form, which
#     escaped correction 3 (their failed reads gave the HTTP status where
#     every other stub gives the reading error).
# 12. NON_SOAP_STATUS bindings (the first generation): a reply that is no
#     SOAP message at all (its root is not an envelope, an HTML error page)
#     fails with the HTTP status of the reply, as the runtime of that
#     generation reports it; without a status line, with the reading error.
# 13. A list item carrying an id was registered under the context's own id
#     field. When the runtime cannot link that id (it already names a value
#     of another type, or a reference of another size), it copies the id
#     into that same field for its error report: a copy of a buffer onto
#     itself, which C leaves undefined. The item's id is now passed as a
#     copy.
# 14. The items of a list held by value are read into a scratch record,
#     which is then copied into the list, and the list moves its items as it
#     grows. The runtime keeps the addresses of elements that carry an id or
#     a reference (href) until the end of the message, and items copied
#     away (with their own lists, several levels deep) left it writing into
#     and reading from freed memory: a reply could crash the client. Inside
#     an item of such a list an element's id is now ignored and a reference
#     fails the read with SOAP_HREF (a reference to such an id then fails
#     with SOAP_MISSING_ID); ids and references of the items themselves, of
#     lists that are not inside another item, and of objects held by pointer
#     elsewhere resolve as before. Items are moved into their list, not
#     copied.
set(SENTROVA_HELPERS [=[
#ifndef SENTROVA_SOAP_GENERATED_HELPERS
#define SENTROVA_SOAP_GENERATED_HELPERS
static inline int sentrova_soap_in_envelope_ns(struct soap *soap)
{
	soap_mode saved = soap->mode;
	soap->mode &= ~SOAP_XML_IGNORENS;
	int in = !soap_match_tag(soap, soap->tag, "SOAP-ENV:");
	soap->mode = saved;
	return in;
}
extern "C" void sentrova_soap_watch_reset(struct soap *soap);
extern "C" int sentrova_soap_watch_closed(struct soap *soap);
extern "C" size_t sentrova_soap_body_received(struct soap *soap);
// The peer closed the connection while an element of the reply was open.
static inline int sentrova_soap_cut(struct soap *soap)
{
	return sentrova_soap_watch_closed(soap) && soap->level > 0;
}
// The XML ended before the body had its announced length: the rest is read
// (a line end, as a rule), and a reply that never brings it lost its end.
static inline int sentrova_soap_whole(struct soap *soap)
{
	while (soap->length > 0 && sentrova_soap_body_received(soap) < soap->length)
		if ((int)soap_getchar(soap) == EOF)
			return soap->error = SOAP_EOF;
	return SOAP_OK;
}
static inline int sentrova_soap_answer_ended(struct soap *soap)
{
	if (soap->error && soap->error != SOAP_EOF && sentrova_soap_cut(soap))
		soap->error = SOAP_EOF;
	return soap_closesock(soap);
}
static inline int sentrova_soap_answer_failed(struct soap *soap)
{
	int status = soap->status;
	int rc = soap_closesock(soap);
	if (sentrova_soap_watch_closed(soap) && (rc == status || rc == SOAP_EOF || rc == SOAP_NO_TAG))
		rc = soap->error = SOAP_EOF;
	return rc;
}
static inline void sentrova_soap_begin_call(struct soap *soap)
{
	sentrova_soap_watch_reset(soap);
	soap_begin(soap);
	soap->header = NULL;
	soap->fault = NULL;
}
// The id a list item is registered under, in storage of its own: the
// runtime copies an id it cannot link into soap->id.
static inline const char *sentrova_soap_forward_id(struct soap *soap)
{
	static thread_local char id[sizeof(soap->id)];
	if (!*soap->id)
		return soap->href;
	memcpy(id, soap->id, sizeof(id));
	id[sizeof(id) - 1] = 0;
	return id;
}
// soap->shaky (which the runtime reads as a flag) holds the level of the
// outermost list item being read into a scratch record, 0 outside one.
static inline short sentrova_soap_begin_shaky(struct soap *soap)
{
	short was = soap->shaky;
	if (!was)
		soap->shaky = (short)(soap->level + 1);
	return was;
}
// Leaves the item however its reading ends (a failed item breaks the loop
// before the runtime's own end).
struct sentrova_soap_shaky_guard
{
	struct soap *soap;
	short was;
	sentrova_soap_shaky_guard(struct soap *s, short w) : soap(s), was(w) { }
	~sentrova_soap_shaky_guard() { soap->shaky = was; }
};
// An element inside such an item is read as a plain one: its id is not
// kept, a reference fails.
static inline int sentrova_soap_plain_element(struct soap *soap)
{
	if (*soap->href)
		return soap->error = SOAP_HREF;
	*soap->id = 0;
	return SOAP_OK;
}
static inline int sentrova_soap_element_begin_in(struct soap *soap, const char *tag, int nillable, const char *type)
{
	int outside = soap->level;
	if (soap_element_begin_in(soap, tag, nillable, type))
		return soap->error;
	if (soap->shaky && outside >= soap->shaky)
		return sentrova_soap_plain_element(soap);
	return SOAP_OK;
}
// The same for the runtime's own readers (numbers, strings, literal XML),
// which begin their element themselves: it is looked at first.
static inline int sentrova_soap_inner_ref(struct soap *soap)
{
	if (!soap->shaky || soap->level < soap->shaky || soap_peek_element(soap))
		return 0;
	return sentrova_soap_plain_element(soap) != SOAP_OK;
}
extern "C" struct soap *sentrova_soap_new_context(int mode);
extern "C" void sentrova_soap_free_context(struct soap *soap);
template <class T>
static int sentrova_soap_check_tree(struct soap *soap, const T *request, void (*mark)(struct soap *, const T *),
                                    int stringType, int xmlType)
{
	struct soap *scratch = sentrova_soap_new_context(SOAP_XML_GRAPH);
	if (!scratch)
		return soap->error = SOAP_EOM;
	scratch->encodingStyle = NULL;
	mark(scratch, request);
	int twice = 0;
	for (int i = 0; i < SOAP_PTRHASH && !twice; i++)
		for (struct soap_plist *pp = scratch->pht[i]; pp; pp = pp->next)
			if (pp->mark1 != 0 && pp->type != stringType && pp->type != xmlType)
			{	twice = 1;
				break;
			}
	sentrova_soap_free_context(scratch);
	return twice ? (soap->error = SOAP_DUPLICATE_ID) : SOAP_OK;
}
extern "C" int sentrova_soap_literal_well_formed(const char *text);
static inline int sentrova_soap_outliteral(struct soap *soap, const char *tag, char *const *p, const char *type)
{
	if (p && *p && !sentrova_soap_literal_well_formed(*p))
		return soap->error = SOAP_SYNTAX_ERROR;
	return soap_outliteral(soap, tag, p, type);
}
static inline int sentrova_soap_recv_fault(struct soap *soap)
{
	int readError = soap->error;
	int status = soap->status;
	if (sentrova_soap_cut(soap))
	{	soap->error = SOAP_EOF;
		return soap_closesock(soap);
	}
	// Level 0 after the body was begun: the root was no envelope.
	int enveloped = soap->level > 0;
	int rc = soap_recv_fault(soap, 0);
	if (rc != SOAP_OK && rc != SOAP_EOF && sentrova_soap_cut(soap))
		return soap->error = SOAP_EOF;
	if (readError != SOAP_NO_TAG && readError != SOAP_TAG_MISMATCH)
		return rc;
	if (SENTROVA_SOAP_NON_SOAP_STATUS && !enveloped && status)
		return soap->error = status;
	if (rc == SOAP_OK || rc == status)
		return soap->error = readError;
	if (rc == SOAP_CLI_FAULT || rc == SOAP_SVR_FAULT || rc == SOAP_MUSTUNDERSTAND || rc == SOAP_VERSIONMISMATCH)
	{	const char **code = soap_faultcode(soap);
		if (!code || !*code || strncmp(*code, "SOAP-ENV:", 9))
			rc = soap->error = SOAP_FAULT;
	}
	return rc;
}
#endif
]=])
# Literal XML texts may share their buffer; only they and plain strings may
# be reached twice in a request.
set(SENTROVA_TYPE_DEFS "#ifndef SENTROVA_SOAP_NON_SOAP_STATUS\n#define SENTROVA_SOAP_NON_SOAP_STATUS ${NON_SOAP_STATUS}\n#endif\n#ifndef SENTROVA_SOAP_TYPE_XML\n#ifdef SOAP_TYPE_${STEM}_XML\n#define SENTROVA_SOAP_TYPE_XML SOAP_TYPE_${STEM}_XML\n#else\n#define SENTROVA_SOAP_TYPE_XML 0\n#endif\n#endif\n")
# The envelope unit (-p, no namespace) keeps its lenient fault detail.
set(check_occurs 0)
if(NSOPT MATCHES "^-q")
  set(check_occurs 1)
endif()
# The reply elements of the binding's operations, whose required members are
# checked (correction 9).
set(SENTROVA_REPLIES "")
if(check_occurs)
  file(READ ${scratch}/${STEM}Stub.h stub_decls)
  # A list item may not hold the semicolon of a declaration.
  string(REPLACE ";" "," stub_decls "${stub_decls}")
  string(REGEX MATCHALL "\nstruct rp__[A-Za-z0-9_]+Response," replies "${stub_decls}")
  list(REMOVE_DUPLICATES replies)
  set(SENTROVA_REPLIES "#ifndef SENTROVA_SOAP_REPLIES\n#define SENTROVA_SOAP_REPLIES\nstatic inline int sentrova_soap_is_reply(const void *) { return 0; }\n")
  foreach(r ${replies})
    string(REGEX REPLACE "\nstruct (rp__[A-Za-z0-9_]+Response)," "\\1" r "${r}")
    string(APPEND SENTROVA_REPLIES "static inline int sentrova_soap_is_reply(const ${STEM}::${r} *) { return 1; }\n")
  endforeach()
  string(APPEND SENTROVA_REPLIES "#endif\n")
endif()
set(patched_ignore 0)
set(patched_recv 0)
set(patched_xsitype 0)
set(patched_begin 0)
set(patched_tree 0)
set(patched_cut 0)
set(patched_end 0)
set(patched_occurs 0)
if(NOT NON_SOAP_STATUS)
  set(NON_SOAP_STATUS 0)
endif()
# Replaces every `from` in the text held by `var` with `to`, and counts the
# files where `from` was found in `counter`.
function(replace_counted var counter from to)
  string(FIND "${${var}}" "${from}" at)
  if(at GREATER_EQUAL 0)
    math(EXPR n "${${counter}} + 1")
    string(REPLACE "${from}" "${to}" text "${${var}}")
    set(${counter} ${n} PARENT_SCOPE)
    set(${var} "${text}" PARENT_SCOPE)
  endif()
endfunction()
macro(patch_generated var)
  string(REGEX REPLACE "SOAP_SOURCE_STAMP\\([^\n]*\\)" "" ${var} "${${var}}")
  string(REGEX REPLACE "Generated by gSOAP [^\n]*" "Generated by gSOAP" ${var} "${${var}}")
  replace_counted(${var} patched_ignore "!soap_match_tag(soap, soap->tag, \"SOAP-ENV:\")"
                  "sentrova_soap_in_envelope_ns(soap)")
  replace_counted(${var} patched_recv "\tif (soap->error)\n\t\treturn soap_recv_fault(soap, 0);"
                  "\tif (soap->error)\n\t\treturn sentrova_soap_recv_fault(soap);")
  replace_counted(${var} patched_begin "\tsoap_begin(soap);\n\tsoap->encodingStyle = NULL;"
                  "\tsentrova_soap_begin_call(soap);\n\tsoap->encodingStyle = NULL;")
  replace_counted(${var} patched_cut "soap_body_begin_in(soap))\n\t\treturn soap_closesock(soap);"
                  "soap_body_begin_in(soap))\n\t\treturn sentrova_soap_answer_failed(soap);")
  replace_counted(${var} patched_end "\t || soap_end_recv(soap))\n\t\treturn soap_closesock(soap);"
                  "\t || soap_end_recv(soap)\n\t || sentrova_soap_whole(soap))\n\t\treturn sentrova_soap_answer_ended(soap);")
  string(REGEX REPLACE "\tif \\(!(soap_tmp_[A-Za-z0-9_]+) \\|\\| soap->error\\)\n\t\treturn soap_recv_fault\\(soap, 0\\);"
         "\tif (!\\1 || soap->error)\n\t\treturn sentrova_soap_recv_fault(soap);" ${var} "${${var}}")
  string(FIND "${${var}}" "return soap_recv_fault(soap, 0);" unpatched)
  if(unpatched GREATER_EQUAL 0)
    message(FATAL_ERROR "soapcpp2 output changed: a call stub receives its fault without the correction")
  endif()
  if(check_occurs)
    string(REGEX MATCHALL "if \\(\\(soap->mode & SOAP_XML_STRICT\\) && \\(soap_flag_" found "${${var}}")
    list(LENGTH found n)
    math(EXPR patched_occurs "${patched_occurs} + ${n}")
    string(REPLACE "if ((soap->mode & SOAP_XML_STRICT) && (soap_flag_"
           "if ((sentrova_soap_is_reply(a) || (soap->mode & SOAP_XML_STRICT)) && (soap_flag_" ${var} "${${var}}")
    string(REPLACE "else if ((soap->mode & SOAP_XML_STRICT) && *soap->href != '#')"
           "else if ((sentrova_soap_is_reply(a) || (soap->mode & SOAP_XML_STRICT)) && *soap->href != '#')"
           ${var} "${${var}}")
  endif()
  string(REPLACE "a->insert(a->end(), n)" "a->insert(a->end(), std::move(n))" ${var} "${${var}}")
  string(REPLACE "soap_element_begin_in(soap, " "sentrova_soap_element_begin_in(soap, " ${var} "${${var}}")
  string(REPLACE "short soap_shaky = soap_begin_shaky(soap);\n"
         "short soap_shaky = sentrova_soap_begin_shaky(soap);\n\t\tsentrova_soap_shaky_guard soap_shaky_guard(soap, soap_shaky);\n"
         ${var} "${${var}}")
  string(REGEX REPLACE "([ (])(soap_in(LONG64|ULONG64|byte|double|float|int|short|string|unsignedByte|unsignedInt|unsignedShort|literal)\\(soap, )"
         "\\1sentrova_soap_inner_ref(soap) ? NULL : \\2" ${var} "${${var}}")
  string(REGEX MATCH "[^_]soap_begin_shaky\\(|[^_]soap_element_begin_in\\(|[^ ]soap_in[A-Za-z0-9]+\\(soap, " unguarded_item "${${var}}")
  if(unguarded_item)
    message(FATAL_ERROR "soapcpp2 output changed: an element or list item is read without the reference check")
  endif()
  string(REPLACE "soap_id_forward(soap, *soap->id?soap->id:soap->href, "
         "soap_id_forward(soap, sentrova_soap_forward_id(soap), " ${var} "${${var}}")
  string(REGEX MATCH "soap_id_forward\\(soap, [^,]*soap->id" unforwarded "${${var}}")
  if(unforwarded)
    message(FATAL_ERROR "soapcpp2 output changed: a list item's id is forwarded without a copy")
  endif()
  string(REPLACE "if (soap_outliteral(soap, " "if (sentrova_soap_outliteral(soap, " ${var} "${${var}}")
  string(REGEX MATCH "[^_]soap_outliteral\\(" unchecked "${${var}}")
  if(unchecked)
    message(FATAL_ERROR "soapcpp2 output changed: a literal XML member is written without the well-formedness check")
  endif()
  string(REGEX MATCHALL "\tsoap_serialize_([A-Za-z0-9]+__[A-Za-z0-9_]+)\\(soap, &soap_tmp_[A-Za-z0-9_]+\\);\n" found "${${var}}")
  list(LENGTH found n)
  math(EXPR patched_tree "${patched_tree} + ${n}")
  string(REGEX REPLACE "\tsoap_serialize_([A-Za-z0-9]+__[A-Za-z0-9_]+)\\(soap, &soap_tmp_([A-Za-z0-9_]+)\\);\n"
         "\tif (sentrova_soap_check_tree(soap, &soap_tmp_\\2, soap_serialize_\\1, SOAP_TYPE_${STEM}_string, SENTROVA_SOAP_TYPE_XML))\n\t\treturn soap->error;\n\tsoap_serialize_\\1(soap, &soap_tmp_\\2);\n"
         ${var} "${${var}}")
  string(REGEX REPLACE "\t\\(\\*\\(std::vector<([^\n]*)> \\*\\)p\\)\\[index\\] = "
         "\tif (index < (*(std::vector<\\1> *)p).size()) (*(std::vector<\\1> *)p)[index] = " ${var} "${${var}}")
  string(FIND "${${var}}" "\t(*(std::vector<" unguarded)
  if(unguarded GREATER_EQUAL 0)
    message(FATAL_ERROR "soapcpp2 output changed: a list slot filled by the id resolver is not bounds-checked")
  endif()
  string(REGEX MATCHALL "type \\? type : \"[A-Za-z0-9_]+\"" found "${${var}}")
  list(LENGTH found n)
  math(EXPR patched_xsitype "${patched_xsitype} + ${n}")
  string(REGEX REPLACE "type \\? type : \"([A-Za-z0-9_]+)\"" "(type && *type) ? type : \"\\1\"" ${var} "${${var}}")
  string(REGEX REPLACE "(#include \"[A-Za-z0-9_]+H\\.h\"\n)" "\\1${SENTROVA_TYPE_DEFS}${SENTROVA_REPLIES}${SENTROVA_HELPERS}" ${var} "${${var}}")
endmacro()

# <STEM>C.cpp, or <STEM>C_<n>.cpp when split; <STEM>Client.cpp (the call
# stubs) is a source of its own and must not land in a part as well.
file(GLOB serializers RELATIVE ${scratch} ${scratch}/${STEM}C.cpp ${scratch}/${STEM}C_*.cpp)
list(SORT serializers)
# The stamp carries the generation time; without it an unchanged schema
# regenerates byte-identical files and nothing recompiles.
set(total 0)
foreach(f ${serializers})
  file(READ ${scratch}/${f} content)
  patch_generated(content)
  set(content_${f} "${content}")
  string(LENGTH "${content}" len)
  set(len_${f} ${len})
  math(EXPR total "${total} + ${len}")
endforeach()
# Contiguous fill: soapcpp2 writes its files in a fixed order, so the same
# schema always lands in the same parts.
math(EXPR last "${PARTS} - 1")
math(EXPR target "${total} / ${PARTS} + 1")
foreach(i RANGE ${last})
  set(body_${i} "// generated: serializers of ${STEM}, part ${i}\n")
  set(size_${i} 0)
endforeach()
set(slot 0)
foreach(f ${serializers})
  if(size_${slot} GREATER_EQUAL target AND slot LESS last)
    math(EXPR slot "${slot} + 1")
  endif()
  string(APPEND body_${slot} "${content_${f}}\n")
  math(EXPR size_${slot} "${size_${slot}} + ${len_${f}}")
endforeach()

function(replace_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

foreach(i RANGE ${last})
  replace_if_changed(${OUT}/${STEM}_part${i}.cpp "${body_${i}}")
endforeach()
foreach(f ${STEM}H.h ${STEM}Stub.h ${STEM}Client.cpp)
  if(EXISTS ${scratch}/${f})
    file(READ ${scratch}/${f} content)
    if(f MATCHES "\\.cpp$")
      patch_generated(content)
    endif()
  else()
    set(content "// generated: no ${f} for this binding\n")
  endif()
  replace_if_changed(${OUT}/${f} "${content}")
endforeach()
# The server side comes from a second run (-S) into server/: its Stub.h
# declares the operations a server implements, which would hide the request
# elements' names from client code, so only the server's own sources see it.
# Its serializers are the client side's (the same declarations), compiled once.
if(SERVER)
  set(sscratch ${OUT}/scratch_server)
  file(REMOVE_RECURSE ${sscratch})
  file(MAKE_DIRECTORY ${sscratch} ${OUT}/server)
  execute_process(COMMAND ${SOAPCPP2} -S -L -x -w -d${sscratch} -I${IMPORT} ${NSOPT} ${HEADER}
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "soapcpp2 -S failed on ${HEADER}:\n${log}")
  endif()
  foreach(f ${STEM}H.h ${STEM}Stub.h)
    file(READ ${sscratch}/${f} content)
    replace_if_changed(${OUT}/server/${f} "${content}")
  endforeach()
  file(READ ${sscratch}/${STEM}Server.cpp content)
  string(REGEX REPLACE "SOAP_SOURCE_STAMP\\([^\n]*\\)" "" content "${content}")
  string(REGEX REPLACE "Generated by gSOAP [^\n]*" "Generated by gSOAP" content "${content}")
  string(REPLACE "#include \"${STEM}H.h\"" "#include \"server/${STEM}H.h\"" content "${content}")
  replace_if_changed(${OUT}/${STEM}Server.cpp "${content}")
  file(REMOVE_RECURSE ${sscratch})
  # The operations the skeletons call, as Stub.h declares them: one virtual
  # member each in ServiceHandler, and one forwarder each.
  file(READ ${OUT}/server/${STEM}Stub.h stub)
  string(REGEX MATCHALL "SOAP_FMAC5 int SOAP_FMAC6 rp__[A-Za-z0-9_]+\\(struct soap\\*, [^\n;]*\\)" decls "${stub}")
  set(members "")
  set(forwarders "")
  set(ops 0)
  foreach(d ${decls})
    string(REGEX REPLACE "SOAP_FMAC5 int SOAP_FMAC6 rp__([A-Za-z0-9_]+)\\(struct soap\\*, ([^;]*)\\)" "\\1" op "${d}")
    string(REGEX REPLACE "SOAP_FMAC5 int SOAP_FMAC6 rp__([A-Za-z0-9_]+)\\(struct soap\\*, ([^;]*)\\)" "\\2" params "${d}")
    string(REPLACE ", " ";" plist "${params}")
    set(args "")
    foreach(p ${plist})
      string(REGEX MATCH "[A-Za-z0-9_]+$" name "${p}")
      list(APPEND args ${name})
    endforeach()
    string(REPLACE ";" ", " args "${args}")
    string(APPEND members "  virtual int ${op}(struct soap *soap, ${params}) { return SOAP_OK; }\n")
    string(APPEND forwarders "SOAP_FMAC5 int SOAP_FMAC6 rp__${op}(struct soap *soap, ${params})\n{\n  ServiceHandler *h = static_cast<ServiceHandler *>(soap->user);\n  if (!h)\n    return SOAP_NO_METHOD;\n  const int rc = h->before(soap, \"${op}\");\n  return rc ? rc : h->${op}(soap, ${args});\n}\n")
    math(EXPR ops "${ops} + 1")
  endforeach()
  if(ops EQUAL 0)
    message(FATAL_ERROR "soapcpp2 output changed: no server-side operations found in ${STEM}Stub.h")
  endif()
  replace_if_changed(${OUT}/server/${STEM}ServiceHandler.h "// generated: the operations of ${STEM} as a handler object\n#pragma once\n#include \"${STEM}H.h\"\nnamespace ${STEM} {\n// Installed in soap->user by a server. before() runs first for every\n// operation; a nonzero result is the operation's result (a fault or an HTTP\n// status); every operation answers an empty response unless overridden.\nclass ServiceHandler {\n public:\n  virtual ~ServiceHandler() {}\n  virtual int before(struct soap *soap, const char *operation) { (void)soap; (void)operation; return SOAP_OK; }\n${members}};\n}\n")
  replace_if_changed(${OUT}/${STEM}ServiceHandler.cpp "// generated: forwarders of ${STEM}'s operations to its ServiceHandler\n#include \"server/${STEM}ServiceHandler.h\"\nnamespace ${STEM} {\n${forwarders}}\n")
endif()
file(REMOVE_RECURSE ${scratch})
if(patched_ignore EQUAL 0)
  message(FATAL_ERROR "soapcpp2 output changed: the envelope-namespace test of soap_ignore_element was not found")
endif()
# The other two only where the binding has call stubs or derived classes.
set(stubs "")
set(classes "")
if(EXISTS ${OUT}/${STEM}Client.cpp)
  file(STRINGS ${OUT}/${STEM}Client.cpp stubs REGEX "soap_call_" LIMIT_COUNT 1)
endif()
file(STRINGS ${OUT}/${STEM}Stub.h classes REGEX "class SOAP_CMAC [A-Za-z0-9_]+ : public" LIMIT_COUNT 1)
# A correction that found nothing where it applies means soapcpp2 now writes
# that text another way: fail rather than build without it.
function(require_patched applies counter what)
  if(applies AND ${counter} EQUAL 0)
    message(FATAL_ERROR "soapcpp2 output changed: ${what} was not found")
  endif()
endfunction()
require_patched("${stubs}" patched_recv "the fault receipt of the call stubs")
require_patched("${stubs}" patched_cut "the start of the answer in the call stubs")
require_patched("${stubs}" patched_tree "the request marking of the call stubs")
require_patched("${stubs}" patched_end "the end of the answer in the call stubs")
require_patched(${check_occurs} patched_occurs "the occurrence check of required members")
require_patched("${stubs}" patched_begin "the start of the call stubs")
require_patched("${classes}" patched_xsitype "the xsi:type of derived classes")
