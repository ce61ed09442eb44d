// The built-in song exported as a standalone XM file: read back by our own
// loader with no callback (the samples from the file), it is the song the
// show plays with the synthesised instruments, point for point and, played,
// sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data/builtin_song.h"
#include "data/embedded_files.h"
#include "offline/song_export.h"
#include "player/audio_output.h"
#include "player/module_bytes.h"
#include "player/offline_render.h"
#include "player/song.h"
#include "player/sound_device.h"
#include "synth/instrument_render.h"
#include "synth/oscillator.h"

namespace {

struct FreeSong {
  void operator()(Song* s) const { module_free(s); }
};
using SongPtr = std::unique_ptr<Song, FreeSong>;

std::vector<uint8_t> unpacked_builtin() {
  int size = 0;
  uint8_t* bytes = rle_decode(packed_song, packed_song_size, &size);
  std::vector<uint8_t> out;
  if (bytes != nullptr) out.assign(bytes, bytes + size);
  std::free(bytes);
  return out;
}

// Loads `bytes` through the file callbacks. The callback, when given,
// renders from a fresh synthesis state, as the show's start-up does.
SongPtr load(const std::vector<uint8_t>& bytes, SampleGenCallback callback) {
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  if (callback != nullptr) synth_reset_shared_state();
  return SongPtr(module_load_bytes(bytes.data(), static_cast<int>(bytes.size()), callback));
}

class ExportedSong : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    exported_ = new std::vector<uint8_t>;
    export_ok_ = export_builtin_song(*exported_, error);
    if (!export_ok_) export_error_ = new std::string(error);
  }
  static void TearDownTestSuite() {
    delete exported_;
    delete export_error_;
    exported_ = nullptr;
    export_error_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(export_ok_) << *export_error_;
    builtin_ = unpacked_builtin();
    ASSERT_FALSE(builtin_.empty());
  }

  static std::vector<uint8_t>* exported_;
  static bool export_ok_;
  static std::string* export_error_;
  std::vector<uint8_t> builtin_;
};

std::vector<uint8_t>* ExportedSong::exported_ = nullptr;
bool ExportedSong::export_ok_ = false;
std::string* ExportedSong::export_error_ = nullptr;

// Only the sample data differ from the built-in module, and every sample
// block is filled (the built-in one is all zeros).
TEST_F(ExportedSong, DiffersFromTheBuiltinModuleOnlyInTheSampleData) {
  ASSERT_EQ(exported_->size(), builtin_.size());
  std::vector<XmSampleData> samples;
  std::string error;
  ASSERT_TRUE(find_xm_sample_data(builtin_.data(), builtin_.size(), samples, error)) << error;
  ASSERT_EQ(samples.size(), 16u);
  size_t pos = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const XmSampleData& s = samples[i];
    EXPECT_EQ(s.instrument, static_cast<int>(i));
    EXPECT_EQ(s.bits, 16);
    ASSERT_GE(s.offset, pos);
    EXPECT_EQ(std::memcmp(exported_->data() + pos, builtin_.data() + pos, s.offset - pos), 0)
        << "before the data of instrument " << i + 1;
    int nonzero = 0;
    for (uint32_t k = 0; k < s.bytes; ++k) nonzero += (*exported_)[s.offset + k] != 0;
    EXPECT_GT(nonzero, 0) << "instrument " << i + 1 << " left empty";
    pos = s.offset + s.bytes;
  }
  EXPECT_EQ(pos, builtin_.size()) << "the last sample's data end the file";
}

TEST_F(ExportedSong, LoadsWithoutCallbackAsTheBuiltinSongWithTheSynthesisedSamples) {
  const SongPtr from_file = load(*exported_, nullptr);
  const SongPtr synthesised = load(builtin_, sample_gen_callback);
  ASSERT_NE(from_file, nullptr);
  ASSERT_NE(synthesised, nullptr);
  const Song& a = *from_file;
  const Song& b = *synthesised;

  EXPECT_EQ(a.song_length, b.song_length);
  EXPECT_EQ(a.restart_position, b.restart_position);
  EXPECT_EQ(a.channel_count, b.channel_count);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.default_speed, b.default_speed);
  EXPECT_EQ(a.default_bpm, b.default_bpm);
  EXPECT_EQ(std::memcmp(a.orders, b.orders, sizeof a.orders), 0);
  ASSERT_EQ(a.pattern_slots, b.pattern_slots);
  for (int p = 0; p < a.pattern_slots; ++p) {
    ASSERT_EQ(a.patterns[p].rows, b.patterns[p].rows) << "pattern " << p;
    EXPECT_EQ(std::memcmp(a.patterns[p].cells, b.patterns[p].cells,
                          sizeof(PatternCell) * a.patterns[p].rows * a.channel_count),
              0)
        << "pattern " << p;
  }

  ASSERT_EQ(a.instrument_count, b.instrument_count);
  for (int i = 0; i < a.instrument_count; ++i) {
    const Instrument& x = a.instruments[i];
    const Instrument& y = b.instruments[i];
    ASSERT_EQ(x.sample_count, 1) << i;
    ASSERT_EQ(y.sample_count, 1) << i;
    // Everything after the sample pointers: note map, envelopes, fade-out.
    const size_t tail = offsetof(Instrument, note_map);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&x) + tail,
                          reinterpret_cast<const uint8_t*>(&y) + tail, sizeof(Instrument) - tail),
              0)
        << "instrument " << i + 1;
    const Sample& s = *x.samples[0];
    const Sample& t = *y.samples[0];
    EXPECT_EQ(s.length, t.length) << i;
    EXPECT_EQ(s.loop_start, t.loop_start) << i;
    EXPECT_EQ(s.loop_length, t.loop_length) << i;
    EXPECT_EQ(s.volume, t.volume) << i;
    EXPECT_EQ(s.finetune, t.finetune) << i;
    EXPECT_EQ(s.panning, t.panning) << i;
    EXPECT_EQ(s.bits, t.bits) << i;
    EXPECT_EQ(s.loop_kind, t.loop_kind) << i;
    EXPECT_EQ(s.relative_note, t.relative_note) << i;
    ASSERT_GT(s.length, 0u);
    // The points, the guard point after a loop and the zero padding.
    size_t first_difference = s.length + 8;
    for (size_t k = 0; k < s.length + 8; ++k) {
      if (s.data[k] != t.data[k]) {
        first_difference = k;
        break;
      }
    }
    EXPECT_EQ(first_difference, s.length + 8) << "instrument " << i + 1;
    int peak = 0;
    for (size_t k = 0; k < s.length; ++k) peak = std::max(peak, std::abs(int{s.data[k]}));
    EXPECT_GT(peak, 1000) << "instrument " << i + 1 << " is all but silent";
  }
}

std::vector<int16_t> render_seconds(Song* song, double seconds) {
  constexpr int rate = 44100;
  std::vector<int16_t> pcm;
  audio_use_manual_device();
  if (!audio_open(rate)) return pcm;
  auto sink = [](void* context, const int16_t* frames, int count) {
    auto* out = static_cast<std::vector<int16_t>*>(context);
    out->insert(out->end(), frames, frames + 2 * count);
    return true;
  };
  render_offline(song, static_cast<uint64_t>(seconds * rate), false, sink, &pcm);
  audio_close();
  return pcm;
}

TEST_F(ExportedSong, PlaysExactlyAsTheBuiltinSongWithTheCallback) {
  const SongPtr from_file = load(*exported_, nullptr);
  const SongPtr synthesised = load(builtin_, sample_gen_callback);
  ASSERT_NE(from_file, nullptr);
  ASSERT_NE(synthesised, nullptr);
  // The first 12 s: the opening orders with the drums, bass and pads.
  const std::vector<int16_t> a = render_seconds(from_file.get(), 12.0);
  const std::vector<int16_t> b = render_seconds(synthesised.get(), 12.0);
  ASSERT_EQ(a.size(), static_cast<size_t>(12 * 44100 * 2));
  ASSERT_EQ(a.size(), b.size());
  size_t first_difference = a.size();
  int64_t energy = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    energy += int64_t{a[k]} * a[k];
    if (a[k] != b[k] && first_difference == a.size()) first_difference = k;
  }
  EXPECT_EQ(first_difference, a.size()) << "first differing frame " << first_difference / 2;
  EXPECT_GT(energy, 0) << "the render is silent";
}

// A damaged file is refused as a whole, never half-listed.
TEST(XmSampleDataLayout, TruncatedOrForeignFilesAreRefused) {
  const std::vector<uint8_t> whole = unpacked_builtin();
  ASSERT_FALSE(whole.empty());
  std::vector<XmSampleData> samples;
  std::string error;
  ASSERT_TRUE(find_xm_sample_data(whole.data(), whole.size(), samples, error)) << error;
  ASSERT_EQ(samples.size(), 16u);
  const size_t last_data = samples.back().offset;
  // Cut in the song header, in the first pattern, in the instrument
  // headers, and one byte short of the end of the last sample's data.
  for (size_t cut : {size_t{40}, size_t{100}, size_t{340}, samples[0].offset - 100, last_data + 1,
                     whole.size() - 1}) {
    samples.assign(3, XmSampleData{});
    EXPECT_FALSE(find_xm_sample_data(whole.data(), cut, samples, error)) << "cut at " << cut;
    EXPECT_TRUE(samples.empty()) << "cut at " << cut;
  }
  std::vector<uint8_t> foreign = whole;
  foreign[16] = '_';
  EXPECT_FALSE(find_xm_sample_data(foreign.data(), foreign.size(), samples, error));
}

}  // namespace
