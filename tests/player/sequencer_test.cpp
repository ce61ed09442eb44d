// The sequencer, tick by tick, on small modules written by the test: row
// timing and jumps, note pitches, effects, envelopes and voice hand-over.
#include "player/sequencer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/mixer.h"
#include "support/xm_writer.h"

namespace {

// Step 1.0 in 32.32 fixed point, as used by the voices' position and step: the upper 32 bits are
// the point index, the lower 32 the fraction.
constexpr uint64_t one = uint64_t{1} << 32;

// A flat 16-bit sample without loop or envelope. The default of 2000 points matters to the sample
// offset test, which needs 512 to lie inside the sample and 2048 past its end.
XmInstrument plain_instrument(int points = 2000, uint8_t volume = 64, uint8_t panning = 128) {
  XmInstrument ins;
  XmSample s;
  s.sixteen_bit = true;
  s.points.assign(points, 1000);
  s.volume = volume;
  s.panning = panning;
  ins.samples.push_back(s);
  return ins;
}

XmModule one_channel_module(int rows = 16) {
  XmModule m;
  m.channels = 1;
  m.patterns.push_back({.rows = rows});
  m.instruments.push_back(plain_instrument());
  return m;
}

// A loaded module, started as the player starts it, at 44100 Hz.
class Played {
 public:
  // The rate is set before the start because the tempo is turned into frames at the mixer's rate.
  // Voices and channel states are global, so a new Played takes them over from an older one, which
  // should not be ticked any more.
  explicit Played(const XmModule& m) : song_(xm_load(xm_write(m))) {
    mixer_setup(44100);
    if (song_ != nullptr) sequencer_start(song_);
  }
  ~Played() { module_free(song_); }
  Played(const Played&) = delete;
  Played& operator=(const Played&) = delete;

  Song* song() const { return song_; }
  // Runs the sequencer alone and mixes nothing, so voice positions and gains move only when the
  // sequencer itself sets them.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) sequencer_tick(song_);
  }
  // "order:row" after each of n ticks.
  std::vector<std::string> positions(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      // Ticks before reading, so the first entry is the row that the first tick played.
      tick();
      out.push_back(std::to_string(song_->order) + ":" + std::to_string(song_->row));
    }
    return out;
  }

 private:
  Song* song_;
};

// A tick lasts 2.5 / BPM seconds, rounded down to whole frames: 44100 * 2.5 / 160 is 689.06,
// giving 689. A tempo of 0 counts as 1 BPM and gives 110250, which avoids a division by zero.
TEST(SequencerTest, TempoGivesFramesPerTick) {
  struct Case {
    int bpm, rate, frames;
  } cases[] = {{125, 44100, 882}, {160, 44100, 689}, {125, 22050, 441}, {0, 44100, 110250}};
  for (const Case& c : cases) {
    mixer_setup(c.rate);
    Song song{};
    set_tempo(&song, c.bpm);
    EXPECT_EQ(song.tick_samples, c.frames) << c.bpm << " BPM at " << c.rate;
  }
}

TEST(SequencerTest, RowsStartEverySpeedTicks) {
  XmModule m = one_channel_module(4);
  m.speed = 3;
  Played p(m);
  ASSERT_NE(p.song(), nullptr);
  const std::vector<std::string> expected = {"0:0", "0:0", "0:0", "0:1", "0:1", "0:1", "0:2"};
  EXPECT_EQ(p.positions(7), expected);

  // Changes the next load only: p was built from bytes written earlier. At speed 1 each tick
  // starts a row, and after row 3 the song wraps to its first order.
  m.speed = 1;
  Played fast(m);
  const std::vector<std::string> every_tick = {"0:0", "0:1", "0:2", "0:3", "0:0"};
  EXPECT_EQ(fast.positions(5), every_tick);
}

TEST(SequencerTest, PatternBreaksAndRestart) {
  struct Case {
    const char* name;
    // The two hex digits are read as decimal digits: 0x1a is 1 * 10 + 10 = row 20. A result above
    // 63, such as 75, becomes row 0, as does one past the end of the pattern it lands in.
    uint8_t parameter;
    int break_order;  // order whose row 0 holds the break
    std::string after;
  } cases[] = {
      {"decimal digits", 0x1a, 0, "1:20"},
      {"row 63", 0x63, 0, "1:63"},
      {"above 63 is row 0", 0x75, 0, "1:0"},
      {"on the last order goes to order 0", 0x32, 2, "0:32"},
      // Order 2 plays a pattern of 16 rows: a break to row 40 plays it from row 0.
      {"past the next pattern's rows", 0x40, 1, "2:0"},
  };
  for (const Case& c : cases) {
    XmModule m;
    m.channels = 1;
    m.speed = 1;
    m.orders = {0, 1, 2};
    m.patterns = {{.rows = 64}, {.rows = 64}, {.rows = 16}};
    m.instruments.push_back(plain_instrument());
    m.set_cell(m.orders[c.break_order], 0, 0, {.effect = 13, .parameter = c.parameter});
    Played p(m);
    ASSERT_NE(p.song(), nullptr);
    // Play up to the break's row, then one row more.
    do {
      // The loop body must run at least once, because the order can already be 0 before anything
      // has played. At speed 1 it stops right after the row with the break, and the next tick
      // makes the jump.
      p.tick();
    } while (p.song()->order != c.break_order);
    p.tick();
    EXPECT_EQ(std::to_string(p.song()->order) + ":" + std::to_string(p.song()->row), c.after)
        << c.name;
  }
}

// After order 2 the song continues at restart position 1 rather than at order 0, so the trace goes
// from 2:1 to 1:0 and the opening pattern at order 0 is not heard again.
TEST(SequencerTest, EndOfOrderListGoesToRestartPosition) {
  XmModule m;
  m.channels = 1;
  m.speed = 1;
  m.orders = {0, 1, 0};
  m.restart_position = 1;
  m.patterns = {{.rows = 2}, {.rows = 1}};
  m.instruments.push_back(plain_instrument());
  Played p(m);
  const std::vector<std::string> expected = {"0:0", "0:1", "1:0", "2:0", "2:1", "1:0", "2:0"};
  EXPECT_EQ(p.positions(7), expected);
}

// A semitone is 64 period units and an octave 768. Note 49 is 7680 - 48 * 64 = 4608, which plays
// at 8363 Hz; note 61 is an octave higher, with 3840 and twice the rate. Finetune counts in half
// units, so -28 adds 14 to the period, and a relative note of 12 lifts note 37 to the pitch of 49.
struct PitchCase {
  uint8_t note;
  int8_t finetune;
  int8_t relative;
  int period;
  int hz;
};

TEST(SequencerTest, NotesGivePeriodsAndSteps) {
  const PitchCase cases[] = {
      {49, 0, 0, 4608, 8363}, {61, 0, 0, 3840, 16726}, {49, -28, 0, 4622, 8257},
      {37, 0, 12, 4608, 8363}, {1, 0, 0, 7680, 522},
  };
  for (const PitchCase& c : cases) {
    XmModule m = one_channel_module();
    m.instruments[0].samples[0].finetune = c.finetune;
    m.instruments[0].samples[0].relative_note = c.relative;
    m.set_cell(0, 0, 0, {.note = c.note, .instrument = 1});
    Played p(m);
    p.tick();
    const ChannelState& ch = channel_states[0];
    EXPECT_EQ(ch.period, c.period) << int(c.note);
    // The step is the note's rate divided by the output rate, with the whole part and the fraction
    // computed separately and both rounded down. The rates in the table are below 44100, so the
    // whole part is 0.
    const uint64_t expected_step =
        (uint64_t(c.hz / 44100) << 32) | ((uint64_t(c.hz % 44100) << 32) / 44100);
    EXPECT_EQ(ch.voice->step, expected_step) << int(c.note);
    EXPECT_EQ(ch.voice->position, 0u);
  }
}

// A volume of 64 is scaled to 127 for the voice. Centre panning gives each side half of that, and
// 63.5 is cut to 63.
TEST(SequencerTest, FullVolumeAndCentrePanning) {
  XmModule m = one_channel_module();
  m.set_cell(0, 0, 0, {.note = 49, .instrument = 1});
  Played p(m);
  p.tick();
  const MixerVoice& v = *channel_states[0].voice;
  EXPECT_EQ(v.volume, 127);
  EXPECT_EQ(v.panning, 128);
  EXPECT_EQ(v.target_first, 63);
  EXPECT_EQ(v.target_second, 63);
}

// Note 51 is two semitones up, so the target is 128 below 4608. Parameter 4 moves the period by 4
// * 4 = 16 a tick, but not on the row's first tick: the other five ticks take it from 4608 to
// 4528, short of the target at 4480.
TEST(SequencerTest, TonePortamentoAndEffectFive) {
  XmModule m = one_channel_module();
  m.set_cell(0, 0, 0, {.note = 49, .instrument = 1});
  m.set_cell(0, 1, 0, {.note = 51, .effect = 3, .parameter = 4});
  m.set_cell(0, 2, 0, {.note = 61, .effect = 5});
  Played p(m);
  // Plays row 0 completely at the default speed of 6 ticks a row.
  p.tick(6);
  MixerVoice* first = channel_states[0].voice;
  first->position = 123 * one;  // so a retrigger would show
  p.tick();                     // row 1, tick 0: target set, no retrigger, period kept
  EXPECT_EQ(channel_states[0].period, 4608);
  EXPECT_EQ(channel_states[0].portamento_target, 4608 - 128);
  EXPECT_EQ(channel_states[0].voice, first);
  EXPECT_EQ(first->position, 123 * one);
  std::vector<int> periods;
  for (int i = 0; i < 5; ++i) {
    p.tick();
    periods.push_back(channel_states[0].period);
  }
  EXPECT_EQ(periods, (std::vector<int>{4592, 4576, 4560, 4544, 4528}));
  p.tick();  // row 2: effect 5 keeps the period but retriggers on the other voice
  EXPECT_EQ(channel_states[0].period, 4528);
  EXPECT_EQ(channel_states[0].voice, &mixer_voices[32]);
  EXPECT_EQ(channel_states[0].voice->position, 0u);
}

// A channel owns two voices 32 apart and swaps between them on each new note, here 0, 32 and 0
// again. The old note can then ramp down to silence while the new one starts, where a sudden cut
// would click.
TEST(SequencerTest, RetriggerMovesToTheOtherVoiceAndFadesTheOld) {
  XmModule m = one_channel_module();
  m.speed = 1;
  m.set_cell(0, 0, 0, {.note = 49, .instrument = 1});
  m.set_cell(0, 1, 0, {.note = 49, .instrument = 1});
  m.set_cell(0, 2, 0, {.note = 49, .instrument = 1});
  Played p(m);
  p.tick();
  EXPECT_EQ(channel_states[0].voice, &mixer_voices[0]);
  p.tick();
  EXPECT_EQ(channel_states[0].voice, &mixer_voices[32]);
  EXPECT_EQ(mixer_voices[32].index, 32);
  EXPECT_EQ(mixer_voices[0].target_first + mixer_voices[0].target_second, 0);
  EXPECT_NE(mixer_voices[0].sample, nullptr);  // still sounding while it fades
  p.tick();
  EXPECT_EQ(channel_states[0].voice, &mixer_voices[0]);
}

// The parameter counts in steps of 256 points, so 2 starts at point 512 and 8 asks for 2048, past
// the 2000 points of the sample.
TEST(SequencerTest, SampleOffsetMemoryAndPastTheEnd) {
  XmModule m = one_channel_module(8);
  m.set_cell(0, 0, 0, {.note = 49, .instrument = 1, .effect = 9, .parameter = 2});
  m.set_cell(0, 1, 0, {.note = 49, .instrument = 1, .effect = 9});
  m.set_cell(0, 2, 0, {.note = 49, .instrument = 1, .effect = 9, .parameter = 8});  // 2048 >= 2000
  m.speed = 1;
  Played p(m);
  p.tick();
  EXPECT_EQ(channel_states[0].voice->position, 512 * one);
  p.tick();
  EXPECT_EQ(channel_states[0].voice->position, 512 * one);  // parameter 0 reuses 2
  MixerVoice* before = channel_states[0].voice;
  // Moves the position to a value the sequencer would not choose, so the 0 checked below can come
  // only from the restart.
  before->position = 77 * one;
  p.tick();  // no new note: the current voice restarts at 0
  EXPECT_EQ(channel_states[0].voice, before);
  EXPECT_EQ(before->position, 0u);
}

TEST(SequencerTest, ArpeggioOffsetsByTick) {
  XmModule m = one_channel_module();
  m.set_cell(0, 0, 0, {.note = 49, .instrument = 1, .effect = 0, .parameter = 0x37});
  Played p(m);
  std::vector<int> offsets;
  for (int i = 0; i < 6; ++i) {
    p.tick();
    // The offset is kept in period units, 64 to the semitone. Parameter 0x37 adds nothing on tick
    // 0, 3 semitones on tick 1 and 7 on tick 2, then starts over.
    offsets.push_back(channel_states[0].pitch_offset / 64);
  }
  EXPECT_EQ(offsets, (std::vector<int>{0, 3, 7, 0, 3, 7}));
}

TEST(SequencerTest, VolumeColumnSlidesAndPanning) {
  struct Case {
    const char* name;
    uint8_t volume_byte;
    uint8_t sample_volume;
    uint8_t sample_panning;
    // Worked values: 6F takes 15 from 20 to leave 5, then stops at 0. 73 goes from 60 to 63, and
    // 66 is capped at 64. C3 sets the panning to 3 * 16 = 48, and 0x30 sets the volume to 0x30 -
    // 0x10 = 32.
    std::vector<int> volumes;  // channel volume after ticks 0, 1, 2
    std::vector<int> pannings;
  } cases[] = {
      {"6F slides down every tick", 0x6f, 20, 128, {5, 0, 0}, {128, 128, 128}},
      {"8F slides on tick 0 only", 0x8f, 20, 128, {5, 5, 5}, {128, 128, 128}},
      {"73 slides up, capped", 0x73, 60, 128, {63, 64, 64}, {128, 128, 128}},
      {"D8 below 0", 0xd8, 64, 4, {64, 64, 64}, {-4, -12, -20}},
      {"C3 sets panning", 0xc3, 64, 200, {64, 64, 64}, {48, 48, 48}},
      {"set volume 0x30", 0x30, 64, 128, {32, 32, 32}, {128, 128, 128}},
  };
  for (const Case& c : cases) {
    XmModule m = one_channel_module();
    m.instruments[0].samples[0].volume = c.sample_volume;
    m.instruments[0].samples[0].panning = c.sample_panning;
    m.set_cell(0, 0, 0, {.note = 49, .instrument = 1, .volume = c.volume_byte});
    Played p(m);
    std::vector<int> volumes, pannings;
    for (int i = 0; i < 3; ++i) {
      p.tick();
      volumes.push_back(channel_states[0].volume);
      pannings.push_back(channel_states[0].panning);
    }
    EXPECT_EQ(volumes, c.volumes) << c.name;
    EXPECT_EQ(pannings, c.pannings) << c.name;
    const int voice_panning = channel_states[0].voice->panning;
    // The channel's own panning may slide below 0, as D8 shows with -20. It is limited to 0 to 255
    // when it is handed to the voice.
    EXPECT_EQ(voice_panning, std::clamp(c.pannings.back(), 0, 255)) << c.name;
  }
}

TEST(SequencerTest, KeyOffWithoutEnvelopeSilences) {
  // Key off can come as note 97 or as effect 20. With parameter 0 the effect acts on the row's
  // first tick, so both must give the same result there.
  for (XmCell off : {XmCell{.note = 97}, XmCell{.effect = 20}}) {
    XmModule m = one_channel_module();
    m.set_cell(0, 0, 0, {.note = 49, .instrument = 1});
    m.set_cell(0, 1, 0, off);
    Played p(m);
    p.tick(6);
    EXPECT_EQ(channel_states[0].voice->volume, 127);
    p.tick();
    EXPECT_EQ(channel_states[0].key_released, 1);
    EXPECT_EQ(channel_states[0].envelope_volume, 0);
    EXPECT_EQ(channel_states[0].voice->volume, 0);
  }
}

// Speed 1 makes a tick and a row the same thing. The 32 rows are more than the traces play, so the
// song doesn't wrap to row 0 and start the note again.
XmModule envelope_module(XmEnvelope envelope, uint16_t fadeout) {
  XmModule m = one_channel_module(32);
  m.speed = 1;
  m.instruments[0].volume_envelope = std::move(envelope);
  m.instruments[0].fadeout = fadeout;
  m.set_cell(0, 0, 0, {.note = 49, .instrument = 1});
  return m;
}

std::vector<int> envelope_trace(Played& p, int ticks) {
  std::vector<int> trace;
  for (int i = 0; i < ticks; ++i) {
    p.tick();
    trace.push_back(channel_states[0].envelope_volume);
  }
  return trace;
}

TEST(SequencerTest, EnvelopeHoldsAtSustainUntilKeyOffThenFades) {
  // The envelope falls from 64 to 32 over two ticks, so tick 1 gives 48. Type bits 1 and 2 switch
  // on the envelope and its sustain, which holds it at point 1 until key off.
  XmEnvelope e{.points = {{0, 64}, {2, 32}, {4, 0}}, .sustain = 1, .type = 1 | 2};
  XmModule m = envelope_module(e, 0x1000);  // stored doubled: 0x2000 a tick
  m.set_cell(0, 5, 0, {.note = 97});
  Played p(m);
  EXPECT_EQ(envelope_trace(p, 5), (std::vector<int>{64, 48, 32, 32, 32}));
  std::vector<int> fades;
  // The key off on row 5 is the sixth tick, the first one after the trace. The fade starts from
  // 65536 and already drops by 0x2000 on that tick.
  for (int i = 0; i < 3; ++i) {
    p.tick();
    fades.push_back(channel_states[0].fade_volume);
  }
  EXPECT_EQ(fades, (std::vector<int>{65536 - 0x2000, 65536 - 0x4000, 65536 - 0x6000}));
  EXPECT_EQ(channel_states[0].envelope_volume, 0);  // past the sustain, down to the end
}

TEST(SequencerTest, EnvelopeLoopEndingOnTheLastPointStillLoops) {
  XmEnvelope e{.points = {{0, 0}, {1, 8}, {2, 16}, {3, 24}, {4, 32}, {5, 40}},
               .loop_start = 3,
               .loop_end = 5,
               .type = 1 | 4};
  Played p(envelope_module(e, 0));
  // Reaching the loop end jumps straight back to the loop start, so the 40 of point 5 is not
  // output and the trace alternates between 24 and 32.
  EXPECT_EQ(envelope_trace(p, 10), (std::vector<int>{0, 8, 16, 24, 32, 24, 32, 24, 32, 24}));
  // The loop end is also the last point here, and the loop must win: otherwise the envelope would
  // be marked as finished and stop moving.
  EXPECT_EQ(channel_states[0].envelope_done, 0);
}

// Songs the loader would never produce, built in memory: the sequencer
// still reads nothing outside the note map, the order table or a pattern.
TEST(SequencerTest, DamagedSongStaysInBounds) {
  // Two rows of 40 channels. Note 120 lies above the highest note 96, and the break in each cell
  // asks for row 63 of a pattern with 2 rows.
  std::vector<PatternCell> cells(40 * 2, PatternCell{120, 1, 0, 13, 0x63});
  Pattern pattern{2, cells.data()};
  Instrument instrument{};
  for (Sample*& s : instrument.samples) s = &empty_sample;
  // Names sample 200, far beyond the 16 slots of an instrument.
  instrument.note_map[0] = 200;
  Song song{};
  song.patterns = &pattern;
  song.pattern_slots = 1;
  song.instruments = &instrument;
  song.instrument_count = 1;
  song.channel_count = 40;  // more channels than the player keeps
  song.song_length = 300;   // longer than the order table
  song.restart_position = 999;
  song.orders[1] = 7;  // a pattern that does not exist
  song.flags = 1;
  song.default_speed = 1;
  song.default_bpm = 125;
  mixer_setup(44100);
  sequencer_start(&song);
  std::vector<float> mix(2 * 64);
  // Speed 1 and a break on each row move the song on quickly, so 2000 ticks go well past the 256
  // entries of the order table. Mixing after each tick also runs whatever voices the bad cells
  // have started.
  for (int i = 0; i < 2000; ++i) {
    sequencer_tick(&song);
    mix_voices(mix.data(), 64);
    ASSERT_GE(song.order, 0);
    ASSERT_LT(song.order, 256);
  }
}

}  // namespace
