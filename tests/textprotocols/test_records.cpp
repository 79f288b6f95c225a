/*
 * Checks the records of the text protocols from literal text and setter calls, with no connection
 * made. The server record is converted between its wide and narrow forms, camera and stream
 * profile records are read from header lines whose keys end in an index, and privacy masks are
 * parsed from numbered blocks. The mask tests build their input from MaskText and kDevice0, so the
 * announced device count can disagree with the blocks that follow.
 */
#include <gtest/gtest.h>

#include <cwctype>
#include <stdexcept>

#include "engine/textprotocols/rosp/DeviceRecords.h"
#include "engine/textprotocols/rosp/PrivacyMask.h"
#include "engine/textprotocols/rosp/StreamProfile.h"
#include "engine/textprotocols/transport/RoServerInfo.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

TEST(TextServerInfo, DefaultsAndGuid) {
  RoServerInfoW a, b;
  EXPECT_EQ(a.GetModelType(), L"KelvandorNormal");
  EXPECT_EQ(a.GetServerKind(), -1);
  EXPECT_EQ(a.GetFlag1(), -1);
  EXPECT_EQ(a.GetFlag4(), -1);
  EXPECT_EQ(a.GetSessionNo(), 0u);
  const std::wstring guid = a.GetClientGUID();
  ASSERT_EQ(guid.size(), 36u);
  // The text has the usual 8-4-4-4-12 grouping, which puts the hyphens at 8, 13, 18 and 23;
  // upper-case hex digits are refused.
  for (size_t i = 0; i < guid.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(guid[i], L'-');
    else
      EXPECT_TRUE(iswxdigit(guid[i]) && !iswupper(guid[i])) << i;
  }
  EXPECT_NE(guid, b.GetClientGUID());
}

TEST(TextServerInfo, RoundTripCountersAndFlags) {
  RoServerInfoW w;
  w.SetHost(L"r\u00e9corder");
  w.SetUserName(L"\u7ba1\u7406");
  w.SetPort(5160);
  RoServerInfo narrow(w);
  // The literal is split because a hex escape takes in every hex digit after it: the c of corder
  // would become part of \xa9.
  EXPECT_EQ(narrow.GetHost(),
            "r\xc3\xa9"
            "corder");
  narrow.SetServerType("Tavrin");
  narrow.SetSessionNo(99);
  RoServerInfoW back(narrow);
  EXPECT_EQ(back.GetHost(), w.GetHost());
  EXPECT_EQ(back.GetServerType(), L"Tavrin");
  EXPECT_EQ(back.GetSessionNo(), 99u);
  EXPECT_EQ(back.GetClientGUID(), w.GetClientGUID());

  // The counter starts at 0, so 65535 calls use up 0 to 65534; the next one gives 65535 and the
  // one after wraps to 0.
  for (int i = 0; i < 65535; ++i) narrow.NextCSeq();
  EXPECT_EQ(narrow.NextCSeq(), 65535);
  EXPECT_EQ(narrow.NextCSeq(), 0);

  // Channels run from 0 to 95; a number outside is ignored by the setter and reads back as false.
  narrow.SetChannelFlag(96, true);
  narrow.SetChannelFlag(-1, true);
  narrow.SetChannelFlag(95, true);
  EXPECT_FALSE(narrow.GetChannelFlag(96));
  EXPECT_FALSE(narrow.GetChannelFlag(-1));
  EXPECT_TRUE(narrow.GetChannelFlag(95));
}

TEST(TextDeviceRecords, CameraFromLoginReply) {
  const std::string reply =
      "ROSP/2.0 200 OK\r\nChannel-Numbers_0: 65539\r\nCamera-ID_0: 7\r\nCamera-Type_0: 2\r\n"
      "Camera-Names_0: Caf\xc3\xa9\r\nCamera-Models_0: X1\r\nCamera-Talk_0: 5\r\nCamera-PTZs_0: 0\r\n"
      "Camera-ImmerLensDescription_0: lens A\r\n\r\n";
  CCamInfo camera;
  camera.ReadFromLoginReply(reply, 0);
  EXPECT_EQ(camera.channelNumber, 3);  // low 16 bits
  EXPECT_EQ(camera.ID, 7ull << 32);
  EXPECT_EQ(camera.cameraType, 2);
  EXPECT_EQ(camera.name, L"Caf\u00e9");
  EXPECT_EQ(camera.description, L"X1");
  // The 5 in the text is reduced to a flag of 1.
  EXPECT_EQ(camera.talk, 1);
  EXPECT_EQ(camera.ptz, 0);
  EXPECT_EQ(camera.lensDescription, "lens A");
  EXPECT_EQ(camera.cameraPosition, "");
}

TEST(TextStreamProfiles, ReadsAllKeysAndDefaults) {
  const std::string text =
      "Profile-Count_0: 2\r\nDevice-ID_0: 12\r\nProfile-Name_0_0: High;x\r\nVideo-Format_0_0: H264\r\n"
      "Frame-Rate_0_0: 30\r\nResolution_0_0: 1920x1080\r\nQuality_0_0: Best\r\nBit-Rate_0_0: 4096\r\n"
      "Profile-Name-Alias_0_0: Main\r\nRaw-Source_0_0: s0\r\nHeight_0_0: 1080\r\nWidth_0_0: 1920\r\n"
      "Source-Stream_0_0: 1\r\nProfile-Name_0_1: Low\r\n";
  StreamProfileList list(text, 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].deviceID, 12u);
  // The value ends at the semicolon, so ;x is dropped.
  EXPECT_EQ(list[0].profileName, "High");
  EXPECT_EQ(list[0].bitRate, 4096);
  EXPECT_EQ(list[0].alias, "Main");
  EXPECT_EQ(list[0].width, "1920");
  EXPECT_EQ(list[0].sourceStream, "1");
  EXPECT_EQ(list[1].profileName, "Low");
  EXPECT_EQ(list[1].bitRate, 0);
  // The text has no keys for device index 1, and a missing count means an empty list, not an
  // error.
  EXPECT_TRUE(StreamProfileList(text, 1).empty());

  // A count past the limit creates no entries; overLimit tells this case from a list that is empty
  // for lack of profiles.
  StreamProfileList huge("Profile-Count_0: 2000000000\r\n", 0);
  EXPECT_TRUE(huge.empty());
  EXPECT_TRUE(huge.overLimit);
}

namespace {

std::string MaskText(const std::string& blocks, int count) {
  return "PrivacyMask_DeviceCount: " + std::to_string(count) + "\r\n" + blocks;
}

const char kDevice0[] =
    "PrivacyMask0000_DeviceID: 3\r\nPrivacyMask0000_ViewSizeX: 640\r\nPrivacyMask0000_ViewSizeY: 480\r\n"
    "PrivacyMask0000_RectSizeInRgn: 2\r\n"
    "PrivacyMask0000_RgnRect0000_Left: 3\r\nPrivacyMask0000_RgnRect0000_Top: 10\r\n"
    "PrivacyMask0000_RgnRect0000_Right: 8\r\nPrivacyMask0000_RgnRect0000_Bottom: 20\r\n"
    "PrivacyMask0000_RgnRect0001_Left: 100\r\nPrivacyMask0000_RgnRect0001_Top: 50\r\n"
    "PrivacyMask0000_RgnRect0001_Right: 40\r\nPrivacyMask0000_RgnRect0001_Bottom: 5\r\n";

}  // namespace

TEST(TextPrivacyMasks, ParsesAndScales) {
  PrivacyMaskMap map;
  ASSERT_TRUE(ParsePrivacyMaskText(MaskText(kDevice0, 1), &map));
  ASSERT_EQ(map.count(3), 1u);
  PrivacyMask& mask = map[3];
  ASSERT_EQ(mask.RectCount(), 2u);
  EXPECT_EQ(mask.RectAt(0).left, 3);
  EXPECT_EQ(mask.RectAt(0).width, 5);
  EXPECT_EQ(mask.RectAt(0).height, 10);
  EXPECT_EQ(mask.RectAt(1).width, 60);  // right before left still gives a positive width
  EXPECT_EQ(mask.RectAt(1).height, 45);

  // The height comes first in the braces: this is 320 by 240, half of the 640 by 480 view.
  // Positions and sizes are scaled separately, 3 to 1 and 5 to 2.
  PrivacySize half{240, 320};
  mask.SetOutputSize(half);
  EXPECT_EQ(mask.RectAt(0).left, 1);   // 1.5 truncated
  EXPECT_EQ(mask.RectAt(0).width, 2);  // 2.5 truncated
  EXPECT_EQ(mask.RectAt(0).top, 5);

  PrivacyMask zeroView(PrivacySize{0, 0});
  PrivacyRect r{1, 2, 3, 4};
  zeroView.AddRect(r);
  zeroView.SetOutputSize(PrivacySize{100, 100});
  EXPECT_EQ(zeroView.RectAt(0).left, 1);  // no scaling from a zero view
}

TEST(TextPrivacyMasks, FailuresLeaveNothing) {
  struct Row {
    const char* name;
    std::string text;
    bool ok;
    size_t devices;
  } rows[] = {
      {"zero devices", MaskText("", 0), true, 0},
      {"missing count", "nothing here", false, 0},
      {"missing block", MaskText(kDevice0, 2), false, 0},
      {"non-numeric", MaskText("PrivacyMask0000_DeviceID: x\r\n", 1), false, 0},
      {"huge count", MaskText(kDevice0, 1 << 30), false, 0},
      {"huge rect count",
       MaskText("PrivacyMask0000_DeviceID: 1\r\nPrivacyMask0000_ViewSizeX: 1\r\nPrivacyMask0000_ViewSizeY: 1\r\n"
                "PrivacyMask0000_RectSizeInRgn: 4000000000\r\n",
                1),
       false, 0},
      {"no rectangles",
       MaskText("PrivacyMask0000_DeviceID: 1\r\nPrivacyMask0000_ViewSizeX: 1\r\nPrivacyMask0000_ViewSizeY: 1\r\n"
                "PrivacyMask0000_RectSizeInRgn: 0\r\n",
                1),
       true, 1},
  };
  for (const Row& row : rows) {
    PrivacyMaskMap map;
    // An entry from before the call must be gone whatever the result, so a failed parse leaves an
    // empty map and a good one holds just the devices of its text.
    map[99] = PrivacyMask(PrivacySize{1, 1});
    EXPECT_EQ(ParsePrivacyMaskText(row.text, &map), row.ok) << row.name;
    EXPECT_EQ(map.size(), row.devices) << row.name;
  }
  // The constructor has no return value to report with, so a device announced without its block
  // throws.
  EXPECT_THROW(PrivacyMaskMap("PrivacyMask_DeviceCount: 1\r\n"), std::exception);
}

TEST(TextPrivacyMasks, LaterBlockOfSameDeviceReplaces) {
  const std::string second =
      "PrivacyMask0001_DeviceID: 3\r\nPrivacyMask0001_ViewSizeX: 320\r\nPrivacyMask0001_ViewSizeY: 240\r\n"
      "PrivacyMask0001_RectSizeInRgn: 0\r\n";
  PrivacyMaskMap map(MaskText(std::string(kDevice0) + second, 2));
  ASSERT_EQ(map.size(), 1u);
  // The second block wins whole: its 0 rectangles and width 320 replace the 2 rectangles and width
  // 640, with nothing merged.
  EXPECT_EQ(map[3].RectCount(), 0u);
  EXPECT_EQ(map[3].ViewSize().width, 320);
}
