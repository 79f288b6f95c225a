// The file writer behind an export session: one container file at a time,
// opened for one picture size, fed coded frames as they were received
// (pass-through) or decoded pictures (24-bit, bottom row first) that it
// encodes itself, with the audio the session hands it. Built on
// libavformat: MOV (AAC audio), AVI and ASF (PCM audio).
#pragma once

#include <cstdint>
#include <memory>

namespace Streaming {

// The audio format record handed to Open (the fields of a WAVEFORMATEX).
struct ExportAudioFormat {
  uint16_t formatTag = 1;  // PCM
  uint16_t channels = 1;
  uint32_t samplesPerSecond = 8000;
  uint32_t bytesPerSecond = 16000;
  uint16_t blockAlign = 2;
  uint16_t bitsPerSample = 16;
  uint16_t extraSize = 0;
};

// FourCC of a pass-through file, its four characters read as a little-endian int32.
constexpr int32_t FourCC(char a, char b, char c, char d) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
      (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24));
}
constexpr int32_t kFourCCH264 = FourCC('H', '2', '6', '4');
constexpr int32_t kFourCCMpeg4 = FourCC('R', 'O', 'M', '4');
constexpr int32_t kFourCCJpeg = FourCC('R', 'O', 'M', 'J');

// Results of the writes.
enum ExportWriteResult : int { kWriteFailed = 0, kWriteDone = 1, kWriteStop = 2 };
enum ExportCloseResult : int { kCloseFailed = 0, kCloseDone = 1, kCloseEmpty = 2 };

class IExportFileWriter {
 public:
  virtual ~IExportFileWriter() = default;
  // Non-zero when the file was created. decoded: pictures come as 24-bit
  // bottom-up rows and are encoded here; otherwise fourCC names the codec
  // of the coded frames.
  virtual int Open(const char* fileName, int32_t width, int32_t height, bool decoded, bool withAudio,
                   const ExportAudioFormat& audio, double frameRate, int32_t fourCC) = 0;
  // kCloseDone when the file was finished, kCloseEmpty when nothing had been
  // written (the empty file is removed), kCloseFailed otherwise.
  virtual int Close() = 0;
  virtual bool IsOpen() const = 0;
  // timeMs: milliseconds from the file's first frame. *written: bytes the file grew by.
  virtual int WriteVideo(const uint8_t* data, int32_t width, int32_t height, int64_t timeMs, int64_t* written,
                         int32_t size) = 0;
  // One block of audio: PCM in the format given (ASF: the format record of
  // Open), AAC-LC frames for MOV. Audio is kept only in a file opened with
  // audio whose audio stream is known before the file's header is written.
  virtual int WriteAudio(const uint8_t* data, int32_t size, int64_t timeMs, int64_t* written) = 0;
  // The audio's channels, bits and rate (for MOV those of the AAC frames);
  // the first format given describes the file's audio stream.
  virtual int SetAudioFormat(int32_t channels, int32_t bitsPerSample, int32_t sampleRate) = 0;
};

// The writer for a container kind (0 ASF, 1 to 3 AVI, 4 MOV); null for any other.
std::unique_ptr<IExportFileWriter> CreateExportFileWriter(int32_t kind);

}  // namespace Streaming
