/*
 * Checks the receive side of text-protocol media, from raw bytes on a socket to decoded pictures
 * and sound. Peers::FakeRecorder builds the frames and serves them over loopback; CROSPReceiver
 * reads them and OnFrame copies them into a Received. The split, probe and player-chain tests call
 * their functions directly, with no server. Encoded media and reference pictures come from the
 * ffmpeg tool. Receiver tests share one order: program the fake stream, attach a socket, start,
 * poll with WaitFor, stop.
 */
#include <gtest/gtest.h>

#include <apr_time.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/textprotocols/FrameUtils.h"
#include "engine/textprotocols/live/ROSPReceiver.h"
#include "engine/textprotocols/player/ColorSpaceTransformer.h"
#include "engine/textprotocols/player/PlayerFilters.h"
#include "engine/textprotocols/TypeCodes.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "peers/FakeRecorder.h"
#include "support/TestMedia.h"

namespace {

// These must agree with the arguments in H264Fixture, which spell out 176x144 and 12 frames as
// text.
const int kWidth = 176;
const int kHeight = 144;
const int kFrames = 12;

// The option -g 6 puts key pictures at 0 and 6, which the modulo-6 checks further down rely on.
// With -bf 0 there are no B-pictures, so pictures leave the decoder in stream order and the n-th
// one can be compared with the n-th reference picture.
std::string H264Fixture() {
  return TestMedia::makeWithFfmpeg(
      "tp_testsrc_176x144.h264",
      "-y -f lavfi -i testsrc=size=176x144:rate=10 -frames:v 12 -c:v libx264 -profile:v baseline -g 6 -bf 0 "
      "-pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}");
}

std::vector<uint8_t> RgbFromFfmpeg(const std::string& h264) {
  const std::string out = TestMedia::mediaDir() + "/tp_testsrc_176x144.rgb";
  // ffmpeg writes to a .tmp name and the move runs only if it succeeded, so a failed decode never
  // leaves a partial file under the final name.
  TestMedia::run(std::string(SENTROVA_FFMPEG_TOOL) + " -loglevel error -y -i " + TestMedia::shellQuote(h264) +
                 " -f rawvideo -pix_fmt rgb24 " + TestMedia::shellQuote(out + ".tmp") + " && mv " +
                 TestMedia::shellQuote(out + ".tmp") + " " + TestMedia::shellQuote(out));
  return TestMedia::readFile(out);
}

struct Owner : CROSPReceiverOwner {
  // Atomic because WaitFor polls it on the test thread while the receiver may be reporting.
  // Statuses other than the failure code are ignored.
  std::atomic<int> failures{0};
  void ReportStatus(int status) override {
    if (status == kLiveStatusReceiverFailed) ++failures;
  }
};

// kinds and payloads grow together under the lock, so one index names the same frame in both.
// count() takes the lock and can therefore be polled during reception.
struct Received {
  std::mutex lock;
  std::vector<uint16_t> kinds;
  std::vector<std::vector<uint8_t>> payloads;
  size_t count() {
    std::lock_guard<std::mutex> l(lock);
    return kinds.size();
  }
};

void OnFrame(const ROSPFrame* frame, int value, void* context) {
  Received* r = static_cast<Received*>(context);
  EXPECT_EQ(value, -1);
  std::lock_guard<std::mutex> l(r->lock);
  r->kinds.push_back(frame->kind);
  // The payload is copied, so nothing here depends on how long the frame's buffer lives after the
  // callback. A payload length of 0 stores an empty vector.
  r->payloads.emplace_back(frame->data, frame->data + frame->payloadLength);
}

template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs = 20000) {
  // Counts only the sleeps: 20000 ms means 4000 rounds of 5 ms (apr_sleep takes microseconds),
  // plus whatever time pred itself needs.
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (pred()) return true;
    apr_sleep(5000);
  }
  // One last look, since the condition may have come true during the final sleep.
  return pred();
}

// Opens a frame connection the way a live channel's SETUP does and hands it to the receiver.
bool AttachSetup(CROSPReceiver& receiver, uint16_t port) {
  CNetHelper setup;
  setup.Connect("127.0.0.1", port, 5000);
  if (!setup.HasSocket()) return false;
  try {
    setup.SendRequest("SETUP rosp://127.0.0.1/live#1 ROSP/2.0\r\nCSeq: 3\r\n\r\n");
    std::string reply;
    setup.ReadHeader(&reply, "\r\n\r\n");
    uint32_t session = 0;
    GetHeaderUInt(reply.c_str(), "Session:", &session);
    receiver.SetSessionId(session);
  } catch (const RpTransportError&) {
    return false;
  }
  apr_socket_t* socket = nullptr;
  apr_pool_t* pool = nullptr;
  // The socket is handed over together with its pool, because an APR socket is allocated from a
  // pool and must not outlive it. This has to happen before setup goes out of scope at the return.
  setup.Detach(&socket, &pool);
  receiver.Attach(socket, pool);
  return true;
}

class TextFrameStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the assertion: gtest calls TearDown even when SetUp fails, and TearDown writes
    // this copy back. Tests can thus change the shared settings without affecting later ones.
    saved = TextProtocols::settings();
    ASSERT_TRUE(fake.start());
  }
  void TearDown() override {
    fake.stop();
    TextProtocols::settings() = saved;
  }
  TextProtocols::Settings saved;
  Peers::FakeRecorder fake;
};

}  // namespace

// A sub-frame is a 12-byte header followed by its data, so the first payload is 12 + 100 + 12 + 0
// = 124 bytes. A sub-frame without data still yields a block and a header.
TEST(TextFrameUtils, SplitsSubFramesAndStopsAtTruncation) {
  std::vector<uint8_t> payload = Peers::FakeRecorder::buildSubFrame(1, 10, std::vector<uint8_t>(100, 7));
  std::vector<uint8_t> empty = Peers::FakeRecorder::buildSubFrame(0x4000, 11, {});
  payload.insert(payload.end(), empty.begin(), empty.end());
  std::vector<ROSPSubFrameHeader> headers;
  std::vector<uint8_t*> blocks =
      SplitSubFrames(kFourCCH264, payload.data(), static_cast<int>(payload.size()), &headers);
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].length, 100u);
  EXPECT_EQ(headers[0].time, 10u);
  EXPECT_EQ(headers[1].frameType, 0x4000);
  EXPECT_EQ(blocks[0][99], 7);
  // SplitSubFrames copies each block and puts zero bytes behind the data, room for decoders that
  // read past the end. The empty second block must consist of 64 such zeros.
  EXPECT_EQ(blocks[0][100], 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(blocks[1][i], 0);
  FreeSubFrames(blocks);

  // The last sub-frame claims more than the payload holds: the walk stops before it.
  std::vector<uint8_t> truncated = Peers::FakeRecorder::buildSubFrame(2, 0, std::vector<uint8_t>(10, 1));
  std::vector<uint8_t> liar = Peers::FakeRecorder::buildSubFrame(2, 0, std::vector<uint8_t>(4, 1));
  // Bytes 8 to 11 hold the data length, which now reads 0xFFFFFFFF. Adding the 12 header bytes in
  // 32 bits would wrap to 11, so the bounds check must not depend on such a sum.
  liar[8] = 0xFF;
  liar[9] = 0xFF;
  liar[10] = 0xFF;
  liar[11] = 0xFF;
  truncated.insert(truncated.end(), liar.begin(), liar.end());
  std::vector<const uint8_t*> data;
  // The in-place variant returns pointers into the payload, hence the first one at offset 12 and
  // nothing to free. headers still holds two entries from the first split; a size of 1 afterwards
  // shows that they are replaced, not appended to.
  SplitSubFramesInPlace(kFourCCROM4, truncated.data(), static_cast<int>(truncated.size()), &data, &headers);
  EXPECT_EQ(data.size(), 1u);
  EXPECT_EQ(headers.size(), 1u);
  EXPECT_EQ(data[0], truncated.data() + 12);

  // Emptied by hand so that the check below holds whether or not the split resets headers for this
  // codec. The payload is the well-formed one from above, yet no block may come out of it for
  // MXPG.
  headers.clear();
  blocks = SplitSubFrames(kFourCCMXPG, payload.data(), static_cast<int>(payload.size()), &headers);
  EXPECT_TRUE(blocks.empty());
  EXPECT_TRUE(headers.empty());
  EXPECT_EQ(FourCCToCodecKind(kFourCCM4RP), kCodecKindMpeg4);
  EXPECT_EQ(FourCCToCodecKind(kFourCCMXPG), kCodecKindMxpeg);
  EXPECT_EQ(FourCCToCodecKind(MakeFourCC('A', 'B', 'C', 'D')), kCodecKindNone);
}

// Live view and player build their decoders from the one mapping: every
// frame-stream codec gets its decoder, all but MxPEG a scaler behind it.
TEST(TextFrameUtils, CodecKindsMapToDecodeChains) {
  struct Case {
    uint32_t fourCC;
    uint32_t decoder;
    size_t downstream;
  };
  const Case cases[] = {
      {kFourCCROMJ, rodex::FILTER_MJPEG_DECODER, 1}, {kFourCCROM4, rodex::FILTER_MPEG4_DECODER, 1},
      {kFourCCM4RP, rodex::FILTER_MPEG4_DECODER, 1}, {kFourCCH264, rodex::FILTER_H264_DECODER, 1},
      {kFourCCMXPG, rodex::FILTER_MXPEG_DECODER, 0},
  };
  for (const Case& c : cases) {
    const int kind = FourCCToCodecKind(c.fourCC);
    // 99 is a marker: the lookup has to overwrite it on success, and the failing lookup after the
    // loop has to leave it alone.
    uint32_t type = 99;
    ASSERT_TRUE(CodecKindToDecoderFilter(kind, &type)) << c.fourCC;
    EXPECT_EQ(type, c.decoder) << c.fourCC;
    // The caller owns the returned chain, so the unique_ptr deletes it at the end of each round.
    std::unique_ptr<rodex::BaseFilter> chain(CreateVideoDecodeChain(kind, nullptr, nullptr, nullptr));
    ASSERT_TRUE(chain) << c.fourCC;
    EXPECT_EQ(chain->downstream().size(), c.downstream) << c.fourCC;
  }
  uint32_t type = 99;
  EXPECT_FALSE(CodecKindToDecoderFilter(kCodecKindNone, &type));
  EXPECT_EQ(type, 99u);
  EXPECT_EQ(CreateVideoDecodeChain(kCodecKindNone, nullptr, nullptr, nullptr), nullptr);
}

TEST(TextFrameUtils, ProbesRealPictures) {
  const std::string h264 = H264Fixture();
  ASSERT_FALSE(h264.empty());
  std::vector<std::vector<uint8_t>> units = Peers::FakeRecorder::splitAccessUnits(TestMedia::readFile(h264));
  ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
  // The size comes packed in 64 bits, width in the high half and height in the low half: 176x144
  // is 0x000000B000000090. 0 means that no size was found.
  const uint64_t size = ProbePictureSize(kFourCCH264, units[0].data(), static_cast<uint32_t>(units[0].size()));
  EXPECT_EQ(size & 0xFFFFFFFFu, static_cast<uint64_t>(kHeight));
  EXPECT_EQ(size >> 32, static_cast<uint64_t>(kWidth));
  // Unit 1 is not a key picture and carries no sequence parameter set, the part of an H.264 stream
  // that states the picture size.
  EXPECT_EQ(ProbePictureSize(kFourCCH264, units[1].data(), static_cast<uint32_t>(units[1].size())), 0u);

  const std::string jpeg = TestMedia::makeWithFfmpeg("tp_testsrc_640x480.jpg",
                                                     "-y -f lavfi -i testsrc=size=640x480 -frames:v 1 -f mjpeg {out}");
  ASSERT_FALSE(jpeg.empty());
  std::vector<uint8_t> bytes = TestMedia::readFile(jpeg);
  const uint64_t jsize = ProbePictureSize(kFourCCROMJ, bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(jsize & 0xFFFFFFFFu, 480u);
  EXPECT_EQ(jsize >> 32, 640u);
  EXPECT_EQ(ProbePictureSize(kFourCCMXPG, bytes.data(), static_cast<uint32_t>(bytes.size())), 0u);
}

// Sends 14 frames: one description, 12 data frames with a video and an audio sub-frame each, and
// an empty one. Afterwards payloads[0] is the description, payloads[1] to payloads[12] match
// units[0] to units[11], and the last is empty.
TEST_F(TextFrameStream, DeliversRealH264AckedOnceAndDecodesToRgb) {
  const std::string h264 = H264Fixture();
  ASSERT_FALSE(h264.empty());
  std::vector<std::vector<uint8_t>> units = Peers::FakeRecorder::splitAccessUnits(TestMedia::readFile(h264));
  ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));

  std::vector<std::vector<uint8_t>> chunks;
  chunks.push_back(
      Peers::FakeRecorder::buildFrame(kFrameKindDescription, Peers::FakeRecorder::descriptionPayload("H264")));
  const std::vector<uint8_t> pcm(320, 0x55);
  for (int i = 0; i < kFrames; ++i) {
    const bool key = i % 6 == 0;
    std::vector<uint8_t> payload =
        Peers::FakeRecorder::buildSubFrame(key ? 0x4001 : 0x4002, static_cast<uint32_t>(i * 100), units[i]);
    std::vector<uint8_t> audio = Peers::FakeRecorder::buildSubFrame(0x4000, static_cast<uint32_t>(i * 100), pcm);
    payload.insert(payload.end(), audio.begin(), audio.end());
    // The last argument lengthens the header beyond its 24 bytes. Frame 3 has a 64-byte header,
    // and the receiver has to skip the additional 40 bytes to find the payload.
    chunks.push_back(Peers::FakeRecorder::buildFrame(key ? kFrameKindKeyAlt : 2, payload, i == 3 ? 40 : 0));
  }
  chunks.push_back(Peers::FakeRecorder::buildFrame(2, {}));  // an empty frame is delivered too
  fake.setFrameStream(chunks, false);

  Owner owner;
  Received received;
  {
    // The receiver lives only in this block, so it is stopped and destroyed before received is
    // read without its lock further down.
    CROSPReceiver receiver(&owner);
    ASSERT_TRUE(AttachSetup(receiver, fake.port()));
    EXPECT_EQ(receiver.GetSessionId(), 77u);
    // Set before Start, or the first frames could arrive with no callback in place.
    receiver.SetFrameCallback(OnFrame, &received);
    receiver.Start();
    ASSERT_TRUE(WaitFor([&] { return received.count() == chunks.size(); }));
    ASSERT_TRUE(fake.waitForFrameStreamBytes(4, 10000));
    // Leaves 100 ms for a second acknowledgement to turn up. The comparison below takes in every
    // byte received, so a repeated one would fail it.
    apr_sleep(100000);
    EXPECT_EQ(fake.frameStreamReceived(), (std::vector<uint8_t>{0x0F, 0x00, 0x00, 0xF0}));
    EXPECT_EQ(owner.failures.load(), 0);
    EXPECT_FALSE(receiver.IsFailed());
    receiver.Stop();
  }
  EXPECT_EQ(received.kinds[0], kFrameKindDescription);
  EXPECT_TRUE(received.payloads.back().empty());

  // Split the data frames and decode their video through the player chain.
  ChannelMedia media;
  ASSERT_TRUE(BuildVideoChain(media, kFourCCH264, true));
  // The description payload begins with the codec's four characters, read as a little-endian
  // number. That value then selects how the data frames are split.
  uint32_t fourCC = ReadLE32(received.payloads[0].data());
  ASSERT_EQ(fourCC, kFourCCH264);
  int videoSubFrames = 0, audioSubFrames = 0;
  for (size_t f = 1; f <= static_cast<size_t>(kFrames); ++f) {
    std::vector<ROSPSubFrameHeader> headers;
    std::vector<uint8_t*> blocks =
        SplitSubFrames(fourCC, received.payloads[f].data(), static_cast<int>(received.payloads[f].size()), &headers);
    ASSERT_EQ(blocks.size(), 2u);
    for (size_t s = 0; s < blocks.size(); ++s) {
      if (IsAudioType(headers[s].frameType)) {
        ++audioSubFrames;
        EXPECT_EQ(AudioCodecIdForType(headers[s].frameType), 5);
        continue;
      }
      ++videoSubFrames;
      ASSERT_EQ(std::vector<uint8_t>(blocks[s], blocks[s] + headers[s].length), units[f - 1]);
      EXPECT_EQ(IsVideoKeyType(headers[s].frameType), (f - 1) % 6 == 0);
      EXPECT_TRUE(
          PushVideo(media, blocks[s], headers[s].length, headers[s].time, IsVideoKeyType(headers[s].frameType)));
    }
    FreeSubFrames(blocks);
  }
  EXPECT_EQ(videoSubFrames, kFrames);
  EXPECT_EQ(audioSubFrames, kFrames);
  media.videoDecoder.release();  // flushes nothing further; pictures are already queued

  const std::vector<uint8_t> reference = RgbFromFfmpeg(h264);
  // 176 * 144 * 3 * 12 = 912384 bytes. An exact match also keeps the ref pointer below within the
  // buffer for each of the 12 pictures.
  ASSERT_EQ(reference.size(), static_cast<size_t>(kWidth * kHeight * 3 * kFrames));
  ASSERT_GE(media.queues.VideoCount(), static_cast<size_t>(kFrames - 2));  // a decoder may hold the tail back

  color_space_transformer transformer(kTransformRGB24);
  // PrivacySize takes the height first. The mask is laid out on 352x288, so its corner at 300,252
  // lands on 150,126 in the 176x144 picture, the bounds used for masked below.
  PrivacyMask masks(PrivacySize{kHeight * 2, kWidth * 2});  // drawn on a picture twice as large
  masks.AddRect(PrivacyRect{300, 252, 100, 100});           // reaches past the right and bottom edges
  transformer.SetMasks(masks);
  int index = 0;
  while (const ChannelFrameQueues::Picture picture = media.queues.PopPicture()) {
    ASSERT_EQ(picture->width, kWidth);
    ASSERT_EQ(picture->height, kHeight);
    std::vector<uint8_t> yuv(static_cast<const uint8_t*>(picture->data.buffer()),
                             static_cast<const uint8_t*>(picture->data.buffer()) + picture->size);
    const int32_t length = transformer.Convert(yuv.data(), static_cast<uint32_t>(yuv.size()), kWidth, kHeight,
                                               CDateTime(2024, 1, 1, 0, 0, 0, index));
    ASSERT_EQ(length, kWidth * kHeight * 3);
    const std::vector<uint8_t> rgb = transformer.GetPicture();
    const uint8_t* ref = reference.data() + static_cast<size_t>(index) * kWidth * kHeight * 3;
    double squared = 0;
    int count = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool masked = x >= 150 && y >= 126;  // the rectangle scaled to the picture, clipped
        for (int c = 0; c < 3; ++c) {
          const uint8_t v = rgb[(y * kWidth + x) * 3 + c];
          if (masked) {
            ASSERT_LE(v, 8) << x << "," << y;
          } else if (x < 148 || y < 124) {  // away from the chroma seam of the mask
            const double d = static_cast<double>(v) - ref[(y * kWidth + x) * 3 + c];
            squared += d * d;
            ++count;
          }
        }
      }
    }
    // The lower bound of 1e-9 avoids a division by zero when both pictures are identical. 35 dB
    // corresponds to a mean squared error of about 20.6, or roughly 4.5 levels per colour value.
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squared / count, 1e-9));
    EXPECT_GT(psnr, 35.0) << "picture " << index;
    ++index;
  }
  EXPECT_GE(index, kFrames - 2);
}

TEST_F(TextFrameStream, BadHeadersTakeTheFailurePath) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"header length at the limit", Peers::FakeRecorder::buildRawFrameHeader(8192000, 0, 2)},
      {"header length below 24", Peers::FakeRecorder::buildRawFrameHeader(8, 0, 2)},
      {"payload length beyond the limit", Peers::FakeRecorder::buildRawFrameHeader(24, 0x7FFFFFF0u, 2)},
      {"zero header length", Peers::FakeRecorder::buildRawFrameHeader(0, 0, 2)},
  };
  for (const Row& row : rows) {
    // A good frame precedes each bad header, so a count of exactly 1 shows that delivery worked up
    // to the bad header and ended there.
    fake.setFrameStream({Peers::FakeRecorder::buildFrame(2, {1, 2, 3}), row.bytes}, false);
    // Owner and Received are declared before the receiver and so destroyed after it. The receiver
    // holds pointers to both, also when an assertion leaves the loop early.
    Owner owner;
    Received received;
    CROSPReceiver receiver(&owner);
    ASSERT_TRUE(AttachSetup(receiver, fake.port())) << row.name;
    receiver.SetFrameCallback(OnFrame, &received);
    receiver.Start();
    // The failed flag is set before the owner hears of it.
    ASSERT_TRUE(WaitFor([&] { return owner.failures.load() > 0; })) << row.name;
    EXPECT_TRUE(receiver.IsFailed()) << row.name;
    EXPECT_EQ(received.count(), 1u) << row.name;
    EXPECT_EQ(owner.failures.load(), 1) << row.name;
    EXPECT_TRUE(receiver.GetFailureTime().IsValid()) << row.name;
    receiver.Stop();
  }
}

TEST_F(TextFrameStream, LongestHeaderIsReadInFull) {
  // 8,191,999 bytes of header: accepted, only its first 24 bytes are used.
  std::vector<uint8_t> big = Peers::FakeRecorder::buildFrame(5, {9, 8, 7}, 8191999 - 24);
  // The second frame proves the alignment: unless exactly the long header and 3 payload bytes are
  // consumed, its header would be read from the wrong place. One more header byte, 8,192,000, is
  // refused in BadHeadersTakeTheFailurePath.
  fake.setFrameStream({big, Peers::FakeRecorder::buildFrame(6, {1})}, false);
  Owner owner;
  Received received;
  CROSPReceiver receiver(&owner);
  ASSERT_TRUE(AttachSetup(receiver, fake.port()));
  receiver.SetFrameCallback(OnFrame, &received);
  receiver.Start();
  ASSERT_TRUE(WaitFor([&] { return received.count() == 2; }));
  EXPECT_EQ(received.kinds[0], 5);
  EXPECT_EQ(received.payloads[0], (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_FALSE(receiver.IsFailed());
  receiver.Stop();
}

TEST_F(TextFrameStream, SilenceAndClosedConnectionFail) {
  // The description is the only frame sent and the connection stays open, so the failure has to
  // come from 300 ms of silence, noticed in waits of 50 ms.
  TextProtocols::settings().frameSilenceMs = 300;
  TextProtocols::settings().frameWaitMs = 50;
  {
    fake.setFrameStream(
        {Peers::FakeRecorder::buildFrame(kFrameKindDescription, Peers::FakeRecorder::descriptionPayload("H264"))},
        false);
    Owner owner;
    CROSPReceiver receiver(&owner);
    ASSERT_TRUE(AttachSetup(receiver, fake.port()));
    receiver.Start();
    ASSERT_TRUE(WaitFor([&] { return owner.failures.load() > 0; }));
    EXPECT_TRUE(receiver.IsFailed());
    // Gives a second report 50 ms to appear; one silence may be reported only once.
    apr_sleep(50000);
    EXPECT_EQ(owner.failures.load(), 1);
    receiver.Stop();
  }
  // 60 s is longer than the 20 s WaitFor allows, so a failure seen below comes from the closed
  // connection and not from the silence limit.
  TextProtocols::settings().frameSilenceMs = 60000;
  {
    // Cut in the middle of a payload: the receive fails when the peer closes.
    std::vector<uint8_t> frame = Peers::FakeRecorder::buildFrame(2, std::vector<uint8_t>(1000, 1));
    // The whole frame is 24 + 1000 bytes. After the cut, the header still promises 1000 bytes of
    // payload, but only 476 follow.
    frame.resize(500);
    fake.setFrameStream({frame}, true);
    Owner owner;
    CROSPReceiver receiver(&owner);
    ASSERT_TRUE(AttachSetup(receiver, fake.port()));
    receiver.Start();
    ASSERT_TRUE(WaitFor([&] { return receiver.IsFailed(); }));
    receiver.Stop();
  }
}

TEST(TextPlayerChain, ChainShapesByCodec) {
  struct Row {
    const char* name;
    uint32_t fourCC;
    bool direct;
    bool built;
    bool scaler;
  } rows[] = {
      {"h264 direct", kFourCCH264, true, true, true},
      {"mpeg4 behind a thread", kFourCCM4RP, false, true, true},
      {"mjpeg", kFourCCROMJ, true, true, true},
      {"unknown codec", MakeFourCC('X', 'Y', 'Z', 'W'), true, false, false},
  };
  for (const Row& row : rows) {
    ChannelMedia media;
    EXPECT_EQ(BuildVideoChain(media, row.fourCC, row.direct), row.built) << row.name;
    EXPECT_EQ(media.videoDecoder.fourCC, row.fourCC) << row.name;
    if (!row.built) {
      EXPECT_EQ(media.videoDecoder.chain, nullptr) << row.name;
      EXPECT_FALSE(PushVideo(media, reinterpret_cast<const uint8_t*>("abc"), 3, 0, true)) << row.name;
      // Rebuilding needs an existing chain: even a supported codec is refused when the first build
      // failed.
      EXPECT_FALSE(RebuildVideoChain(media, kFourCCH264, true)) << row.name;
      continue;
    }
    ASSERT_NE(media.videoDecoder.chain, nullptr) << row.name;
    rodex::BaseFilter* first = media.videoDecoder.chain->first();
    ASSERT_NE(first, nullptr);
    // When not direct, a thread filter comes first and the decoder sits one step behind it.
    rodex::BaseFilter* decoder = row.direct ? first : first->downstream().at(0);
    EXPECT_EQ(decoder->downstream().size(), row.scaler ? 1u : 0u) << row.name;
    EXPECT_TRUE(RebuildVideoChain(media, kFourCCH264, true)) << row.name;
    EXPECT_EQ(media.videoDecoder.fourCC, kFourCCH264) << row.name;
  }
}

TEST(TextPlayerChain, TrimKeepsTheOldestThreeSeconds) {
  ChannelFrameQueues queues;
  for (int i = 0; i < 10; ++i) {
    auto p = std::make_unique<AudioPacket>();
    p->time = i * 1000;
    p->size = 16000;  // one second of 8 kHz 16-bit mono
    p->bitsPerSample = 16;
    p->sampleRate = 8000;
    p->channels = 1;
    queues.AppendAudio(std::move(p));
  }
  queues.TrimAudio();
  // Packets 0, 1000 and 2000 stay and the seven newer ones go, so the first one popped has time 0.
  ASSERT_EQ(queues.AudioCount(), 3u);
  const ChannelFrameQueues::Packet oldest = queues.PopAudio();
  EXPECT_EQ(oldest->time, 0);
  queues.ClearAll();
  EXPECT_EQ(queues.AudioCount(), 0u);
}

TEST(TextPlayerChain, AudioSubFramesDecodeIntoPcmPackets) {
  const std::string ulaw = TestMedia::makeWithFfmpeg(
      "tp_sine_8k.ul", "-y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -ar 8000 -ac 1 -f mulaw {out}");
  ASSERT_FALSE(ulaw.empty());
  const std::vector<uint8_t> bytes = TestMedia::readFile(ulaw);
  ASSERT_GE(bytes.size(), 3200u);
  const uint16_t type = 0x4000;
  ASSERT_TRUE(IsAudioType(type));
  ChannelMedia media;
  // 320 mu-law bytes are 320 samples, or 40 ms at 8 kHz, which is why the times advance by 40.
  // Decoded to 16 bits, each packet doubles to 640 bytes.
  for (int i = 0; i < 10; ++i) PushAudio(media, AudioCodecIdForType(type), bytes.data() + i * 320, 320, i * 40);
  // The packet of time 0 is dropped; every other one arrives as 16-bit PCM.
  ASSERT_EQ(media.queues.AudioCount(), 9u);
  const ChannelFrameQueues::Packet first = media.queues.PopAudio();
  EXPECT_EQ(first->time, 40);
  EXPECT_EQ(first->size, 640u);
  EXPECT_EQ(first->sampleRate, 8000);
  EXPECT_EQ(first->bitsPerSample, 16);
  EXPECT_EQ(first->channels, 1);
  EXPECT_EQ(media.audioDecoder.codecId, AudioCodecIdForType(type));
  // Another codec replaces the chain.
  PushAudio(media, AudioCodecIdForType(0x4003), bytes.data(), 320, 500);
  EXPECT_EQ(media.audioDecoder.codecId, AudioCodecIdForType(0x4003));
}

TEST(TextPlayerChain, ExportChainEncodesAac) {
  const std::string ulaw = TestMedia::makeWithFfmpeg(
      "tp_sine_8k.ul", "-y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -ar 8000 -ac 1 -f mulaw {out}");
  ASSERT_FALSE(ulaw.empty());
  const std::vector<uint8_t> bytes = TestMedia::readFile(ulaw);
  ChannelMedia media;
  media.aacEncoder.Enable(true);
  // Times start at 40 because a packet of time 0 is dropped on the plain path. 25 packets of 320
  // samples make 8000, enough for several AAC frames of 1024 samples, whereas a single packet
  // would not fill one.
  for (int i = 0; i < 25; ++i) PushAudio(media, AudioCodecIdForType(0x4000), bytes.data() + i * 320, 320, 40 + i * 40);
  ASSERT_NE(media.aacEncoder.chain, nullptr);
  EXPECT_EQ(media.audioDecoder.chain, nullptr);  // the plain chain is not used while exporting
  EXPECT_GT(media.queues.AudioCount(), 0u);
  media.aacEncoder.Enable(false);
  EXPECT_EQ(media.aacEncoder.chain, nullptr);
}
