#include "synth/instrument_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/builtin_song.h"
#include "data/embedded_files.h"
#include "player/song.h"
#include "support/fnv.h"
#include "support/xm_writer.h"
#include "synth/oscillator.h"

namespace {

// The song's sample length in bytes for each instrument.
constexpr int long_note = 220500;
constexpr int short_note = 52920;
constexpr int instrument_bytes[16] = {long_note, long_note, long_note, short_note, short_note,
                                      short_note, long_note, long_note, long_note, long_note,
                                      long_note, long_note, long_note, long_note, short_note,
                                      short_note};

// The loader's buffer: zero-filled, 2 x length + 16 bytes.
std::vector<uint8_t> render_instrument(int instrument, int byte_count) {
  std::vector<uint8_t> buffer(static_cast<size_t>(byte_count) + 16, 0);
  sample_gen_callback(buffer.data(), byte_count, 16, instrument, 0);
  return buffer;
}

int16_t sample_at(const std::vector<uint8_t>& buffer, size_t i) {
  return static_cast<int16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
}

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i]) return false;
  }
  return true;
}

TEST(InstrumentRender, NoteFrequencies) {
  struct Case {
    int note;
    float hz;
  } cases[] = {{0, 8.175798915640625f}, {48, 130.81279f}, {60, 261.6255798339844f}, {69, 440.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(note_to_frequency(c.note), c.hz) << c.note;
}

// Every sample is inside the clamp, every instrument sounds, and the 16
// guard bytes the loader adds after the sample stay zero.
TEST(InstrumentRender, EveryInstrumentStaysWithinTheClampAndItsBuffer) {
  synth_reset_shared_state();
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> buffer = render_instrument(i, instrument_bytes[i]);
    const size_t points = static_cast<size_t>(instrument_bytes[i]) / 2;
    int16_t peak = 0;
    for (size_t k = 0; k < points; ++k) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(sample_at(buffer, k))));
    EXPECT_LE(peak, 32700);
    EXPECT_GT(peak, 1000);
    EXPECT_TRUE(all_zero(buffer.data() + instrument_bytes[i], 16));
  }
}

// The held part goes in blocks of 65536 and the release in blocks of 16384:
// rendering those blocks by hand gives the same samples, other blocks do not.
TEST(InstrumentRender, BlocksOfTheHeldAndReleaseParts) {
  auto by_hand = [](std::vector<int> held_blocks, std::vector<int> release_blocks) {
    synth_reset_shared_state();
    SynthEngine engine(builtin_song_sample_rate);
    engine.set_gain(0.3f);
    engine.set_output_limit(1.0f);
    PresetHeader header;
    EXPECT_TRUE(load_preset("Dist1c.kef", engine, builtin_song_sample_rate, &header));
    engine.set_note_frequency(note_to_frequency(header.note));
    engine.note_on();
    std::vector<uint8_t> bytes;
    std::vector<int32_t> block(65536);
    auto play = [&](const std::vector<int>& sizes) {
      for (int k : sizes) {
        engine.render(block.data(), k);
        for (int i = 0; i < k; ++i) {
          uint16_t v = static_cast<uint16_t>(std::clamp(block[i], -32700, 32700));
          bytes.push_back(static_cast<uint8_t>(v & 0xFF));
          bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
      }
    };
    play(held_blocks);
    engine.note_off();
    play(release_blocks);
    return bytes;
  };
  synth_reset_shared_state();
  std::vector<uint8_t> rendered = render_instrument(0, long_note);
  rendered.resize(long_note);
  EXPECT_EQ(by_hand({65536, 22664}, {16384, 5666}), rendered);
  EXPECT_NE(by_hand({44100, 44100}, {22050}), rendered);
}

TEST(InstrumentRender, OnlyWholeBlocksAreCopied) {
  struct Case {
    int byte_count;
    int expected_filled;  // bytes written from the start; the rest stays zero
    int sounding;         // a copied stretch that must hold sound, or -1
  } cases[] = {
      {100000, 0, -1},                  // the first held block (131072 bytes) does not fit
      {131072, 131072, 129072},         // exactly one held block
      {131072 + 45327, 131072, 129072}, // the second held block (45328 bytes) is one byte short
      {176400 + 32767, 176400, 174400}, // the held part, but not the first release block
      {220500 + 4096, 220500, 176400},  // the release too; a longer buffer keeps zeros after it
      {0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte_count);
    synth_reset_shared_state();
    std::vector<uint8_t> buffer = render_instrument(0, c.byte_count);
    EXPECT_TRUE(all_zero(buffer.data() + c.expected_filled, buffer.size() - static_cast<size_t>(c.expected_filled)));
    if (c.sounding >= 0) {
      EXPECT_FALSE(all_zero(buffer.data() + c.sounding, 2000));
    }
  }
}

TEST(InstrumentRender, RowsWithoutAPresetRenderNothing) {
  // Row 16 holds the song (here a registered stand-in), rows beyond the
  // table hold nothing at all.
  const std::vector<uint8_t> song = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o', 'd', 'u',
                                     'l', 'e', ':', ' ', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  embedded_file_register("XM.XM", song.data(), static_cast<int>(song.size()));
  for (int instrument : {16, 17, 1000, -1}) {
    std::vector<uint8_t> buffer = render_instrument(instrument, 8000);
    EXPECT_TRUE(all_zero(buffer.data(), buffer.size())) << instrument;
  }
  embedded_file_register("XM.XM", nullptr, 0);
  SynthEngine engine(builtin_song_sample_rate);
  PresetHeader header;
  EXPECT_FALSE(load_preset("Nothing.kef", engine, builtin_song_sample_rate, &header));
  EXPECT_TRUE(load_preset("JSNARE1G.KEF", engine, builtin_song_sample_rate, &header));
  EXPECT_EQ(header.note, 48);
}

// The noise position carries from one instrument to the next: instrument 15
// has instrument 4's preset but other noise, and the same instrument rendered
// again right after itself differs too; from the same position it is equal.
TEST(InstrumentRender, NoiseCarriesFromInstrumentToInstrument) {
  synth_reset_shared_state();
  std::vector<uint8_t> first = render_instrument(4, short_note);
  const int32_t after_first = noise_index;
  EXPECT_NE(after_first, 0);
  std::vector<uint8_t> again = render_instrument(4, short_note);
  EXPECT_NE(first, again);
  synth_reset_shared_state();
  EXPECT_EQ(render_instrument(4, short_note), first);
  EXPECT_EQ(render_instrument(15, short_note), again);
}

// One digest of all 16 instruments rendered in the loader's order. It
// changes whenever any sound does: update it deliberately with a preset or
// engine change (render_instruments prints the figures to look at first).
TEST(InstrumentRender, DigestOfAllSixteenInstruments) {
  synth_reset_shared_state();
  uint64_t digest = fnv1a_offset;
  for (int i = 0; i < 16; ++i) {
    std::vector<uint8_t> buffer = render_instrument(i, instrument_bytes[i]);
    digest = fnv1a(buffer.data(), static_cast<size_t>(instrument_bytes[i]), digest);
  }
  EXPECT_EQ(digest, 0x256a2fa243d572d5ull) << std::hex << "digest 0x" << digest;
}

// The noise each call reads is known without rendering, for whole notes,
// notes cut short at a held or a release block, empty buffers and rows
// without a preset.
TEST(InstrumentRender, NoiseReadsAreKnownWithoutRendering) {
  struct Case {
    int instrument, byte_count;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 16; ++i) cases.push_back({i, instrument_bytes[i]});
  for (int i : {4, 15})
    for (int bytes : {0, 100, 131072, 131072 + 45327, 176400 + 32767, 220500 + 4096})
      cases.push_back({i, bytes});
  cases.push_back({16, 8000});
  int64_t noisy = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.instrument << " " << c.byte_count);
    synth_reset_shared_state();
    noise_index = 1000;
    render_instrument(c.instrument, c.byte_count);
    const int64_t reads = sample_gen_noise_reads(c.byte_count, c.instrument);
    EXPECT_EQ(noise_index, (1000 + reads) & (noise_table_size - 1));
    noisy += reads > 0;
  }
  EXPECT_GT(noisy, 4);
}

// The batch gives what the calls one after the other give, on any number
// of threads, with the jobs the loader makes: the song's 16 instruments,
// one of them again, a short buffer, a null buffer and the song's own row.
TEST(InstrumentRender, BatchRendersWhatTheCallsInTurnRender) {
  struct Job {
    int instrument, byte_count;
  };
  std::vector<Job> list;
  for (int i = 0; i < 16; ++i) list.push_back({i, instrument_bytes[i]});
  list.push_back({4, short_note});
  list.push_back({15, 1000});
  list.push_back({16, 8000});

  synth_reset_shared_state();
  std::vector<std::vector<uint8_t>> expected;
  for (const Job& j : list) expected.push_back(render_instrument(j.instrument, j.byte_count));
  const int32_t expected_end = noise_index;

  for (unsigned workers : {1u, 3u, 0u}) {
    SCOPED_TRACE(workers);
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<InstrumentJob> jobs;
    for (const Job& j : list) buffers.emplace_back(static_cast<size_t>(j.byte_count) + 16, 0);
    for (size_t k = 0; k < list.size(); ++k)
      jobs.push_back({buffers[k].data(), list[k].byte_count, 16, list[k].instrument, 0});
    jobs.push_back({nullptr, 4000, 16, 4, 0});
    synth_reset_shared_state();
    sample_gen_batch_on(jobs.data(), static_cast<int>(jobs.size()), workers);
    EXPECT_EQ(noise_index, expected_end);
    for (size_t k = 0; k < list.size(); ++k) EXPECT_EQ(buffers[k], expected[k]) << "job " << k;
  }
}

// The loader's path: a module whose one instrument has a sample of the
// right length gets its data from the callback, not from the file.
TEST(InstrumentRender, LoaderFillsSamplesThroughTheCallback) {
  XmModule module;
  module.patterns.push_back({.rows = 4});
  for (int i = 0; i < 4; ++i) {
    XmInstrument& instrument = module.instruments.emplace_back();
    XmSample sample;
    sample.sixteen_bit = true;
    sample.delta = false;
    sample.points.assign(static_cast<size_t>(instrument_bytes[i] / 2), 0);
    instrument.samples.push_back(sample);
  }
  synth_reset_shared_state();
  Song* song = xm_load(xm_write(module), sample_gen_callback);
  ASSERT_NE(song, nullptr);
  synth_reset_shared_state();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> expected = render_instrument(i, instrument_bytes[i]);
    const Sample* sample = song->instruments[i].samples[0];
    ASSERT_EQ(sample->length, static_cast<uint32_t>(instrument_bytes[i] / 2));
    for (uint32_t k = 0; k < sample->length; k += 97) {
      ASSERT_EQ(sample->data[k], sample_at(expected, k)) << k;
    }
  }
  module_free(song);
}

}  // namespace
