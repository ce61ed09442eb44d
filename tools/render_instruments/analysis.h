// Figures of a rendered instrument for a quick look: levels, the strongest
// frequency, how the energy spreads over the bands that tell a kick from a
// hi-hat, and a coarse level envelope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InstrumentFigures {
  int peak = 0;
  double rms = 0.0;
  int clipped = 0;             // samples at the +-32700 clamp
  double dominant_hz = 0.0;    // strongest bin of the spectrum, 20 Hz and up
  double share_below_150 = 0;  // fractions of the spectral energy
  double share_above_5k = 0;
  double attack_ms = 0;        // time to the loudest 10 ms window
  double decay_ms = 0;         // from there until the level stays 30 dB down
  std::vector<double> envelope_db;  // level of every 100 ms, dB below full scale
};

InstrumentFigures analyse_instrument(const int16_t* samples, int count, int sample_rate);
std::string describe(const InstrumentFigures& figures);
