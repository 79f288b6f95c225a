#pragma once

#include <mutex>

#include "engine/devices/emap/CEMapImageAgent.h"

namespace Borea1X {
class IBorea1XRPCProtocol;
}

// The e-map pictures of a first-generation management server, through the
// first-generation protocol object (linked in; no plug-in is loaded). It has
// no setting cache: its cache loads do nothing.
class CEMapImageAgentOneX : public CEMapImageAgent {
  Q_OBJECT

 public:
  explicit CEMapImageAgentOneX(CLocalServerSettingCache *cache, QObject *parent = nullptr);
  ~CEMapImageAgentOneX() override;

  void GetEMapImage(int imageId, bool overwrite) override;
  void GetEMapIconImage(int iconId, bool overwrite) override;
  int GetEMapImageIDList() override;
  int GetEMapIconImageIDList() override;
  bool LoadEMapImageIDList() override { return true; }
  bool LoadEMapIconImageIDList() override { return true; }

 protected:
  int SendImage(int imageId, const QByteArray &bytes, const QString &suffix, const QString &mimeType,
                int *newId) override;

 private:
  void GetPicture(bool icon, int id, bool overwrite);
  // Puts the time-outs, address and account into the protocol object.
  void PrepareProtocol();

  // The protocol object keeps its last result and is not safe for
  // concurrent use; the worker and the waited calls take turns on it.
  std::mutex protocolLock;
  Borea1X::IBorea1XRPCProtocol *protocol = nullptr;
};
