#pragma once

#include <QByteArray>

#include "engine/devices/rpc/RpcSettings.h"
#include "engine/soap/envelope/SoapContextWrapper.h"

namespace Devices {

// The context of one call an agent makes to a second-generation server:
// the account's credentials and the engine's time-outs of the moment.
class RpcContext : public SoapContextWrapper {
 public:
  explicit RpcContext(const QByteArray &user = QByteArray(), const QByteArray &password = QByteArray())
      : SoapContextWrapper(user.constData(), password.constData(), rpcSettings().connectTimeout,
                           rpcSettings().receiveTimeout, rpcSettings().sendTimeout) {}
};

}  // namespace Devices
