// song_report OUT.wav [--solo]: renders the built-in song with the
// synthesised instruments up to the show's end mark, writes it as a WAV file
// and prints its levels, overall and per order. With --solo it also renders
// every instrument alone and prints its level per order, to show where each
// one sounds.
#include <cstdio>
#include <cstring>
#include <string>

#include "player/song.h"
#include "song_report/song_render.h"
#include "synth/instrument_render.h"

namespace {

// Keeps only the notes of one instrument (and the break, so the timing stays).
void keep_instrument(Song* song, void* context) {
  const int keep = *static_cast<int*>(context);
  for (int p = 0; p < song->pattern_slots; ++p) {
    Pattern& pattern = song->patterns[p];
    for (int i = 0; i < pattern.rows * song->channel_count; ++i) {
      PatternCell& cell = pattern.cells[i];
      if (cell.instrument != 0 && cell.instrument != keep) {
        const bool breaks = cell.effect == 0x0D;
        const uint8_t parameter = cell.parameter;
        cell = PatternCell{};
        if (breaks) {
          cell.effect = 0x0D;
          cell.parameter = parameter;
        }
      }
    }
  }
}

struct OrderSpan {
  size_t first = 0;
  size_t end = 0;
};

// Frame spans of the orders as heard, up to the end mark.
std::vector<OrderSpan> order_spans(const SongRender& render) {
  std::vector<OrderSpan> spans(song_end_order + 1);
  const size_t last = render.end_block >= 0 ? static_cast<size_t>(render.end_block) : render.records.size();
  for (size_t b = 0; b < last; ++b) {
    const int order = render.records[b].order;
    if (order > song_end_order) continue;
    const size_t first = b * render.block_frames;
    if (spans[order].end == 0) spans[order].first = first;
    spans[order].end = first + render.block_frames;
  }
  return spans;
}

const char* const instrument_names[16] = {"Dist1c",  "Dist1a",   "Bassdr1c", "Chihat1h",
                                          "Jsnare1g", "Snare1h", "Guit1c",   "Synbasc",
                                          "Synsnd2c", "Wrdsnd2c", "Organ1c", "Ohihat1b",
                                          "String2a", "Jdsw1c",  "Bassdr1g", "Jsnare1g'"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: song_report OUT.wav [--solo]\n");
    return 2;
  }
  const bool solo = argc > 2 && std::strcmp(argv[2], "--solo") == 0;
  SongRender render;
  std::string error;
  if (!render_builtin_song(render, sample_gen_callback, nullptr, nullptr, 0, 200000, error)) {
    std::fprintf(stderr, "song_report: %s\n", error.c_str());
    return 1;
  }
  const double block_ms = 1000.0 * render.block_frames / render.rate;
  std::printf("unpacked %d bytes (declared %d)\n", render.decoded_size, render.unpacked_size);
  if (render.end_block < 0) {
    std::printf("the end mark (order 20 row 51) was never heard\n");
  } else {
    std::printf("end mark heard after %.2f s (block %d)\n", render.end_block * block_ms / 1000.0,
                render.end_block);
  }
  const size_t end_frame = render.end_block >= 0 ? static_cast<size_t>(render.end_block) * render.block_frames
                                                 : render.pcm.size() / 2;
  const Levels all = measure_levels(render, 0, end_frame);
  std::printf("whole song: peak %d (%.2f dBFS), RMS %.2f dBFS (left %.2f, right %.2f), clamped samples %lld\n",
              all.peak, to_dbfs(all.peak / 32768.0), to_dbfs(all.rms), to_dbfs(all.rms_left),
              to_dbfs(all.rms_right), static_cast<long long>(all.clamped));
  const std::vector<OrderSpan> spans = order_spans(render);
  std::printf("order  start s   RMS dBFS  peak dBFS  L-R dB\n");
  for (int order = 0; order <= song_end_order; ++order) {
    const Levels l = measure_levels(render, spans[order].first, spans[order].end);
    std::printf("%5d  %7.2f  %8.2f  %9.2f  %6.2f\n", order, spans[order].first / double(render.rate),
                to_dbfs(l.rms), to_dbfs(l.peak / 32768.0), to_dbfs(l.rms_left) - to_dbfs(l.rms_right));
  }
  if (!write_wav(argv[1], render, end_frame)) {
    std::fprintf(stderr, "song_report: cannot write %s\n", argv[1]);
    return 1;
  }
  if (solo) {
    std::printf("\nRMS dBFS of each instrument alone, per order (. below -60)\n%-10s", "");
    for (int order = 0; order <= song_end_order; ++order) std::printf("%4d", order);
    std::printf("\n");
    for (int instrument = 1; instrument <= 16; ++instrument) {
      SongRender alone;
      int keep = instrument;
      if (!render_builtin_song(alone, sample_gen_callback, keep_instrument, &keep, 0, 200000, error)) {
        std::fprintf(stderr, "song_report: %s\n", error.c_str());
        return 1;
      }
      std::printf("%-10s", instrument_names[instrument - 1]);
      const std::vector<OrderSpan> own = order_spans(alone);
      for (int order = 0; order <= song_end_order; ++order) {
        const double db = to_dbfs(measure_levels(alone, own[order].first, own[order].end).rms);
        if (db < -60.0) {
          std::printf("   .");
        } else {
          std::printf("%4.0f", db);
        }
      }
      std::printf("\n");
    }
  }
  return 0;
}
