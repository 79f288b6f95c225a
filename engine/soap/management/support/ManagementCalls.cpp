/*
 * Makes management calls that need more than the generated binding gives. Changes run through
 * `inCommit`, which opens a commit, passes its id to the caller's function and closes the commit
 * again; `storeServerAddressBook` is built on it. The functions that send a call turn its return
 * code into one result through SoapRpcResult::code, and they do so before the same context is used
 * again, since the next call replaces the fault. The remaining functions only compose or search
 * request data and send nothing.
 */
#include "engine/soap/management/support/ManagementCalls.h"

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "engine/soap/envelope/SoapSettings.h"

namespace SoapBindings {

namespace mgmt = OrvoBoreaManagementService;

int ManagementCalls::inCommit(struct soap *soap, const std::string &endpoint, unsigned int sessionId,
                              const std::function<int(unsigned int commitId)> &change) {
  // The runtime forgets the HTTP credentials once a call has sent them; every
  // call of the bracket needs them again.
  const char *userid = soap->userid;
  // Only the pointers are saved, so the strings behind them must stay alive until `inCommit`
  // returns.
  const char *passwd = soap->passwd;
  const auto credentials = [&]() {
    soap->userid = userid;
    soap->passwd = passwd;
  };
  mgmt::rp__beginCommitResponse begun;
  int rc = mgmt::soap_call_rp__beginCommit(soap, endpoint.c_str(), nullptr, sessionId, begun);
  const int beginResult = SoapRpcResult::code(soap, rc);
  if (beginResult != kRpcSuccess) {
    // Put back on failure too, so the caller can use the context for another call.
    credentials();
    return beginResult;
  }
  // Read before the next call replaces the context's fault.
  credentials();
  const int changeResult = SoapRpcResult::code(soap, change(begun.commitId));
  credentials();
  mgmt::rp__endCommitResponse ended;
  // Sent whatever the change returned, so a failed change does not leave the commit open.
  rc = mgmt::soap_call_rp__endCommit(soap, endpoint.c_str(), nullptr, sessionId, begun.commitId, ended);
  const int endResult = SoapRpcResult::code(soap, rc);
  credentials();
  // The change's own error comes first, as it names the cause; the result of endCommit counts only
  // after a change that succeeded.
  if (changeResult != kRpcSuccess) return changeResult;
  return endResult;
}

ManagementCalls::Generation ManagementCalls::classifyProbe(int resultCode) {
  // Session 0 is expected to be refused. A refusal for the session id shows that the server
  // understood the call, so it counts like a success.
  if (resultCode == kRpcSuccess || resultCode == kRpcSessionIdWrong) return Generation::kSecond;
  if (resultCode == kSoapConnectFailed) return Generation::kConnectionFailed;
  // Any other result settles nothing about the generation.
  return Generation::kTryFirst;
}

ManagementCalls::Generation ManagementCalls::probe(struct soap *soap, const std::string &baseUrl) {
  const std::string endpoint = baseUrl + settings().rpcPath;
  mgmt::rp__beginCommitResponse begun;
  const int rc = mgmt::soap_call_rp__beginCommit(soap, endpoint.c_str(), nullptr, 0, begun);
  return classifyProbe(SoapRpcResult::code(soap, rc));
}

ManagementCalls::TimeRange ManagementCalls::failoverLogRange(std::time_t now) {
  // Widened to 64 bits before the addition. With a look-ahead of 86400 seconds, a `now` of 1000
  // gives the range 0 to 87400.
  return TimeRange{0, static_cast<std::int64_t>(now) + settings().failoverLogLookAheadSeconds};
}

void ManagementCalls::oemCodeList(mgmt::OEMStringCodeList *list) { list->code.assign(1, settings().oemStringCode); }

bool ManagementCalls::ownUserId(const mgmt::SysConfigReadSwitchableSimpleItemList *users, const std::string &userName,
                                std::uint64_t *id) {
  if (!users) return false;
  for (const mgmt::SysConfigReadSwitchableSimpleItem *user : users->item) {
    // The first entry with the name wins, and `id` stays untouched when none matches.
    if (user && user->name == userName) {
      *id = user->id;
      return true;
    }
  }
  return false;
}

int ManagementCalls::fetchServerAddressBook(struct soap *soap, const std::string &endpoint,
                                            std::vector<mgmt::ServerAddressBookItem> *records) {
  // Emptied first, so a failed call cannot leave records of an earlier fetch behind.
  records->clear();
  mgmt::rp__getServerAddressBookResponse answer;
  const int result =
      SoapRpcResult::code(soap, mgmt::soap_call_rp__getServerAddressBook(soap, endpoint.c_str(), nullptr, answer));
  if (result != kRpcSuccess) return result;
  // An answer without a book is reported as an error, not as an empty book, which a caller might
  // otherwise store over the real one.
  if (!answer.serverAddressBook) return kSoapNoMethod;
  *records = answer.serverAddressBook->item;
  return kRpcSuccess;
}

int ManagementCalls::storeServerAddressBook(struct soap *soap, const std::string &endpoint, unsigned int sessionId,
                                            const std::uint64_t *ownUserId,
                                            const std::vector<mgmt::ServerAddressBookItem> &records) {
  if (!ownUserId) return SOAP_REQUIRED;
  mgmt::ServerAddressBook book;
  // A copy, because the OEM strings are cleared for sending while the caller's records stay as
  // they are.
  book.item = records;
  for (mgmt::ServerAddressBookItem &item : book.item) item.oemString.clear();
  mgmt::UserServerAddressBookItem own;
  own.id = *ownUserId;
  // Points to a local, as does the list entry below. This holds because `inCommit` runs the change
  // before it returns.
  own.serverAddressBook = &book;
  mgmt::UserServerAddressBookList list;
  list.item.push_back(&own);
  return inCommit(soap, endpoint, sessionId, [&](unsigned int commitId) {
    mgmt::rp__setConfigServerAddressBookResponse answer;
    return mgmt::soap_call_rp__setConfigServerAddressBook(soap, endpoint.c_str(), nullptr, sessionId, commitId, &list,
                                                          answer);
  });
}

}  // namespace SoapBindings
