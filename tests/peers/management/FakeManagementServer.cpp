/*
 * Runs a SOAP server on the loopback address that answers calls from a Site held in memory and
 * records what clients send. For each connection serve() copies the master context and runs
 * serveCalls, which offers a request to the recording service first and then to the management
 * service. The handler's before() leads to admit(), which notes the operation, checks the user and
 * applies a planned failure. Tests steer and inspect the server from their own threads, so records
 * and planned failures are guarded by lock_, and the getters return copies.
 */
#include "peers/management/FakeManagementServer.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "peers/management/FakeManagementSiteHandler.h"
#include "engine/soap/envelope/SoapContextPolicy.h"

namespace mgmt = OrvoBoreaManagementService;

namespace {

// Complete HTTP answers, sent as they stand. Content-Length must match the body: `Unauthorized`
// and its newline make 13 bytes, and the body of the 500 answer makes 28. Change both together, or
// the client waits for missing bytes or drops some.
const char kNotAuthorised[] =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"fake\"\r\nContent-Type: text/html\r\n"
    "Content-Length: 13\r\nConnection: close\r\n\r\nUnauthorized\n";
const char kServerError[] =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: 28\r\nConnection: close\r\n\r\n"
    "<html><b>failure</b></html>\n";

// Writes raw bytes in place of an answer and closes the connection.
int answerRaw(struct soap *soap, const char *bytes) {
  // Writes to the socket directly, past countedSend, so these bytes do not enter
  // AnswerBytes::sent. MSG_NOSIGNAL keeps a client that has already gone from ending the process
  // with SIGPIPE. With null nothing is sent and the connection just closes.
  if (bytes) (void)::send(soap->socket, bytes, std::char_traits<char>::length(bytes), MSG_NOSIGNAL);
  ::shutdown(soap->socket, SHUT_RDWR);
  return SOAP_EOF;
}

// The answer of the call being served: how many bytes may still go out, and
// what went out. The server serves one connection at a time, on its own
// thread.
struct AnswerBytes {
  // The context's own send function, which countedSend forwards to. serve() saves it before
  // putting countedSend in its place.
  int (*fsend)(struct soap *, const char *, std::size_t) = nullptr;
  // Set by admit() for a cut answer; `left` has a meaning only while this is true.
  bool cut = false;
  std::size_t left = 0;
  // Filled only for answers that are not cut.
  std::string sent;
};
// countedSend gets nothing but the context from the runtime, so its state lives here, one per
// serving thread.
thread_local AnswerBytes answerBytes;

// Counts what goes out and, for a cut answer, stops at the limit: the rest
// is dropped and the connection shut, so the client sees a reply that ends
// early rather than one that never ends.
int countedSend(struct soap *soap, const char *data, std::size_t n) {
  AnswerBytes &a = answerBytes;
  // With 100 bytes left and two pieces of 60, the first goes out whole, the second is trimmed to
  // 40, and the connection is shut. A limit of 0 shuts it at the first piece without sending. An
  // answer shorter than the limit goes out whole.
  if (a.cut) {
    const std::size_t now = n < a.left ? n : a.left;
    if (now > 0 && a.fsend(soap, data, now)) return soap->error;
    a.left -= now;
    if (a.left == 0) {
      ::shutdown(soap->socket, SHUT_RDWR);
      return soap->error = SOAP_EOF;
    }
    return SOAP_OK;
  }
  // Noted before sending, so the record also holds bytes whose sending fails.
  a.sent.append(data, n);
  return a.fsend(soap, data, n);
}

}  // namespace

// The operations the site answers; every other one answers an empty response.
class FakeManagementServer::Handler : public FakeManagementServer::SiteHandler {
 public:
  explicit Handler(FakeManagementServer *owner) : SiteHandler(owner) {}

  // Zero lets the operation go on. Any other result means that admit() has set a fault or has
  // dealt with the connection itself.
  int before(struct soap *soap, const char *operation) override { return owner_->admit(soap, operation); }

  // The counter is raised before it is handed out, so lastCommitId() equals the newest id. A wrong
  // session uses up no id.
  int beginCommit(struct soap *soap, unsigned int sessionId, struct mgmt::rp__beginCommitResponse &r) override {
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    std::lock_guard<std::mutex> l(owner_->lock_);
    r.commitId = ++owner_->commitId_;
    return SOAP_OK;
  }

  // Accepts ids from 1 up to the newest one: after three commits, 0 and 4 get fault 1001. Ending
  // an id twice is accepted and recorded twice.
  int endCommit(struct soap *soap, unsigned int sessionId, unsigned int commitId,
                struct mgmt::rp__endCommitResponse &) override {
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    std::lock_guard<std::mutex> l(owner_->lock_);
    if (commitId == 0 || commitId > owner_->commitId_) return fakeManagementFault(soap, 1001, "no such commit");
    owner_->ended_.push_back(commitId);
    return SOAP_OK;
  }

  int getUserList(struct soap *soap, unsigned int sessionId, struct mgmt::rp__getUserListResponse &r) override {
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    // The list and its items belong to the call's context and are freed when serve() destroys it.
    // A site without users gets an empty list, not a missing one.
    r.userList = mgmt::soap_new_SysConfigReadSwitchableSimpleItemList(soap);
    for (const User &u : owner_->site_.users) {
      mgmt::SysConfigReadSwitchableSimpleItem *item = mgmt::soap_new_SysConfigReadSwitchableSimpleItem(soap);
      item->id = u.id;
      item->name = u.name;
      item->enable = true;
      r.userList->item.push_back(item);
    }
    return SOAP_OK;
  }

  // The requested server ids are ignored; each caller gets the status of the whole site.
  int getServerConnectionStatus(struct soap *soap, unsigned int sessionId, struct mgmt::ServerIDItemList,
                                struct mgmt::rp__getServerConnectionStatusResponse &r) override {
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    for (const ConnectionStatus &c : owner_->site_.connectionStatus) {
      mgmt::ServerConnectionStatusItem item;
      item.id = c.id;
      item.serverType = c.serverType;
      item.status = c.status;
      item.failoverTargetId = c.failoverTargetId;
      item.launchedTime = c.launchedTime;
      r.statusList.item.push_back(item);
    }
    return SOAP_OK;
  }

  // Stores each attachment of the request as an Upload under the given commit, which must be one
  // that beginCommit has handed out. A request without attachments stores nothing and still
  // succeeds.
  int setEMapImage(struct soap *soap, unsigned int sessionId, unsigned int commitId, int id,
                   struct mgmt::rp__setEMapImageResponse &r) override {
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    {
      std::lock_guard<std::mutex> l(owner_->lock_);
      if (commitId == 0 || commitId > owner_->commitId_) return fakeManagementFault(soap, 1001, "no such commit");
      for (const struct soap_multipart *part = soap->mime.list; part; part = part->next) {
        // The root part (the SOAP message itself) is no attachment.
        const bool root =
            soap->mime.start ? (part->id && std::strcmp(part->id, soap->mime.start) == 0) : part == soap->mime.list;
        if (root) continue;
        Upload u;
        u.commitId = commitId;
        u.id = id;
        u.attachmentId = part->id ? part->id : "";
        u.mimeType = part->type ? part->type : "";
        // A part without data becomes an empty byte string, so the null pointer is never read.
        u.bytes.assign(part->ptr ? part->ptr : "", part->ptr ? part->size : 0);
        owner_->uploads_.push_back(u);
      }
    }
    // The result is an optional element, hence a pointer, and its memory comes from the context so
    // that it outlives this method. Id 0 is answered with 500 as the new id; another id, say 12,
    // comes back unchanged.
    r.returnId = static_cast<int *>(soap_malloc(soap, sizeof(int)));
    *r.returnId = id == 0 ? 500 : id;
    return SOAP_OK;
  }

  // Map pictures and icons share one list; a negative iconType marks a map picture.
  int getEMapImageIDList(struct soap *soap, unsigned int sessionId,
                         struct mgmt::rp__getEMapImageIDListResponse &r) override {
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    std::lock_guard<std::mutex> l(owner_->lock_);
    for (const Picture &p : owner_->pictures_)
      if (p.iconType < 0) {
        mgmt::EMapImageInfo info;
        info.id = p.id;
        info.size = static_cast<int>(p.bytes.size());
        info.imageType = p.imageType;
        r.eMapImageIDList.item.push_back(info);
      }
    return SOAP_OK;
  }

  // The counterpart for icons, whose iconType is 0 or more.
  int getEMapIconImageIDList(struct soap *soap, unsigned int sessionId,
                             struct mgmt::rp__getEMapIconImageIDListResponse &r) override {
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    std::lock_guard<std::mutex> l(owner_->lock_);
    for (const Picture &p : owner_->pictures_)
      if (p.iconType >= 0) {
        mgmt::EMapIconImageInfo info;
        info.id = p.id;
        info.size = static_cast<int>(p.bytes.size());
        info.iconType = p.iconType;
        info.imageType = p.imageType;
        r.eMapIconImageIDList.item.push_back(info);
      }
    return SOAP_OK;
  }

  int getEMapImage(struct soap *soap, unsigned int sessionId, int id,
                   struct mgmt::rp__getEMapImageResponse &) override {
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    return attachPicture(soap, false, id, "<getEMapImage attachment>");
  }

  int getEMapIconImage(struct soap *soap, unsigned int sessionId, int id,
                       struct mgmt::rp__getEMapIconImageResponse &) override {
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    return attachPicture(soap, true, id, "<getEMapIconImage attachment>");
  }

  int getSyncOEMString(struct soap *, struct mgmt::OEMStringCodeList,
                       struct mgmt::rp__getSyncOEMStringResponse &r) override {
    r.syncOEMString = "fake-oem";
    return SOAP_OK;
  }

  // Gives 0 when both ids are the same and 1 otherwise. The second id is not checked against the
  // site.
  int compareUserMatrixPriority(struct soap *soap, unsigned int sessionId, unsigned int secondSessionId,
                                struct mgmt::rp__compareUserMatrixPriorityResponse &r) override {
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    r.result = sessionId == secondSessionId ? 0 : 1;
    return SOAP_OK;
  }

  // The literal comes back as the result, as the server read it.
  int getMetadataSourceNodeUIParameter(struct soap *soap, unsigned int sessionId, ULONG64, char *inputXMLString,
                                       struct mgmt::rp__getMetadataSourceNodeUIParameterResponse &r) override {
    if (sessionId != owner_->site_.session) return fakeManagementFault(soap, 1004, "session id wrong");
    std::lock_guard<std::mutex> l(owner_->lock_);
    // A missing string is recorded as an empty one, while the answer passes the null on.
    owner_->literals_.push_back(inputXMLString ? inputXMLString : "");
    r.resultXMLString = inputXMLString;
    return SOAP_OK;
  }

 private:
  // The answer carries the picture as a MIME attachment; an unknown id gets
  // an answer without one.
  int attachPicture(struct soap *soap, bool icon, int id, const char *attachmentId) {
    std::lock_guard<std::mutex> l(owner_->lock_);
    for (const Picture &p : owner_->pictures_) {
      // Both id and kind must match, because a map picture and an icon may share an id. The first
      // match wins.
      if (p.id != id || (p.iconType >= 0) != icon) continue;
      // The attachment is sent after this method has returned and given up the lock, so it needs
      // its own copy in context memory. The extra byte keeps the size above zero for an empty
      // picture.
      char *bytes = static_cast<char *>(soap_malloc(soap, p.bytes.size() + 1));
      std::memcpy(bytes, p.bytes.data(), p.bytes.size());
      soap_set_mime(soap, "MIME_boundary", nullptr);
      soap_set_mime_attachment(soap, bytes, p.bytes.size(), SOAP_MIME_BINARY, soap_strdup(soap, p.mimeType.c_str()),
                               attachmentId, nullptr, nullptr);
      break;
    }
    return SOAP_OK;
  }
};

// Sets up the context and the failures before the server starts, because a connection may arrive
// as soon as start() runs.
FakeManagementServer::FakeManagementServer(Site site)
    : site_(std::move(site)), handler_(new Handler(this)), recording_(makeRecordingHandler(this)) {
  master_ = soap_new();
  SoapBindings::SoapContextPolicy::apply(master_);
  // Positive values are seconds: a client that stalls for ten seconds ends its call instead of
  // holding the only serving thread.
  master_->recv_timeout = 10;
  master_->send_timeout = 10;
  master_->user = handler_.get();
  // The scenario's faults become standing failures, so failAlways can replace them and
  // clearFailures removes them too.
  always_ = site_.faults;
  server_.start(
      [this](const std::shared_ptr<Peers::LoopbackConnection> &c) -> Peers::LoopbackServer::Work {
        // The work holds the shared pointer, which keeps the connection and its descriptor alive
        // until serve() returns.
        return [this, c] { serve(c->fd()); };
      },
      Peers::LoopbackServer::Threads::OneAtATime);
}

// The order matters: a silent call is woken first, then the server is stopped, and the context
// that serve() copies is freed last.
FakeManagementServer::~FakeManagementServer() {
  {
    std::lock_guard<std::mutex> l(lock_);
    // With stop_ set, waitForRelease leaves release_ true, so further silent calls pass straight
    // through during shutdown.
    stop_ = true;
    release_ = true;
  }
  released_.notify_all();
  server_.stop();
  soap_destroy(master_);
  soap_end(master_);
  soap_free(master_);
}

namespace {

// The runtime's serve loop over both services: each request element goes to
// the recording service's operations first, then to the management
// service's. Each operation forwards to the handler in `user`.
void serveCalls(struct soap *call, mgmt::ServiceHandler *management, FakeManagementServer::RecordingHandler *recording,
                int (*serveRecording)(struct soap *, FakeManagementServer::RecordingHandler *)) {
  // One more than the limit, because the loop lowers it before each request: with a limit of 100
  // it starts at 101 and the first request sees 100. The loop ends when it reaches 0, or when the
  // runtime clears it to close the connection.
  call->keep_alive = call->max_keep_alive + 1;
  do {
    if (call->keep_alive > 0 && call->max_keep_alive > 0) call->keep_alive--;
    if (soap_begin_serve(call)) {
      // Codes from SOAP_STOP up mean that the request has already been answered. `continue` jumps
      // to the loop condition, so the connection may still serve another request.
      if (call->error >= SOAP_STOP) continue;
      return;
    }
    int rc = serveRecording(call, recording);
    // No recording operation matched, so the same request goes to the management service. The
    // error has to be cleared first, or the leftover code would look like a failure of this
    // attempt.
    if (rc == SOAP_NO_METHOD) {
      call->error = SOAP_OK;
      call->user = management;
      rc = mgmt::soap_serve_request(call);
    }
    // Sends a fault for a failed operation or a failed serve hook and then ends the connection.
    // Codes from SOAP_STOP up are left out, as their answer is already out.
    if ((rc || (call->fserveloop && call->fserveloop(call))) && call->error && call->error < SOAP_STOP) {
      soap_send_fault(call);
      return;
    }
  } while (call->keep_alive);
}

}  // namespace

void FakeManagementServer::serve(int fd) {
  // Each connection works on its own copy, so errors, buffers and credentials do not leak into the
  // next. If the copy fails, the connection goes unanswered.
  struct soap *call = soap_copy(master_);
  if (!call) return;
  // The runtime closes its socket when done; the connection keeps its own.
  call->socket = ::dup(fd);
  // Reset per connection, not per call: several calls on a kept connection add their answers to
  // one `sent`.
  answerBytes = AnswerBytes();
  answerBytes.fsend = call->fsend;
  call->fsend = countedSend;
  {
    std::lock_guard<std::mutex> l(lock_);
    // Counted before the first byte is read, so lastAnswer() can tell that an answer may still be
    // under way.
    ++serving_;
  }
  serveCalls(call, handler_.get(), recording_.get(), &FakeManagementServer::serveRecordingRequest);
  {
    std::lock_guard<std::mutex> l(lock_);
    // A cut answer leaves the previous full answer in place.
    if (!answerBytes.cut) lastAnswer_ = answerBytes.sent;
    --serving_;
  }
  served_.notify_all();
  soap_destroy(call);
  soap_end(call);
  soap_free(call);
}

// Decides the fate of a call before its operation runs. The operation is noted first, so refused
// and failing calls show up in operations() as well.
int FakeManagementServer::admit(struct soap *soap, const char *operation) {
  {
    std::lock_guard<std::mutex> l(lock_);
    operations_.push_back(operation);
  }
  bool known = false;
  // Name and password must match the same user. A request that lacks either is refused.
  for (const User &u : site_.users)
    known = known || (soap->userid && soap->passwd && u.name == soap->userid && u.password == soap->passwd);
  if (!known) return answerRaw(soap, kNotAuthorised);
  Failure f;
  // Reached by known users only, so a refused call does not use up a failure planned with
  // failNext.
  if (!takeFailure(operation, &f)) return SOAP_OK;
  switch (f.kind) {
    case Failure::Kind::kFault:
      return fakeManagementFault(soap, f.errorCode, f.errorInfo.c_str());
    case Failure::Kind::kHttp401:
      return answerRaw(soap, kNotAuthorised);
    case Failure::Kind::kHttp500:
      return answerRaw(soap, kServerError);
    case Failure::Kind::kSilence:
      // Blocks the serving thread until a release or shutdown, then closes without a byte.
      // Connections are served one at a time, so others wait meanwhile.
      waitForRelease();
      return answerRaw(soap, nullptr);
    case Failure::Kind::kDrop:
      return answerRaw(soap, nullptr);
    case Failure::Kind::kRaw:
      return answerRaw(soap, f.raw.c_str());
    case Failure::Kind::kCut:
      // The operation runs as usual and countedSend trims its answer. The limit counts from the
      // first byte of the HTTP header, not of the body.
      answerBytes.cut = true;
      answerBytes.left = f.cutAfter;
      return SOAP_OK;
  }
  return SOAP_OK;
}

std::string FakeManagementServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }
std::string FakeManagementServer::rpcUrl() const { return baseUrl() + "/api/RPC"; }

// The failure is used up by one matching call. `*` as the operation matches whichever call comes
// next.
void FakeManagementServer::failNext(const std::string &operation, Failure failure) {
  std::lock_guard<std::mutex> l(lock_);
  once_.emplace(operation, failure);
}

// Replaces an earlier standing failure of the same operation.
void FakeManagementServer::failAlways(const std::string &operation, Failure failure) {
  std::lock_guard<std::mutex> l(lock_);
  always_[operation] = failure;
}

void FakeManagementServer::clearFailures() {
  std::lock_guard<std::mutex> l(lock_);
  once_.clear();
  always_.clear();
}

void FakeManagementServer::releaseSilence() {
  {
    std::lock_guard<std::mutex> l(lock_);
    // The flag stays set until a silent call takes it, so a release that comes early lets the next
    // silent call through at once. Two releases in a row count as one.
    release_ = true;
  }
  released_.notify_all();
}

void FakeManagementServer::waitForRelease() {
  std::unique_lock<std::mutex> l(lock_);
  released_.wait(l, [this] { return release_; });
  // Uses up the release, so the next silent call waits for its own.
  if (!stop_) release_ = false;
}

// Looks for the operation's own one-time failure, then its standing one, and only then for those
// under `*`. So a standing failure of getUserList hides a one-time `*`, which stays for another
// operation.
bool FakeManagementServer::takeFailure(const std::string &operation, Failure *failure) {
  std::lock_guard<std::mutex> l(lock_);
  for (const std::string &key : {operation, std::string("*")}) {
    auto once = once_.find(key);
    if (once != once_.end()) {
      *failure = once->second;
      // The failure is copied out first, since erasing ends the entry it points to.
      once_.erase(once);
      return true;
    }
    auto always = always_.find(key);
    if (always != always_.end()) {
      *failure = always->second;
      return true;
    }
  }
  return false;
}

// A client may have its reply before serve() has stored it, so this waits until no connection is
// being served. After five seconds, for instance when a client keeps its connection open, it
// returns what was stored last.
std::string FakeManagementServer::lastAnswer() const {
  std::unique_lock<std::mutex> l(lock_);
  served_.wait_for(l, std::chrono::seconds(5), [this] { return serving_ == 0; });
  return lastAnswer_;
}

std::vector<std::string> FakeManagementServer::operations() const {
  std::lock_guard<std::mutex> l(lock_);
  return operations_;
}

unsigned int FakeManagementServer::lastCommitId() const {
  std::lock_guard<std::mutex> l(lock_);
  return commitId_;
}

std::vector<unsigned int> FakeManagementServer::endedCommits() const {
  std::lock_guard<std::mutex> l(lock_);
  return ended_;
}

// A type for which nothing was stored gives an empty list, and the lookup adds no entry.
std::vector<std::string> FakeManagementServer::storedViewNames(int type) const {
  std::lock_guard<std::mutex> l(lock_);
  auto it = storedViews_.find(type);
  return it == storedViews_.end() ? std::vector<std::string>() : it->second;
}

FakeManagementServer::StoredViews FakeManagementServer::storedViewTree(int type) const {
  std::lock_guard<std::mutex> l(lock_);
  auto it = storedViewTrees_.find(type);
  return it == storedViewTrees_.end() ? StoredViews() : it->second;
}

FakeManagementServer::StoredProfiles FakeManagementServer::storedViewProfileTree(int type) const {
  std::lock_guard<std::mutex> l(lock_);
  auto it = storedProfileTrees_.find(type);
  return it == storedProfileTrees_.end() ? StoredProfiles() : it->second;
}

std::vector<FakeManagementServer::EMap> FakeManagementServer::storedEMaps() const {
  std::lock_guard<std::mutex> l(lock_);
  return storedEMaps_;
}

std::vector<FakeManagementServer::Panorama> FakeManagementServer::storedPanoramas() const {
  std::lock_guard<std::mutex> l(lock_);
  return storedPanoramas_;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> FakeManagementServer::migrations() const {
  std::lock_guard<std::mutex> l(lock_);
  return migrations_;
}

// Replaces the whole book while the server runs; entries from the scenario are not kept.
void FakeManagementServer::setAddressBook(std::vector<AddressBookEntry> book) {
  std::lock_guard<std::mutex> l(lock_);
  site_.addressBook = std::move(book);
}

std::vector<std::pair<std::uint64_t, std::vector<FakeManagementServer::AddressBookEntry>>>
FakeManagementServer::storedAddressBooks() const {
  std::lock_guard<std::mutex> l(lock_);
  return storedAddressBooks_;
}

// The sign of iconType decides whether the picture is listed and fetched as a map or an icon. With
// a repeated id of the same kind both are listed, but a fetch gets the first one added.
void FakeManagementServer::addPicture(Picture picture) {
  std::lock_guard<std::mutex> l(lock_);
  pictures_.push_back(std::move(picture));
}

std::vector<std::string> FakeManagementServer::receivedLiterals() const {
  std::lock_guard<std::mutex> l(lock_);
  return literals_;
}

// Replaces the whole set, so to change one answer, take recordingAnswers(), edit the copy and set
// it again.
void FakeManagementServer::setRecordingAnswers(RecordingAnswers answers) {
  std::lock_guard<std::mutex> l(lock_);
  recordingAnswers_ = std::move(answers);
}

FakeManagementServer::RecordingAnswers FakeManagementServer::recordingAnswers() const {
  std::lock_guard<std::mutex> l(lock_);
  return recordingAnswers_;
}

std::vector<FakeManagementServer::RecordingRequest> FakeManagementServer::recordingRequests() const {
  std::lock_guard<std::mutex> l(lock_);
  return recordingRequests_;
}

// Forgets the recorded requests alone; operations() and the recording answers stay.
void FakeManagementServer::clearRecordingRequests() {
  std::lock_guard<std::mutex> l(lock_);
  recordingRequests_.clear();
}

// One entry per attachment, in order of arrival, so a single setEMapImage call may give several
// with the same commit id.
std::vector<FakeManagementServer::Upload> FakeManagementServer::uploads() const {
  std::lock_guard<std::mutex> l(lock_);
  return uploads_;
}
