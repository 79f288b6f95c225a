/*
 * Holds the IMA ADPCM tables and the step for a single sample. DecodeADPCMC moves a state on by
 * one code, and EncodeADPCMC runs that same function on its previous code, so both sides predict
 * alike. Callers keep one ADPCMState per channel and pass each returned code back in on the next
 * call.
 */
#include "engine/media/audio/ImaAdpcm.h"

#include <cstdio>
#include <cstdlib>

#include "sysutils/EngineLog.h"

namespace ima_adpcm {

const int kStepTable[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                            25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                            88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                            307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                            1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                            3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                            12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Bit 3 is the sign, so both halves are equal. Small magnitudes step down one entry, large ones
// climb by 2 to 8.
const int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace ima_adpcm

namespace {
const char kSampleError[] = "[DecodeADPCMC] Error in ADPCM sample, aborting.\n\n";
const char kStateError[] = "[DecodeADPCMC] Error in ADPCMState, aborting.\n\n";

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

int DecodeADPCMC(int code, ADPCMState* state) {
  if (code >= 16 || code < 0) {
    SysUtils::engineConsole(SysUtils::kEngineStderr, kSampleError);
    return 0;
  }
  if (state == nullptr) {
    SysUtils::engineConsole(SysUtils::kEngineStderr, kStateError);
    return 0;
  }
  const int index = clampInt(state->stepIndex, 0, 88);
  const int step = ima_adpcm::kStepTable[index];
  // The step was read before the index moves, so the new index counts from the next code on.
  state->stepIndex = clampInt(index + ima_adpcm::kIndexTable[code], 0, 88);
  // Adds half a unit to the magnitude before scaling: step 7 with code 4 gives 7 * 9 / 8 = 7.
  const int difference = step * (2 * (code & 7) + 1) / 8;
  const int predictor = code < 8 ? state->predictor + difference : state->predictor - difference;
  state->predictor = clampInt(predictor, -32768, 32767);
  return state->predictor;
}

int EncodeADPCMC(int sample, int previousCode, ADPCMState* state) {
  const int predicted = DecodeADPCMC(previousCode & 15, state);
  // Read after the catch-up, because this is the step the decoder will apply to the new code.
  const int step = ima_adpcm::kStepTable[clampInt(state ? state->stepIndex : 0, 0, 88)];
  // Measures the distance in quarter steps: 5 away at step 7 gives 20 / 7 = 2, so code 2 above the
  // prediction and 10 below it.
  int magnitude = 4 * std::abs(sample - predicted) / step;
  if (magnitude > 7) {
    magnitude = 7;
  }
  return sample < predicted ? magnitude + 8 : magnitude;
}
