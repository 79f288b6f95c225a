#pragma once

#include <mutex>

#include "engine/devices/emap/CEMapImageAgent.h"

// The e-map pictures of a second-generation management server: SOAP calls of
// the management service at "/api/RPC", pictures as MIME attachments, id
// lists kept in the setting cache.
class CEMapImageAgentTwoX : public CEMapImageAgent {
  Q_OBJECT

 public:
  explicit CEMapImageAgentTwoX(CLocalServerSettingCache *cache, QObject *parent = nullptr);
  ~CEMapImageAgentTwoX() override;

  void GetEMapImage(int imageId, bool overwrite) override;
  void GetEMapIconImage(int iconId, bool overwrite) override;
  int GetEMapImageIDList() override;
  int GetEMapIconImageIDList() override;
  bool LoadEMapImageIDList() override;
  bool LoadEMapIconImageIDList() override;

 protected:
  int SendImage(int imageId, const QByteArray &bytes, const QString &suffix, const QString &mimeType,
                int *newId) override;

 private:
  void GetPicture(bool icon, int id, bool overwrite);
  template <class Response, class CallFunction, class Replace>
  int FetchIdList(CallFunction call, int dataSet, Replace replace);

  // The setting cache takes no lock of its own; the worker and the waited
  // calls share it here.
  std::mutex cacheLock;
};
