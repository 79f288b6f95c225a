// A protocol for the fuzz targets: touches every byte a reader hands over so
// that the sanitizers see any buffer the reader got wrong.
#pragma once

#include <apr_xml.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "sysutils/BaseProtocol.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/StreamReader.h"

namespace FuzzSupport {

class TouchingProtocol : public SysUtils::BaseProtocol {
 public:
  TouchingProtocol(int frameCode, int xmlItemCode, int stringCode)
      : BaseProtocol(false), frameCode_(frameCode), xmlItemCode_(xmlItemCode), stringCode_(stringCode) {}
  void onConnectionState() override {}
  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override {
    if (!data) return;
    const bool xml = std::strcmp(reader->name(), "xml") == 0;
    if ((xml && code == xmlItemCode_) || (!xml && code == frameCode_)) {
      const auto* f = static_cast<const SysUtils::SourceFrame*>(data);
      SysUtils::SourceFrame copy = *f;  // copying takes references, as protocols do
      const auto* bytes = static_cast<const uint8_t*>(copy.data.buffer());
      for (int32_t i = 0; bytes && i < copy.size; ++i) sum_ += bytes[i];
      for (int32_t i = 0; i < copy.lineInfoCount; ++i) sum_ += static_cast<uint64_t>(copy.lineInfoAt(i).time);
      sum_ += copy.mimeType.size();
    } else if (xml && code == 0) {
      sum_ += std::strlen(static_cast<const apr_xml_elem*>(data)->name);
    } else if (!xml && code == stringCode_) {
      sum_ += static_cast<const std::string*>(data)->size();
    }
  }
  uint64_t sum() const { return sum_; }

 private:
  int frameCode_;
  int xmlItemCode_;
  int stringCode_;
  uint64_t sum_ = 0;
};

}  // namespace FuzzSupport
