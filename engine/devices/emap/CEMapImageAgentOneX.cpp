/*
 * Runs picture downloads, id-list fetches and uploads through a single protocol object that is
 * shared by the worker and by callers that wait. Each operation takes protocolLock, loads the
 * current account and time-outs, makes one call, copies out what it needs and then releases the
 * protocol's last result. Downloads end in picture files, and id lists replace the records held by
 * the base class. A failed call is logged and leaves files and records as they were.
 */
#include "engine/devices/emap/CEMapImageAgentOneX.h"

#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"
#include "sysutils/EngineLog.h"

namespace {

void logFailure(int result) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s\n", Borea1XResultText(result).c_str());
}

}  // namespace

CEMapImageAgentOneX::CEMapImageAgentOneX(CLocalServerSettingCache *cache, QObject *parent)
    : CEMapImageAgent(cache, parent), protocol(createBorea1XRPCProtocol()) {
  // The worker starts in the constructor body, when the protocol pointer and its lock already
  // exist, because work queued for it can reach both.
  StartWorker();
}

CEMapImageAgentOneX::~CEMapImageAgentOneX() {
  // The worker may be inside the protocol object: it goes only after the
  // worker has ended.
  StopWorker();
  releaseBorea1XRPCProtocol(protocol);
}

// Called with protocolLock held, before each request, so a changed account or time-out takes
// effect with the next call. The account is a local copy, so address, user and password come from
// the same reading.
void CEMapImageAgentOneX::PrepareProtocol() {
  const Account account = CurrentAccount();
  const Devices::RpcSettings &s = Devices::rpcSettings();
  protocol->setConnectTimeout(s.connectTimeout);
  protocol->setRecvTimeout(s.receiveTimeout);
  protocol->setSendTimeout(s.sendTimeout);
  protocol->setServerUrl(account.address.toUtf8().constData());
  protocol->setUserName(account.user.constData());
  protocol->setPassword(account.password.constData());
}

void CEMapImageAgentOneX::GetEMapImage(int imageId, bool overwrite) { GetPicture(false, imageId, overwrite); }

void CEMapImageAgentOneX::GetEMapIconImage(int iconId, bool overwrite) { GetPicture(true, iconId, overwrite); }

// The picture returned is read through a pointer to the protocol's own result. The lock therefore
// stays held until the bytes are copied, the file is written and releaseLastResult has run. An
// answer without a picture or without an extension writes nothing.
void CEMapImageAgentOneX::GetPicture(bool icon, int id, bool overwrite) {
  if (!protocol) return;
  const QString prefix = icon ? IconFilePrefix() : ImageFilePrefix();
  std::lock_guard<std::mutex> l(protocolLock);
  PrepareProtocol();
  int result = Borea1X::kBoreaOk;
  const Borea1X::BOREA_ImageData *image =
      icon ? protocol->getEMapIconImage(id, &result) : protocol->getEMapImage(id, &result);
  if (result != Borea1X::kBoreaOk) {
    logFailure(result);
  } else if (image && image->extension) {
    // The extension text came from the wire: only the cache's own
    // extensions make a file name.
    const QString extension = "." + QString::fromStdString(*image->extension);
    const QByteArray bytes(reinterpret_cast<const char *>(image->data.data()), int(image->data.size()));
    WritePictureFile(PictureFileName(prefix, id, extension), bytes, overwrite);
  }
  protocol->releaseLastResult();
}

int CEMapImageAgentOneX::GetEMapImageIDList() {
  if (!protocol) return Borea1XResultToCode(Borea1X::kBoreaMissingInput);
  std::lock_guard<std::mutex> l(protocolLock);
  PrepareProtocol();
  int result = Borea1X::kBoreaOk;
  const Borea1X::BOREA_EMapImageIDData *list = protocol->getEMapImageIDList(&result);
  if (result != Borea1X::kBoreaOk) {
    logFailure(result);
  } else {
    // The entries are copied into records before releaseLastResult gives up the list. A successful
    // call with a null list counts as an empty one and clears the old records, while a failed call
    // keeps them.
    std::vector<EMapImageRecord> records;
    if (list)
      for (const Borea1X::BOREA_EMapImageInfo &i : list->itemList)
        records.push_back(EMapImageRecord{i.id, i.size, i.imageType});
    ReplaceImageRecords(records);
  }
  protocol->releaseLastResult();
  return Borea1XResultToCode(result);
}

int CEMapImageAgentOneX::GetEMapIconImageIDList() {
  if (!protocol) return Borea1XResultToCode(Borea1X::kBoreaMissingInput);
  std::lock_guard<std::mutex> l(protocolLock);
  PrepareProtocol();
  int result = Borea1X::kBoreaOk;
  const Borea1X::BOREA_EMapIconImageIDData *list = protocol->getEMapIconImageIDList(&result);
  if (result != Borea1X::kBoreaOk) {
    logFailure(result);
  } else {
    std::vector<EMapIconRecord> records;
    if (list)
      for (const Borea1X::BOREA_EMapIconImageInfo &i : list->itemList)
        records.push_back(EMapIconRecord{i.id, i.size, i.iconType, i.imageType});
    ReplaceIconRecords(records);
  }
  protocol->releaseLastResult();
  return Borea1XResultToCode(result);
}

// This server is told the file suffix, so the MIME type goes unused. The call's result is held in
// local variables and can still be tested after the release. *newId is written only on success,
// which is reported as 1000.
int CEMapImageAgentOneX::SendImage(int imageId, const QByteArray &bytes, const QString &suffix, const QString &,
                                   int *newId) {
  if (!protocol) return Borea1XResultToCode(Borea1X::kBoreaMissingInput);
  std::lock_guard<std::mutex> l(protocolLock);
  PrepareProtocol();
  Borea1X::BOREA_ImageData image;
  image.data.assign(reinterpret_cast<const unsigned char *>(bytes.constData()),
                    reinterpret_cast<const unsigned char *>(bytes.constData()) + bytes.size());
  image.extension = suffix.toStdString();
  int result = Borea1X::kBoreaOk;
  const int returned = protocol->setEMapImage(imageId, &image, &result);
  protocol->releaseLastResult();
  if (result != Borea1X::kBoreaOk) {
    logFailure(result);
    return Borea1XResultToCode(result);
  }
  *newId = returned;
  return 1000;
}
