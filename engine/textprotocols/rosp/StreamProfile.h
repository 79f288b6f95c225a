// Stream profiles of one device, read from ROSP profile texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class StreamProfileHeader {
 public:
  StreamProfileHeader() = default;
  StreamProfileHeader(const std::string& text, int deviceIndex, int profileIndex);
  virtual void Parse(const std::string& text, int deviceIndex, int profileIndex);

  uint32_t deviceID = 0;
  std::string profileName;
  std::string videoFormat;
  std::string frameRate;
  std::string resolution;
  std::string quality;
  int32_t bitRate = 0;
  uint8_t reserved1 = 0;
  uint8_t reserved2 = 0;
  uint8_t reserved3 = 0;
  uint32_t reserved4 = 0;
  uint8_t reserved5 = 0;

 protected:
  ~StreamProfileHeader() = default;
};

class StreamProfileHeader1 final : public StreamProfileHeader {
 public:
  StreamProfileHeader1() = default;
  StreamProfileHeader1(const std::string& text, int deviceIndex, int profileIndex);
  ~StreamProfileHeader1() = default;
  void Parse(const std::string& text, int deviceIndex, int profileIndex) override;

  std::string alias;
  std::string rawSource;
  std::string height;
  std::string width;
  std::string sourceStream;
};

// The profiles of one device index, in profile-index order. A profile count
// above the configured limit gives an empty list with `overLimit` set.
class StreamProfileList : public std::vector<StreamProfileHeader1> {
 public:
  StreamProfileList() = default;
  StreamProfileList(const std::string& text, int deviceIndex);

  bool overLimit = false;
};
