/*
 * Runs the remote file source against a FakeRecorder on the local machine, from the file list of a
 * recording to its last frame set. LoggedIn starts the recorder, logs in one client and hands out
 * sources whose own client reuses that session number. A source needs SetupFileInfo before
 * NextFrame can deliver anything, since that call opens the connection and fills the stream header
 * and file list. The tests of block decoding and file search need no recorder. ffmpeg supplies the
 * pictures and the sound, so what arrives can be compared byte by byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "peers/FakeRecorder.h"
#include "support/TestMedia.h"
#include "engine/textprotocols/FrameFormat.h"
#include "engine/textprotocols/FrameUtils.h"
#include "engine/textprotocols/player/RmtFileDataSource.h"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

using Peers::FakeRecorder;

const uint16_t kKeyVideoType = 1;
const uint16_t kVideoType = 2;
const uint16_t kMulawType = 0x1001;
const uint32_t kRemoteFrameMs = 100;  // 10 pictures a second

RoServerInfoW MakeRemoteFileInfo(uint16_t port) {
  RoServerInfoW info;
  info.SetHost(L"127.0.0.1");
  info.SetPort(port);
  info.SetUserName(L"admin");
  info.SetPassword(L"secret");
  return info;
}

int64_t Ticks(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return CDateTime(year, month, day, hour, minute, second, 0).GetTicks();
}

ST_Rp_DataTime Date(int hour, int minute = 0, int second = 0) {
  ST_Rp_DataTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 10;
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  t.second = static_cast<uint16_t>(second);
  return t;
}

// Twenty pictures at 10 a second with a key picture every 10 and no B-frames, so stream order is
// display order and picture i belongs at i * 100 ms.
std::vector<std::vector<uint8_t>> AccessUnits() {
  const std::string path = TestMedia::makeWithFfmpeg(
      "tp_rmtfile_176x144.h264",
      "-y -f lavfi -i testsrc=size=176x144:rate=10 -frames:v 20 -c:v libx264 -profile:v baseline -g 10 -bf 0 "
      "-pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}");
  return FakeRecorder::splitAccessUnits(TestMedia::readFile(path));
}

// Mu-law takes one byte a sample: 2 seconds at 8000 samples give 16000 bytes, or 800 for each 100
// ms set.
std::vector<uint8_t> Mulaw() {
  return TestMedia::readFile(TestMedia::makeWithFfmpeg(
      "tp_rmtfile_sine_8k.mulaw", "-y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 -f mulaw {out}"));
}

// Twenty frame sets of one picture and 100 ms of audio each, every tenth a key set.
FakeRecorder::RoppRecording Recording(const std::vector<std::vector<uint8_t>>& units,
                                      const std::vector<uint8_t>& audio) {
  // The two files cover one second each; the second carries an offset of 1000 ms, its distance
  // from the start of the recording.
  FakeRecorder::RoppRecording recording;
  recording.fileInfos = {
      FakeRecorder::buildFileInfo("rec_0800.dat", Ticks(2026, 3, 10, 8), Ticks(2026, 3, 10, 8, 0, 1), 0, 7, 9),
      FakeRecorder::buildFileInfo("rec_0801.dat", Ticks(2026, 3, 10, 8, 0, 1), Ticks(2026, 3, 10, 8, 0, 2), 1000)};
  recording.streamHeader = FakeRecorder::buildStreamHeader("H264", 176, 144);
  for (size_t i = 0; i < units.size(); ++i) {
    FakeRecorder::RoppFrameSet set;
    set.timeMs = static_cast<uint32_t>(i) * kRemoteFrameMs;
    // Matches the encoder's key interval of 10, so sets 0 and 10 are the key sets that a seek can
    // land on.
    set.key = i % 10 == 0;
    set.data = FakeRecorder::buildSubFrame(set.key ? kKeyVideoType : kVideoType, set.timeMs, units[i]);
    // Both ends are held to the size of the audio, so empty or short audio gives an empty or
    // shorter chunk instead of iterators past the end.
    const size_t from = std::min(audio.size(), i * 800);
    const std::vector<uint8_t> chunk(audio.begin() + static_cast<long>(from),
                                     audio.begin() + static_cast<long>(std::min(audio.size(), from + 800)));
    const std::vector<uint8_t> sound = FakeRecorder::buildSubFrame(kMulawType, set.timeMs, chunk);
    set.data.insert(set.data.end(), sound.begin(), sound.end());
    recording.frames.push_back(set);
  }
  return recording;
}

struct LoggedIn {
  FakeRecorder fake;
  CROPPClient client{MakeRemoteFileInfo(0)};
  // Created in start, because the port is known only once the recorder is running.
  std::unique_ptr<CROPPClient> session;

  bool start() {
    if (!fake.start()) return false;
    session.reset(new CROPPClient(MakeRemoteFileInfo(fake.port())));
    return session->Login() == kRpOk;
  }

  // A channel's source as the player sets it up: the session's number and port copied in.
  std::unique_ptr<CRmtFileDataSource> source() {
    std::unique_ptr<CRmtFileDataSource> s(new CRmtFileDataSource(session->Info()));
    // The source has a client of its own that does not log in here, so it takes over the number of
    // the session.
    s->Client().Info().SetSessionNo(session->Info().GetSessionNo());
    s->Client().SetPort(fake.port());
    return s;
  }

  std::vector<Peers::RecorderRequest> commands(const std::string& command) {
    std::vector<Peers::RecorderRequest> out;
    for (const auto& r : fake.requests())
      if (r.command == command) out.push_back(r);
    return out;
  }
};

}  // namespace

TEST(RemoteFile, FileInformationBlocks) {
  const std::vector<uint8_t> block =
      FakeRecorder::buildFileInfo("cam1.rec", Ticks(2026, 3, 10, 8), Ticks(2026, 3, 10, 9), 1500, 11, 22);
  FileInfo info;
  ASSERT_TRUE(DecodeFileInfo(block.data(), static_cast<uint32_t>(block.size()), &info));
  EXPECT_EQ(info.name, "cam1.rec");
  EXPECT_EQ(info.start.GetTicks(), Ticks(2026, 3, 10, 8));
  EXPECT_EQ(info.end.GetHour(), 9);
  EXPECT_EQ(info.value1, 11u);
  EXPECT_EQ(info.value2, 22u);
  EXPECT_EQ(info.offset.GetTotalMilliseconds(), 1500);

  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  } refused[] = {
      {"one byte short", std::vector<uint8_t>(block.begin(), block.end() - 1)},
      {"no terminator", std::vector<uint8_t>(60, 'x')},
      {"empty", {}},
  };
  for (const Row& row : refused)
    EXPECT_FALSE(DecodeFileInfo(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), &info)) << row.name;
}

// On the recording's time line the first file covers 0 to 60 s and the second, at an offset of 120
// s, covers 120 to 180 s. A time between them belongs to the file before the gap, and times
// outside the recording go to the nearest end.
TEST(RemoteFile, FileSearchGivesTheEarlierFileForAGap) {
  RoServerInfoW wide;
  CRmtFileDataSource source{RoServerInfo(wide)};
  EXPECT_TRUE(source.CanSeek());
  EXPECT_EQ(source.GetCodec(), 0u);
  FileInfo first, second;
  first.start = CDateTime::FromTicks(Ticks(2026, 3, 10, 8));
  first.end = CDateTime::FromTicks(Ticks(2026, 3, 10, 8, 1));
  first.offset = CDateTimeSpan(0, 0, 0, 0, 0, 0, 0);
  second.start = CDateTime::FromTicks(Ticks(2026, 3, 10, 8, 2));
  second.end = CDateTime::FromTicks(Ticks(2026, 3, 10, 8, 3));
  second.offset = CDateTimeSpan(0, 0, 0, 0, 120000, 0, 0);
  second.privacyMasks.AddRect(PrivacyRect{1, 2, 3, 4});
  source.Files() = {first, second};
  EXPECT_TRUE(source.HasPrivacyMasks());

  struct Row {
    const char* name;
    uint64_t from;
    int64_t seconds;
    uint64_t expected;
  } rows[] = {
      {"gap from the first file", 0, 90, 0}, {"gap from the second file", 1, 90, 0}, {"inside the second", 0, 150, 1},
      {"after the last", 0, 500, 1},         {"before the first", 1, -5, 0},         {"end of the first", 1, 60, 0},
  };
  for (const Row& row : rows) {
    // The rows set the current file first, so that 90 s is looked up from both sides of the gap
    // with the same result.
    source.SetCurrentFile(row.from);
    uint64_t index = 99;
    ASSERT_TRUE(source.FindFile(CDateTimeSpan(0, 0, 0, row.seconds, 0, 0, 0), &index)) << row.name;
    EXPECT_EQ(index, row.expected) << row.name;
  }
  source.SetCurrentFile(0);
  EXPECT_EQ(source.MasksAt(CDateTimeSpan(0, 0, 0, 150, 0, 0, 0)).RectCount(), 1u);
  // MasksAt is more than a query: it made the file at 150 s current.
  EXPECT_EQ(source.CurrentFile(), 1u);
  bool ok = false;
  // ok tells whether the search worked, the result whether both times share a file: 10 s and 150 s
  // do not, 10 s and 90 s do because the gap counts as the first file.
  EXPECT_FALSE(source.SameFile(CDateTimeSpan(0, 0, 0, 10, 0, 0, 0), CDateTimeSpan(0, 0, 0, 150, 0, 0, 0), &ok));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(source.SameFile(CDateTimeSpan(0, 0, 0, 10, 0, 0, 0), CDateTimeSpan(0, 0, 0, 90, 0, 0, 0), &ok));
  // A span that is not valid fails the search; the current file stays.
  EXPECT_FALSE(source.SameFile(CDateTimeSpan::FromTicks(0, CDateTime::Invalid), CDateTimeSpan(), &ok));
  EXPECT_FALSE(ok);
  // The one rectangle belongs to the second file, so an invalid time gets the masks of the file
  // that is current.
  EXPECT_EQ(source.MasksAt(CDateTimeSpan::FromTicks(0, CDateTime::Invalid)).RectCount(), 1u);

  source.StreamHeader() = FakeRecorder::buildStreamHeader("H264", 704, 480);
  EXPECT_EQ(source.GetPictureSize().width, 704);
  EXPECT_EQ(source.GetPictureSize().height, 480);
  // A header cut to 8 bytes gives a size of 0 instead of a read past its end, while a complete
  // header of the MXPG format throws.
  source.StreamHeader().resize(8);
  EXPECT_EQ(source.GetPictureSize().width, 0);
  source.StreamHeader() = FakeRecorder::buildStreamHeader("MXPG", 704, 480);
  EXPECT_THROW(source.GetPictureSize(), exceptionFindNothing);

  // Times a hostile recorder put at the far ends of the ticks: a length that
  // does not fit fails the search, one that ends before it begins is a file
  // that ends early; neither wraps.
  struct Hostile {
    const char* name;
    int64_t start, end;
    bool found;
  } hostile[] = {
      {"length beyond the ticks", INT64_MIN, INT64_MAX, false},
      {"end before begin", INT64_MAX, 0, true},
      {"both at the earliest", INT64_MIN, INT64_MIN, true},
  };
  // The copy keeps the offset of 120 s, so 150 s lies past the begin of the altered file and is
  // found there when its length can be worked out. INT64_MAX - INT64_MIN does not fit 64 bits,
  // hence the one row that fails.
  for (const Hostile& row : hostile) {
    FileInfo far = second;
    far.start = CDateTime::FromTicks(row.start);
    far.end = CDateTime::FromTicks(row.end);
    source.Files() = {first, far};
    source.SetCurrentFile(0);
    uint64_t index = 99;
    EXPECT_EQ(source.FindFile(CDateTimeSpan(0, 0, 0, 150, 0, 0, 0), &index), row.found) << row.name;
    if (row.found) {
      EXPECT_EQ(index, 1u) << row.name;
    }
  }
}

TEST(RemoteFile, FramesComeOneSetPerNextFrameWithTheirTimes) {
  const auto units = AccessUnits();
  ASSERT_EQ(units.size(), 20u);
  const auto audio = Mulaw();
  ASSERT_GE(audio.size(), 16000u);
  // The settings are shared by the whole process. The source is created while the small buffer
  // size is set, and the old values are put back straight after.
  TextProtocols::Settings saved = TextProtocols::settings();
  TextProtocols::settings().remoteFileInitialBufferBytes = 64;  // the sets must grow the buffer
  LoggedIn peer;
  ASSERT_TRUE(peer.start());
  FakeRecorder::RoppRecording recording = Recording(units, audio);
  recording.frames[15].newStreamHeader = FakeRecorder::buildStreamHeader("H264", 352, 288);
  peer.fake.setRecording(2, recording);
  auto source = peer.source();
  TextProtocols::settings() = saved;

  uint8_t setHeader[12];
  std::vector<uint32_t> values;
  // Return values used here: 0 for a set, 1 for the end of the recording, 2 for no connection.
  EXPECT_EQ(source->NextFrame(setHeader, &values), 2);  // no connection yet: nothing sent
  EXPECT_TRUE(peer.commands("NEXTFRAME").empty());

  ASSERT_TRUE(source->Client().SetupFileInfo(Date(8), Date(8, 0, 2), 2, 1, &source->StreamHeader(), &source->Files()));
  ASSERT_EQ(source->Files().size(), 2u);
  EXPECT_EQ(source->Files()[0].name, "rec_0800.dat");
  EXPECT_EQ(source->Files()[1].offset.GetTotalMilliseconds(), 1000);
  EXPECT_FALSE(source->HasPrivacyMasks());
  EXPECT_EQ(source->GetCodec(), static_cast<uint32_t>(kFourCCH264));
  EXPECT_EQ(source->GetPictureSize().width, 176);
  EXPECT_EQ(source->Client().GetUrl(), "ropp://127.0.0.1/");
  auto setups = peer.commands("SETUPFILEINFO");
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_EQ(setups[0].value("Start-Date-Time"), "2026/3/10;8:0:0");
  EXPECT_EQ(setups[0].value("End-Date-Time"), "2026/3/10;8:0:2");
  EXPECT_EQ(setups[0].value("Camera-Index"), "2");
  EXPECT_EQ(setups[0].value("Record-Index"), "1");
  EXPECT_EQ(setups[0].value("Privacy-Mask"), "1");
  // No select time range was set, so its header is left out, and the headers end right after
  // Record-Index.
  EXPECT_EQ(setups[0].head.find("Select-Time-Seq"), std::string::npos);
  EXPECT_NE(setups[0].head.find("Record-Index: 1\r\n\r\n"), std::string::npos);

  for (size_t i = 0; i < units.size(); ++i) {
    values.clear();
    ASSERT_EQ(source->NextFrame(setHeader, &values), 0) << i;
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], i * kRemoteFrameMs);
    uint32_t length = 0;
    // The first four bytes of the set header hold the length of the data in the frame buffer; bit
    // 0 of byte 6 is set when a new stream header came with the set.
    memcpy(&length, setHeader, 4);
    EXPECT_EQ(length, recording.frames[i].data.size());
    EXPECT_EQ(setHeader[6] & 1, i == 15 ? 1 : 0);
    std::vector<ROSPSubFrameHeader> headers;
    std::vector<const uint8_t*> parts;
    SplitSubFramesInPlace(kFourCCH264, source->GetFrameBuffer(), static_cast<int>(length), &parts, &headers);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].frameType, i % 10 == 0 ? kKeyVideoType : kVideoType);
    ASSERT_EQ(headers[0].length, units[i].size());
    EXPECT_EQ(memcmp(parts[0], units[i].data(), units[i].size()), 0) << "picture " << i;
    EXPECT_EQ(headers[1].frameType, kMulawType);
    EXPECT_EQ(memcmp(parts[1], audio.data() + i * 800, 800), 0);
  }
  EXPECT_GE(source->Capacity(), 64u);
  // A power of two has a single bit set, so ANDing it with itself minus one gives 0; doubling from
  // 64 keeps to such sizes.
  EXPECT_EQ(source->Capacity() & (source->Capacity() - 1), 0u);  // grown by doubling
  EXPECT_EQ(source->GetPictureSize().width, 352);                // the new header replaced the old
  values.clear();
  EXPECT_EQ(source->NextFrame(setHeader, &values), 1);
  EXPECT_TRUE(values.empty());

  // 1550 ms falls in set 15, but decoding can start only at a key picture, so the recorder goes
  // back to set 10. Seek writes the time it really reached into position.
  int64_t position = 1550;
  ASSERT_TRUE(source->Seek(&position));
  EXPECT_EQ(position, 1000);  // the recorder's key set at or before
  values.clear();
  ASSERT_EQ(source->NextFrame(setHeader, &values), 0);
  EXPECT_EQ(values[0], 1000u);
  // 2^32 + 300 keeps 300 in its low half, which lies in set 3; the key set before it is set 0, at
  // 0 ms.
  position = (int64_t(1) << 32) + 300;  // only the low 32 bits travel
  ASSERT_TRUE(source->Seek(&position));
  EXPECT_EQ(peer.commands("SEEK").back().value("Seek-Time"), "300");
  EXPECT_EQ(position, 0);

  EXPECT_TRUE(source->DropFrame(2));
  EXPECT_TRUE(source->DropAudio(1));
  EXPECT_EQ(peer.fake.dropModes(), std::vector<int>{2});
  EXPECT_EQ(peer.fake.dropAudios(), std::vector<int>{1});
  EXPECT_EQ(peer.session->UserLogout(), kRpOk);
  EXPECT_EQ(peer.commands("USERLOGOUT").size(), 1u);
}

TEST(RemoteFile, SetupRequestCarriesTheSelectTimeRangeAndPrivacyMasks) {
  LoggedIn peer;
  ASSERT_TRUE(peer.start());
  FakeRecorder::RoppRecording recording = Recording(AccessUnits(), Mulaw());
  recording.privacyFlag = 1;
  const std::string mask =
      "PrivacyMask_DeviceCount: 1\r\nPrivacyMask0000_DeviceID: 1\r\nPrivacyMask0000_ViewSizeX: 352\r\n"
      "PrivacyMask0000_ViewSizeY: 288\r\nPrivacyMask0000_RectSizeInRgn: 1\r\n"
      "PrivacyMask0000_RgnRect0000_Left: 10\r\nPrivacyMask0000_RgnRect0000_Top: 10\r\n"
      "PrivacyMask0000_RgnRect0000_Right: 50\r\nPrivacyMask0000_RgnRect0000_Bottom: 50\r\n";
  // One mask text for each file: the second announces no device, which gives that file an empty
  // mask and not a failure.
  recording.privacyTexts = {mask, "PrivacyMask_DeviceCount: 0\r\n"};
  peer.fake.setRecording(0, recording);
  auto source = peer.source();
  source->Client().SetSelectTimeSeq(0, 5, 9, 1);
  ASSERT_TRUE(source->Client().SetupFileInfo(Date(8), Date(9), 0, 0, &source->StreamHeader(), &source->Files()));
  EXPECT_EQ(peer.commands("SETUPFILEINFO")[0].value("Select-Time-Seq"), "5-9");
  ASSERT_EQ(source->Files().size(), 2u);
  EXPECT_EQ(source->Files()[0].privacyMasks.RectCount(), 1u);
  EXPECT_EQ(source->Files()[1].privacyMasks.RectCount(), 0u);

  // The flag without the header's consent reads no mask texts.
  recording.privacyHeader = false;
  peer.fake.setRecording(0, recording);
  auto plain = peer.source();
  ASSERT_TRUE(plain->Client().SetupFileInfo(Date(8), Date(9), 0, 0, &plain->StreamHeader(), &plain->Files()));
  EXPECT_FALSE(plain->HasPrivacyMasks());
  uint8_t setHeader[12];
  std::vector<uint32_t> values;
  // A set still arrives, so the client did not wait for mask texts or take frame data for them.
  EXPECT_EQ(plain->NextFrame(setHeader, &values), 0);
}

TEST(RemoteFile, RefusedAndBrokenSetupsAndALostConnection) {
  const auto units = AccessUnits();
  // Each change spoils one part of a good recording. A plain 404 leaves the session usable, but a
  // reply whose content cannot be accepted clears the session number; a mask text naming two
  // devices counts as such a reply.
  struct Row {
    const char* name;
    std::function<void(FakeRecorder::RoppRecording&)> change;
    bool sessionKept;
  } rows[] = {
      {"status 404", [](FakeRecorder::RoppRecording& r) { r.setupStatus = 404; }, true},
      {"short file block", [](FakeRecorder::RoppRecording& r) { r.fileInfos[1].resize(20); }, false},
      {"two mask entries",
       [](FakeRecorder::RoppRecording& r) {
         r.privacyFlag = 1;
         r.privacyTexts = {
             "PrivacyMask_DeviceCount: 2\r\nPrivacyMask0000_DeviceID: 1\r\n"
             "PrivacyMask0000_ViewSizeX: 1\r\nPrivacyMask0000_ViewSizeY: 1\r\n"
             "PrivacyMask0000_RectSizeInRgn: 0\r\nPrivacyMask0001_DeviceID: 2\r\n"
             "PrivacyMask0001_ViewSizeX: 1\r\nPrivacyMask0001_ViewSizeY: 1\r\n"
             "PrivacyMask0001_RectSizeInRgn: 0\r\n",
             ""};
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoggedIn peer;
    ASSERT_TRUE(peer.start());
    FakeRecorder::RoppRecording recording = Recording(units, {});
    row.change(recording);
    peer.fake.setRecording(0, recording);
    auto source = peer.source();
    // A failed setup must leave no half-filled state: no files, even when the first block was
    // good, and no open remote file.
    EXPECT_FALSE(source->Client().SetupFileInfo(Date(8), Date(9), 0, 0, &source->StreamHeader(), &source->Files()));
    EXPECT_TRUE(source->Files().empty());
    EXPECT_FALSE(source->Client().IsRemoteFileOpen());
    EXPECT_EQ(source->Client().Info().GetSessionNo() != 0, row.sessionKept);
  }

  LoggedIn peer;
  ASSERT_TRUE(peer.start());
  FakeRecorder::RoppRecording recording = Recording(units, {});
  // The recorder drops the line after three sets, so the fourth call returns 2 and clears the
  // session number of the source's client.
  recording.failAfterFrames = 3;
  peer.fake.setRecording(0, recording);
  auto source = peer.source();
  ASSERT_TRUE(source->Client().SetupFileInfo(Date(8), Date(9), 0, 0, &source->StreamHeader(), &source->Files()));
  uint8_t setHeader[12];
  std::vector<uint32_t> values;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(source->NextFrame(setHeader, &values), 0);
  EXPECT_EQ(source->NextFrame(setHeader, &values), 2);
  EXPECT_EQ(source->Client().Info().GetSessionNo(), 0u);
}
