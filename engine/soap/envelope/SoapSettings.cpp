/*
 * Builds the shared settings on first use; callers change that object.
 */
#include "engine/soap/envelope/SoapSettings.h"

namespace SoapBindings {

Settings &settings() {
  static Settings instance;
  return instance;
}

}  // namespace SoapBindings
