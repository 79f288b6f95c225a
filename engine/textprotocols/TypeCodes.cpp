#include "engine/textprotocols/TypeCodes.h"

namespace {

const uint16_t kVideoTypes[] = {0,     1,     2,     4,      0x10,   0x20,   0x40,   0x80,
                                0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4001, 0x4002};
const uint16_t kKeyFrameBit = 0x4000;
const uint16_t kKeyFrameType = 1;

struct AudioCodecRow {
    uint16_t type;
    int codecId;
};

const AudioCodecRow kAudioCodecs[] = {
    {0x0008, 81}, {0x0009, 82}, {0x1001, 13}, {0x1002, 18}, {0x1003, 20}, {0x1004, 58}, {0x1005, 29},
    {0x1006, 16}, {0x1007, 17}, {0x1008, 19}, {0x1009, 24}, {0x100A, 27}, {0x100B, 26}, {0x100C, 80},
    {0x100D, 36}, {0x1010, 22}, {0x1011, 23}, {0x1012, 25}, {0x1013, 28}, {0x3000, 30}, {0x3001, 49},
    {0x3002, 31}, {0x3003, 32}, {0x3004, 33}, {0x3005, 35}, {0x3100, 34}, {0x3101, 46}, {0x4000, 5},
    {0x4003, 6},  {0x4004, 11}, {0x4005, 12}, {0x4006, 84}, {0x4007, 8},  {0x4008, 7},  {0x4009, 10},
    {0xA010, 38}, {0xA011, 39}, {0xA012, 41}, {0xA013, 42}, {0xA014, 43}, {0xA015, 44}, {0xA016, 40},
    {0xA017, 37}, {0xA018, 47}, {0xA019, 48}, {0xA01A, 45},
};

struct AudioCodecRange {
    uint16_t firstType;
    uint16_t lastType;
    int firstCodecId;
};

const AudioCodecRange kAudioCodecRanges[] = {
    {0x2007, 0x201B, 59},
    {0x5000, 0x5007, 50},
};

}  // namespace

bool IsAudioType(uint16_t type)
{
    for (uint16_t video : kVideoTypes)
        if (video == type)
            return false;
    return true;
}

bool IsVideoKeyType(uint16_t type)
{
    return !IsAudioType(type) && static_cast<uint16_t>(type & ~kKeyFrameBit) == kKeyFrameType;
}

int AudioCodecIdForType(uint16_t type)
{
    for (const AudioCodecRow& row : kAudioCodecs)
        if (row.type == type)
            return row.codecId;
    for (const AudioCodecRange& range : kAudioCodecRanges)
        if (type >= range.firstType && type <= range.lastType)
            return range.firstCodecId + (type - range.firstType);
    return 0;
}
