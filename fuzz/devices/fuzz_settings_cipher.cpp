// Feeds arbitrary bytes to the reader of the setting cache's stored values.
// The first byte picks what: 0 the enciphered bytes, 1 the stored text form,
// 2 a deciphered data set's XML read as one of the cached types (the second
// byte picks the type), 3 any bytes enciphered and read back, which must
// give them again. Nothing may crash, and a refusal must say why.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QString>

#include "engine/devices/cache/CacheSettings.h"
#include "engine/devices/cache/SettingsCipher.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/envelope/SoapSettings.h"
#include "engine/soap/management/support/ManagementTypeIds.h"
#include "engine/soap/management/support/SoapObjectXml.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Devices::cacheSettings().maxDecipheredBytes = 1 << 20;
  SoapBindings::settings().maxNestingLevel = 64;
  SoapBindings::settings().maxStringLength = 1 << 16;
  SoapBindings::settings().maxOccurs = 1000;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const QByteArray rest(reinterpret_cast<const char *>(data) + 1, static_cast<int>(size - 1));
  SettingsCipher cipher(Devices::cacheSettings().settingCacheCipherKey);
  switch (data[0] % 4) {
    case 0: {
      const QByteArray plain = cipher.DecipherBytes(rest);
      if (!plain.isEmpty() && cipher.LastError() != SettingsCipher::kNoError) std::abort();
      break;
    }
    case 1:
      cipher.DecipherText(QString::fromUtf8(rest));
      break;
    case 2: {
      std::size_t count = 0;
      const SoapBindings::ManagementTypeEntry *table = SoapBindings::managementTypeTable(&count);
      std::size_t responses = 0;
      for (std::size_t i = 0; i < count; ++i) responses += table[i].isClass ? 0 : 1;
      std::size_t pick = rest[0] % responses;
      for (std::size_t i = 0; i < count; ++i) {
        if (table[i].isClass) continue;
        if (pick-- == 0) {
          SoapContextWrapper context;
          void *out = nullptr;
          SoapObjectFromXml(context, static_cast<int>(table[i].soapType), &out, rest.mid(1).toStdString());
          if (out) {
            std::string text;
            SoapObjectToXml(static_cast<int>(table[i].soapType), out, text);
          }
          break;
        }
      }
      break;
    }
    default:
      if (cipher.DecipherBytes(cipher.EncipherBytes(rest)) != rest) std::abort();
      break;
  }
  return 0;
}
