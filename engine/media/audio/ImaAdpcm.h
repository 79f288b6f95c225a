// IMA ADPCM sample steps (4-bit codes, 89 step sizes).
#pragma once

#include <cstdint>

struct ADPCMState {
  int stepIndex = 0;  // 0 to 88
  int predictor = 0;  // -32768 to 32767
};

namespace ima_adpcm {
extern const int kStepTable[89];
extern const int kIndexTable[16];
}  // namespace ima_adpcm

// One decoding step; a code of 16 or more, or a null state, logs and gives 0.
int DecodeADPCMC(int code, ADPCMState* state);

// One encoding step with lazy update: the state first catches up with the
// channel's previous code, then the new code is chosen against that prediction.
int EncodeADPCMC(int sample, int previousCode, ADPCMState* state);
