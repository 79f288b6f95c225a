#include "engine/media/audio/g7221/G7221Core.h"

#include <cmath>
#include <cstring>

namespace g7221 {
namespace {

const int kCategories = 8;
const int kNoBitsCategory = 7;
const int kMaxIndex = 50;
const int kFirstIndexBits = 6;
const int kMaxDiffUp = 11;
const int kMaxDiffDown = 12;
const int kMaxGolombZeros = 24;
// Largest quantized magnitude per category.
const int kMaxBin[kCategories] = {13, 9, 6, 4, 3, 2, 1, 0};
// Bits a region is expected to take per category; only seeds the search, the
// encoder then picks the categorization whose real bit count fits.
const int kExpectedBits[kCategories] = {100, 85, 72, 58, 46, 36, 26, 0};

// Lookup tables built once and shared read-only by all coders.
struct Tables {
    // Sine window per frame length, Q15.
    int32_t window320[640];
    int32_t window640[1280];
    // cos(2*pi*m / (8N)) for m in [0, 8N), Q15.
    int32_t cos320[8 * 320];
    int32_t cos640[8 * 640];
    // 2^(k/2) in Q16 for k in [-32, 96).
    int64_t pow2Half[128];

    Tables()
    {
        const double pi = std::acos(-1.0);
        for (int n = 0; n < 640; ++n) {
            window320[n] = static_cast<int32_t>(std::lround(32767.0 * std::sin(pi * (n + 0.5) / 640.0)));
        }
        for (int n = 0; n < 1280; ++n) {
            window640[n] = static_cast<int32_t>(std::lround(32767.0 * std::sin(pi * (n + 0.5) / 1280.0)));
        }
        for (int m = 0; m < 8 * 320; ++m) {
            cos320[m] = static_cast<int32_t>(std::lround(32767.0 * std::cos(2.0 * pi * m / (8.0 * 320))));
        }
        for (int m = 0; m < 8 * 640; ++m) {
            cos640[m] = static_cast<int32_t>(std::lround(32767.0 * std::cos(2.0 * pi * m / (8.0 * 640))));
        }
        for (int k = 0; k < 128; ++k) {
            pow2Half[k] = static_cast<int64_t>(std::llround(65536.0 * std::pow(2.0, (k - 32) / 2.0)));
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

int64_t pow2Half(int k)
{
    if (k < -32) {
        k = -32;
    } else if (k > 95) {
        k = 95;
    }
    return tables().pow2Half[k + 32];
}

int floorDiv2(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

int categoryFor(int offset, int index)
{
    int c = floorDiv2(offset - index);
    return c < 0 ? 0 : (c > kNoBitsCategory ? kNoBitsCategory : c);
}

// Quantizer step of a region: its rms scaled by 2^((category - 3) / 2), Q16.
int64_t stepFor(int index, int category) { return pow2Half(index + category - 3); }

// The categorization offset the bit budget suggests; encoder and decoder derive
// the same value from the envelope.
int baseOffset(const int* index, int regions, int availableBits)
{
    int lo = -64;
    int hi = 2 * kMaxIndex + 2 * kCategories;
    while (lo < hi) {
        const int mid = floorDiv2(lo + hi);
        int bits = 0;
        for (int r = 0; r < regions; ++r) {
            bits += kExpectedBits[categoryFor(mid, index[r])];
        }
        if (bits <= availableBits) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// Categories of categorization `control`: the last one leaves every region to
// noise filling, so a frame always fits.
void categorize(const int* index, int regions, int availableBits, int control, int possibilities, int* category)
{
    if (control == possibilities - 1) {
        for (int r = 0; r < regions; ++r) {
            category[r] = kNoBitsCategory;
        }
        return;
    }
    const int offset = baseOffset(index, regions, availableBits) - (possibilities / 2 - 1) + control;
    for (int r = 0; r < regions; ++r) {
        category[r] = categoryFor(offset, index[r]);
    }
}

int controlBits(const FrameValues& fv) { return fv.regions == 14 ? 4 : 5; }
int possibilities(const FrameValues& fv) { return 1 << controlBits(fv); }

int golombBits(unsigned v)
{
    unsigned x = v + 1;
    int n = 0;
    while (x > 1) {
        x >>= 1;
        ++n;
    }
    return 2 * n + 1;
}

unsigned mapSigned(int d) { return d > 0 ? static_cast<unsigned>(2 * d - 1) : static_cast<unsigned>(-2 * d); }
int unmapSigned(unsigned v) { return (v & 1) ? static_cast<int>((v + 1) / 2) : -static_cast<int>(v / 2); }

class BitWriter {
public:
    BitWriter(uint16_t* words, int totalBits) : words_(words), total_(totalBits) {}

    void put(unsigned value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            putBit((value >> i) & 1u);
        }
    }
    void putGolomb(unsigned v)
    {
        const int len = golombBits(v);
        const int zeros = len / 2;
        put(0, zeros);
        put(v + 1, zeros + 1);
    }
    // Unused bits are ones; the decoder's frame test relies on it.
    void padWithOnes()
    {
        while (pos_ < total_) {
            putBit(1);
        }
    }
    int position() const { return pos_; }

private:
    void putBit(unsigned bit)
    {
        if (pos_ >= total_) {
            return;
        }
        uint16_t& w = words_[pos_ / 16];
        const int shift = 15 - pos_ % 16;
        w = static_cast<uint16_t>((w & ~(1u << shift)) | (bit << shift));
        ++pos_;
    }

    uint16_t* words_;
    int total_;
    int pos_ = 0;
};

class BitReader {
public:
    BitReader(const uint16_t* words, int totalBits) : words_(words), bitsLeft_(totalBits) {}

    unsigned get(int bits)
    {
        unsigned v = 0;
        for (int i = 0; i < bits; ++i) {
            v = (v << 1) | getBit();
        }
        return v;
    }
    bool getGolomb(unsigned* v)
    {
        int zeros = 0;
        while (getBit() == 0) {
            if (overrun_ || ++zeros > kMaxGolombZeros) {
                return false;
            }
        }
        unsigned x = 1;
        for (int i = 0; i < zeros; ++i) {
            x = (x << 1) | getBit();
        }
        *v = x - 1;
        return !overrun_;
    }
    bool overrun() const { return overrun_; }
    int bitsLeft() const { return bitsLeft_; }

    unsigned getBit()
    {
        if (bitsLeft_ <= 0) {
            overrun_ = true;
            return 0;
        }
        if (bitsInWord_ == 0) {
            current_ = *words_++;
            bitsInWord_ = 16;
        }
        --bitsInWord_;
        --bitsLeft_;
        return (current_ >> bitsInWord_) & 1u;
    }

private:
    const uint16_t* words_;
    uint16_t current_ = 0;
    int bitsInWord_ = 0;
    int bitsLeft_;
    bool overrun_ = false;
};

const int32_t* windowFor(int n) { return n == 320 ? tables().window320 : tables().window640; }
const int32_t* cosFor(int n) { return n == 320 ? tables().cos320 : tables().cos640; }

// Forward transform of 2N samples into N coefficients.
void forwardTransform(const int16_t* history, const int16_t* current, int n, int32_t* coefs)
{
    const int32_t* w = windowFor(n);
    const int32_t* c = cosFor(n);
    const int period = 8 * n;
    int32_t windowed[2 * kMaxSamples];
    for (int i = 0; i < n; ++i) {
        windowed[i] = (history[i] * w[i]) >> 3;           // Q12 of the sample
        windowed[n + i] = (current[i] * w[n + i]) >> 3;
    }
    for (int k = 0; k < n; ++k) {
        int64_t acc = 0;
        const int kk = 2 * k + 1;
        int m = ((1 + n) * kk) % period;
        const int stepM = (2 * kk) % period;
        for (int i = 0; i < 2 * n; ++i) {
            acc += static_cast<int64_t>(windowed[i]) * c[m];
            m += stepM;
            if (m >= period) {
                m -= period;
            }
        }
        coefs[k] = static_cast<int32_t>(acc >> 27);  // Q12 * Q15 -> sample units
    }
}

// Inverse transform of N coefficients into 2N windowed samples, Q0.
void inverseTransform(const int32_t* coefs, int n, int32_t* out)
{
    const int32_t* w = windowFor(n);
    const int32_t* c = cosFor(n);
    const int period = 8 * n;
    for (int i = 0; i < 2 * n; ++i) {
        int64_t acc = 0;
        const int ii = 2 * i + 1 + n;
        int m = ii % period;
        const int stepM = (2 * ii) % period;
        for (int k = 0; k < n; ++k) {
            if (coefs[k] != 0) {
                acc += static_cast<int64_t>(coefs[k]) * c[m];
            }
            m += stepM;
            if (m >= period) {
                m -= period;
            }
        }
        // 2/N scaling, Q15 cosine and Q15 window.
        const int64_t s = (acc >> 15) * w[i];
        out[i] = static_cast<int32_t>((s * 2 / n) >> 15);
    }
}

int rmsIndex(const int32_t* coefs)
{
    int64_t power = 0;
    for (int i = 0; i < kRegionSize; ++i) {
        power += static_cast<int64_t>(coefs[i]) * coefs[i];
    }
    power /= kRegionSize;
    if (power <= 0) {
        return 0;
    }
    int e = 63 - __builtin_clzll(static_cast<unsigned long long>(power));
    // Round log2 to the nearer integer: compare with 2^(e + 1/2).
    const int64_t half = static_cast<int64_t>((static_cast<__int128>(1) << e) * 46341 >> 15);
    if (power >= half) {
        ++e;
    }
    return e > kMaxIndex ? kMaxIndex : e;
}

int quantize(int32_t coef, int64_t step, int maxBin)
{
    const int64_t mag = coef < 0 ? -static_cast<int64_t>(coef) : coef;
    int64_t q = ((mag << 16) + step / 2) / step;
    if (q > maxBin) {
        q = maxBin;
    }
    return coef < 0 ? -static_cast<int>(q) : static_cast<int>(q);
}

int regionBits(const int* q, int category)
{
    if (category == kNoBitsCategory) {
        return 0;
    }
    int bits = 0;
    for (int i = 0; i < kRegionSize; ++i) {
        const unsigned mag = static_cast<unsigned>(q[i] < 0 ? -q[i] : q[i]);
        bits += golombBits(mag) + (mag != 0 ? 1 : 0);
    }
    return bits;
}

}  // namespace

bool deriveFrameValues(int bitRate, int bandwidth, FrameValues* out)
{
    if ((bitRate != 16000 && bitRate != 24000 && bitRate != 32000) || (bandwidth != 7000 && bandwidth != 14000)) {
        return false;
    }
    out->bitRate = bitRate;
    out->bandwidth = bandwidth;
    out->bitsPerFrame = bitRate / 50;
    out->wordsPerFrame = bitRate / 800;
    out->regions = bandwidth == 7000 ? 14 : 28;
    out->samplesPerFrame = bandwidth == 7000 ? 320 : 640;
    return true;
}

// --- encoder --------------------------------------------------------------------

bool Encoder::open(int bitRate, int bandwidth)
{
    FrameValues fv;
    if (!deriveFrameValues(bitRate, bandwidth, &fv)) {
        return false;
    }
    fv_ = fv;
    std::memset(history_, 0, sizeof history_);
    std::memset(coefs_, 0, sizeof coefs_);
    magShift_ = 0;
    return true;
}

void Encoder::encodeFrame(const int16_t* samples, uint16_t* words)
{
    const int n = fv_.samplesPerFrame;
    const int regions = fv_.regions;
    forwardTransform(history_, samples, n, coefs_);
    std::memcpy(history_, samples, sizeof(int16_t) * static_cast<size_t>(n));

    int index[kMaxRegions];
    for (int r = 0; r < regions; ++r) {
        index[r] = rmsIndex(coefs_ + r * kRegionSize);
    }
    // Differences are limited to [-12, 11]; raising an index only coarsens its region.
    for (int r = regions - 1; r > 0; --r) {
        if (index[r] - index[r - 1] > kMaxDiffUp) {
            index[r - 1] = index[r] - kMaxDiffUp;
        }
    }
    for (int r = 1; r < regions; ++r) {
        if (index[r] < index[r - 1] - kMaxDiffDown) {
            index[r] = index[r - 1] - kMaxDiffDown;
        }
    }

    int envelopeBits = kFirstIndexBits;
    for (int r = 1; r < regions; ++r) {
        envelopeBits += golombBits(mapSigned(index[r] - index[r - 1]));
    }
    const int available = fv_.bitsPerFrame - envelopeBits - controlBits(fv_);
    const int count = possibilities(fv_);

    int category[kMaxRegions];
    int q[kMaxRegions * kRegionSize];
    int control = 0;
    for (; control < count; ++control) {
        categorize(index, regions, available, control, count, category);
        int bits = 0;
        for (int r = 0; r < regions; ++r) {
            if (category[r] == kNoBitsCategory) {
                continue;
            }
            const int64_t step = stepFor(index[r], category[r]);
            for (int i = 0; i < kRegionSize; ++i) {
                q[r * kRegionSize + i] = quantize(coefs_[r * kRegionSize + i], step, kMaxBin[category[r]]);
            }
            bits += regionBits(q + r * kRegionSize, category[r]);
        }
        if (bits <= available) {
            break;
        }
    }

    std::memset(out_, 0, sizeof out_);
    BitWriter writer(out_, fv_.bitsPerFrame);
    writer.put(static_cast<unsigned>(index[0]), kFirstIndexBits);
    for (int r = 1; r < regions; ++r) {
        writer.putGolomb(mapSigned(index[r] - index[r - 1]));
    }
    writer.put(static_cast<unsigned>(control), controlBits(fv_));
    for (int r = 0; r < regions; ++r) {
        if (category[r] == kNoBitsCategory) {
            continue;
        }
        for (int i = 0; i < kRegionSize; ++i) {
            const int v = q[r * kRegionSize + i];
            writer.putGolomb(static_cast<unsigned>(v < 0 ? -v : v));
            if (v != 0) {
                writer.put(v < 0 ? 1u : 0u, 1);
            }
        }
    }
    writer.padWithOnes();
    std::memcpy(words, out_, sizeof(uint16_t) * static_cast<size_t>(fv_.wordsPerFrame));
}

// --- decoder --------------------------------------------------------------------

bool Decoder::open(int bitRate, int bandwidth)
{
    FrameValues fv;
    if (!deriveFrameValues(bitRate, bandwidth, &fv)) {
        return false;
    }
    fv_ = fv;
    std::memset(coefs_, 0, sizeof coefs_);
    std::memset(oldCoefs_, 0, sizeof oldCoefs_);
    std::memset(oldSamples_, 0, sizeof oldSamples_);
    magShift_ = 0;
    oldMagShift_ = 0;
    frameError_ = 0;
    for (int16_t& s : seeds_) {
        s = 1;
    }
    return true;
}

int16_t Decoder::random()
{
    int word = seeds_[0] + seeds_[3];
    if (word & 0x8000) {
        word++;
    }
    seeds_[3] = seeds_[2];
    seeds_[2] = seeds_[1];
    seeds_[1] = seeds_[0];
    seeds_[0] = static_cast<int16_t>(word);
    return static_cast<int16_t>(word);
}

bool Decoder::decodeCoefficients(const uint16_t* words)
{
    const int regions = fv_.regions;
    BitReader reader(words, fv_.bitsPerFrame);
    int index[kMaxRegions];
    index[0] = static_cast<int>(reader.get(kFirstIndexBits));
    int envelopeBits = kFirstIndexBits;
    for (int r = 1; r < regions; ++r) {
        unsigned code = 0;
        if (!reader.getGolomb(&code)) {
            return false;
        }
        envelopeBits += golombBits(code);
        const int diff = unmapSigned(code);
        if (diff > kMaxDiffUp || diff < -kMaxDiffDown) {
            return false;
        }
        index[r] = index[r - 1] + diff;
        if (index[r] < 0 || index[r] > kMaxIndex) {
            return false;
        }
    }
    if (index[0] > kMaxIndex) {
        return false;
    }
    const int count = possibilities(fv_);
    const int control = static_cast<int>(reader.get(controlBits(fv_)));
    if (reader.overrun()) {
        return false;
    }
    const int available = fv_.bitsPerFrame - envelopeBits - controlBits(fv_);
    int category[kMaxRegions];
    categorize(index, regions, available, control, count, category);

    std::memset(coefs_, 0, sizeof coefs_);
    for (int r = 0; r < regions; ++r) {
        int32_t* c = coefs_ + r * kRegionSize;
        if (category[r] == kNoBitsCategory) {
            // Noise at about 0.7 of the region's rms keeps the band from going dead.
            const int64_t level = pow2Half(index[r] - 1) >> 16;
            for (int i = 0; i < kRegionSize; ++i) {
                c[i] = static_cast<int32_t>((random() & 1) ? -level : level);
            }
            continue;
        }
        const int64_t step = stepFor(index[r], category[r]);
        const int64_t noise = category[r] >= 5 ? (pow2Half(index[r] + category[r] - 3 - 4) >> 16) : 0;
        for (int i = 0; i < kRegionSize; ++i) {
            unsigned mag = 0;
            if (!reader.getGolomb(&mag)) {
                return false;
            }
            if (mag > static_cast<unsigned>(kMaxBin[category[r]])) {
                return false;
            }
            if (mag == 0) {
                c[i] = static_cast<int32_t>(noise == 0 ? 0 : ((random() & 1) ? -noise : noise));
                continue;
            }
            const bool negative = reader.getBit() != 0;
            const int64_t v = (static_cast<int64_t>(mag) * step) >> 16;
            c[i] = static_cast<int32_t>(negative ? -v : v);
        }
        if (reader.overrun()) {
            return false;
        }
    }
    // Frame test: every bit the encoder left unused is a one.
    while (reader.bitsLeft() > 0) {
        if (reader.getBit() == 0) {
            return false;
        }
    }
    return true;
}

void Decoder::decodeFrame(const uint16_t* words, int16_t* samples)
{
    const int n = fv_.samplesPerFrame;
    frameError_ = 0;
    if (!decodeCoefficients(words)) {
        frameError_ = 1;
    }
    if (frameError_) {
        // Repeat the last good frame once, then fall silent.
        std::memcpy(coefs_, oldCoefs_, sizeof coefs_);
        std::memset(oldCoefs_, 0, sizeof oldCoefs_);
    } else {
        std::memcpy(oldCoefs_, coefs_, sizeof coefs_);
    }
    oldMagShift_ = magShift_;

    int32_t block[2 * kMaxSamples];
    inverseTransform(coefs_, n, block);
    for (int i = 0; i < n; ++i) {
        int32_t v = block[i] + oldSamples_[i];
        v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
        out_[i] = static_cast<int16_t>(v & ~3);
        oldSamples_[i] = block[n + i];
    }
    std::memcpy(samples, out_, sizeof(int16_t) * static_cast<size_t>(n));
}

}  // namespace g7221
