#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include <vector>

struct soap;

namespace OrvoBoreaManagementService {
struct ServerAddressBook;
struct ServerAddressBookItem;
struct OEMStringCodeList;
class SysConfigReadSwitchableSimpleItemList;
}  // namespace OrvoBoreaManagementService

namespace SoapBindings {

// Hand-written steps beside the generated management binding: the commit
// that frames every configuration change, the generation probe, and the
// requests whose fields the client composes itself.
class ManagementCalls {
 public:
  // Runs `change` (which makes one call with the given commit id and returns
  // that call's return code) between beginCommit and endCommit on `soap`.
  // When beginCommit fails nothing else is sent and its result is returned.
  // endCommit always follows a successful beginCommit; a change that
  // succeeded is still reported as failed when endCommit fails. Result: the
  // caller's code (1000 for success, else the errorData code or the runtime's).
  static int inCommit(struct soap *soap, const std::string &endpoint, unsigned int sessionId,
                      const std::function<int(unsigned int commitId)> &change);

  enum class Generation { kSecond, kConnectionFailed, kTryFirst };
  // What a beginCommit result with session 0 says about a server.
  static Generation classifyProbe(int resultCode);
  // Sends that probe to `baseUrl` followed by the RPC path of the settings.
  static Generation probe(struct soap *soap, const std::string &baseUrl);

  // The time range of a failover-log query: from 0 to one day after `now`
  // (seconds since 1970, UTC), so that periods still running are included.
  struct TimeRange {
    std::int64_t start;
    std::int64_t end;
  };
  static TimeRange failoverLogRange(std::time_t now);

  // The OEM code list of an OEM-string query: the one code of the settings.
  static void oemCodeList(OrvoBoreaManagementService::OEMStringCodeList *list);

  // The id of the user named `userName` in a getUserList answer's list;
  // false when the list is absent or no entry has that name.
  static bool ownUserId(const OrvoBoreaManagementService::SysConfigReadSwitchableSimpleItemList *users,
                        const std::string &userName, std::uint64_t *id);

  // Fetches the server address book (no session; HTTP Basic credentials of
  // the context). `records` is filled only from an answer that held the
  // response element and a book; the result is 1000 only then, so a caller
  // writes back only books it really read.
  static int fetchServerAddressBook(struct soap *soap, const std::string &endpoint,
                                    std::vector<OrvoBoreaManagementService::ServerAddressBookItem> *records);

  // Stores `records` as the server address book of the user `ownUserId` in
  // one commit. Without a known own id nothing is sent and the result is
  // SOAP_REQUIRED: an id of 0 would write another user's book.
  static int storeServerAddressBook(struct soap *soap, const std::string &endpoint, unsigned int sessionId,
                                    const std::uint64_t *ownUserId,
                                    const std::vector<OrvoBoreaManagementService::ServerAddressBookItem> &records);
};

}  // namespace SoapBindings
