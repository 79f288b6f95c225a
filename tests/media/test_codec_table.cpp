// The codec table: every name a codec goes by leads back to its own row, and
// the rows agree with what the filters and the MIME families say.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/media/BaseFilter.h"
#include "engine/media/CodecTable.h"
#include "engine/media/MimeCodecTable.h"

namespace codec_table_test {

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Parameter names are compared as text, not by address. A slot where both names are null counts as
// equal whatever its values hold, and a slot with just one null name gives false before strcmp can
// be handed the null pointer.
bool sameDecoding(const rodex::AudioDecoding& a, const rodex::AudioDecoding& b) {
  if (a.decoderKind != b.decoderKind || a.sampleRate != b.sampleRate || a.channels != b.channels || a.bits != b.bits)
    return false;
  for (int i = 0; i < 3; ++i) {
    const bool bothNull = !a.params[i].name && !b.params[i].name;
    if (!bothNull && (!a.params[i].name || !b.params[i].name || std::strcmp(a.params[i].name, b.params[i].name) != 0 ||
                      a.params[i].value != b.params[i].value))
      return false;
  }
  return true;
}

TEST(CodecTable, EveryNameLeadsBackToItsOwnRow) {
  size_t count = 0;
  const rodex::CodecDescriptor* rows = rodex::codecRows(&count);
  ASSERT_GT(count, 0u);
  for (size_t i = 0; i < count; ++i) {
    const rodex::CodecDescriptor& row = rows[i];
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " id " << row.id);
    const uint64_t code = rodex::makeMediaCode(row.kind, row.id);
    // Comparing addresses rather than contents shows that the lookup returned this very row. If
    // two rows shared a kind and id, one lookup could return only one of them and the other would
    // fail here; the same holds for the MIME, frame type and fourCC checks below.
    EXPECT_EQ(rodex::findCodec(code), &row);
    if (row.mimeType) {
      EXPECT_EQ(rodex::findCodecByMime(row.mimeType), &row);
      EXPECT_EQ(rodex::GetCodecByMime(row.mimeType), code);
    }
    if (row.frameType) {
      EXPECT_EQ(rodex::findCodecByFrameType(row.frameType), &row);
    }
    for (uint32_t fourCC : row.fourCCs) {
      // Zero marks an unused slot. Looking up zero finds nothing, so without this test a row with
      // an empty slot would fail.
      if (fourCC) {
        EXPECT_EQ(rodex::findCodecByFourCC(fourCC), &row);
      }
    }
  }
}

TEST(CodecTable, RowsAgreeWithTheirMimeFamilyAndFilters) {
  size_t count = 0;
  const rodex::CodecDescriptor* rows = rodex::codecRows(&count);
  for (size_t i = 0; i < count; ++i) {
    const rodex::CodecDescriptor& row = rows[i];
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " id " << row.id);
    switch (row.kind) {
      case rodex::MEDIA_KIND_AUDIO:
        if (row.mimeType) {
          EXPECT_TRUE(startsWith(row.mimeType, "audio/")) << row.mimeType;
        }
        EXPECT_EQ(row.decoder, rodex::FILTER_AUDIO_DECODER);
        EXPECT_EQ(row.displayName, nullptr);
        break;
      case rodex::MEDIA_KIND_VIDEO: {
        // A fatal check, because startsWith hands the pointer to strncmp, which must not get null.
        ASSERT_NE(row.mimeType, nullptr);
        EXPECT_TRUE(startsWith(row.mimeType, "video/") || startsWith(row.mimeType, "image/")) << row.mimeType;
        ASSERT_NE(row.displayName, nullptr);
        EXPECT_STREQ(rodex::codecDisplayName(row.mimeType), row.displayName);
        EXPECT_NE(row.fourCCs[0], 0u);
        EXPECT_EQ(rodex::decoderFilterTypeFor(rodex::makeMediaCode(row.kind, row.id)), int32_t(row.decoder));
        // The null callback, user pointer and allocator are enough here, since the filter is made
        // and deleted without a frame ever reaching it.
        std::unique_ptr<rodex::BaseFilter> decoder(rodex::CreateFilter(row.decoder, nullptr, nullptr, nullptr));
        EXPECT_NE(decoder, nullptr);
        break;
      }
      case rodex::MEDIA_KIND_DATA:
        EXPECT_EQ(row.decoder, rodex::FILTER_BYPASS);
        break;
      default:
        ADD_FAILURE() << "a row without a media kind";
    }
  }
}

// A format code is configured one way only, whichever codec id reaches it.
TEST(CodecTable, RowsSharingAnAudioFormatDecodeAlike) {
  size_t count = 0;
  const rodex::CodecDescriptor* rows = rodex::codecRows(&count);
  for (size_t i = 0; i < count; ++i) {
    const rodex::CodecDescriptor& row = rows[i];
    if (row.kind != rodex::MEDIA_KIND_AUDIO || row.audio.sampleRate == 0) continue;
    // The lookup gives one row for a format code, so rows sharing that code are all held against
    // the same one. Matching it makes them match one another, and no pairwise loop is needed.
    const rodex::CodecDescriptor* first = rodex::findCodecByFormat(row.formatCode);
    ASSERT_NE(first, nullptr) << row.id;
    EXPECT_TRUE(sameDecoding(first->audio, row.audio)) << "ids " << first->id << " and " << row.id;
  }
}

TEST(CodecTable, UnknownNamesFindNothing) {
  EXPECT_EQ(rodex::findCodecByMime(nullptr), nullptr);
  EXPECT_EQ(rodex::findCodecByMime("video/x-h265"), nullptr);
  EXPECT_EQ(rodex::findCodecByFrameType(0), nullptr);
  EXPECT_EQ(rodex::findCodecByFormat(0), nullptr);
  EXPECT_EQ(rodex::findCodecByFourCC(0), nullptr);
  EXPECT_EQ(rodex::findCodec(rodex::makeMediaCode(rodex::MEDIA_KIND_AUDIO, 85)), nullptr);
  // A-law does have a codec code, but audio rows carry no display name, so it gets the same answer
  // as a type the table does not know.
  for (const char* mime : {"audio/x-g711-alaw", "application/octet-stream", "video/x-h265", ""})
    EXPECT_STREQ(rodex::codecDisplayName(mime), "Unknown") << mime;
  EXPECT_STREQ(rodex::codecDisplayName(nullptr), "Unknown");
}

}  // namespace codec_table_test
