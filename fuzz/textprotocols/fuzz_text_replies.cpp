// Feeds recorder reply texts to the header readers, the record parsers, the
// event conversion and the byte-block reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/textprotocols/FrameUtils.h"
#include "engine/textprotocols/rosp/DeviceRecords.h"
#include "engine/textprotocols/rosp/PrivacyMask.h"
#include "engine/textprotocols/rosp/RpEventList.h"
#include "engine/textprotocols/rosp/StreamProfile.h"
#include "engine/textprotocols/transport/RpText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Ends at the first NUL byte, while text keeps them all: for the five bytes "A:1", NUL, "B",
  // text holds five and cstr three. The header readers take C strings and see only the shorter
  // form.
  const std::string cstr = text.c_str();

  int i = 0;
  uint32_t u = 0;
  uint64_t u64 = 0;
  float f = 0;
  std::string value;
  GetHeaderInt(cstr.c_str(), "ROSP/2.0", &i);
  GetHeaderUInt(cstr.c_str(), "Camera-Count:", &u);
  GetHeaderUInt64(cstr.c_str(), "User-Privilege:", &u64);
  GetHeaderFloat(cstr.c_str(), "F:", &f);
  GetHeaderToken(cstr.c_str(), "Server-Type:", &value);
  GetHeaderLine(cstr.c_str(), "Version:", &value);
  // A throw skips the remaining calls, so FindBool is reached only when the two before it
  // returned.
  try {
    FindInt(text, "A:");
    FindUInt64(text, "B:");
    FindBool(text, "C:");
  } catch (const RpReplyError&) {
  }

  PrivacyMaskMap masks;
  ParsePrivacyMaskText(text, &masks);
  for (auto& entry : masks) entry.second.SetOutputSize(PrivacySize{144, 176});

  StreamProfileList profiles(text, 0);
  // Reads the same reply under three camera numbers, whether or not it describes that many.
  for (int k = 0; k < 3; ++k) {
    CCamInfo camera;
    camera.ReadFromLoginReply(cstr, k);
  }

  CRpEventList events;
  int type = 0, action = 0;
  GetHeaderInt(cstr.c_str(), "EventType:", &type);
  GetHeaderInt(cstr.c_str(), "ActionType:", &action);
  GetHeaderLine(cstr.c_str(), "EventMsg:", &value);
  // The low bits of the input size serve as the three flags: size 5 sets the first and third and
  // clears the second.
  events.OnEventActionInfo(type, action, u64, value, value, size & 1, size & 2, size & 4);

  std::wstring wide = Utf8ToWide(text);
  WideToUtf8(wide);

  CByteReader reader;
  reader.Load(data, static_cast<uint32_t>(size));
  // Results are ignored on purpose of coverage: with an empty input all eight reads run on an
  // empty block.
  for (int k = 0; k < 8; ++k) ReadLengthPrefixedString(reader, &value);

  std::vector<ROSPSubFrameHeader> headers;
  std::vector<uint8_t*> blocks = SplitSubFrames(kFourCCH264, data, static_cast<int>(size), &headers);
  // Blocks and headers run in parallel, so headers[k] holds the length of blocks[k]. The blocks
  // must not be freed before this.
  for (size_t k = 0; k < blocks.size(); ++k) ProbePictureSize(kFourCCH264, blocks[k], headers[k].length);
  FreeSubFrames(blocks);
  return 0;
}
