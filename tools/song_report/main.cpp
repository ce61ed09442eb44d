// song_report --export-xm OUT.xm: writes the built-in song as a standalone
// XM file whose samples hold the synthesised notes, for any XM player.
//
// song_report --samples: prints the levels of every synthesised sample.
//
// song_report [--solo] OUT.wav: renders the built-in song with the
// synthesised instruments up to the show's end mark, writes it as a WAV file
// and prints its levels, overall and per order. With --solo it also renders
// every instrument alone and prints its level per order, to show where each
// one sounds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/command_line.h"
#include "data/instrument_presets.h"
#include "files/output_file.h"
#include "offline/song_export.h"
#include "player/song.h"
#include "song_report/song_render.h"
#include "synth/instrument_render.h"

namespace {

// An instrument's preset without ".kef", primed where an earlier instrument
// plays the same preset, so that each line of a report names one instrument.
std::string instrument_name(int index) {
  const std::string file = instrument_presets[index].file;
  std::string name = file.substr(0, file.find('.'));
  for (int earlier = 0; earlier < index; ++earlier) {
    if (instrument_presets[earlier].preset == instrument_presets[index].preset) return name + "'";
  }
  return name;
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


// Peak and RMS of every rendered sample: over its first 100 ms (the attack)
// and over its whole length.
int print_sample_levels() {
  SongRender render;
  std::string error;
  struct Context {
    std::vector<std::string> lines;
  } context;
  auto inspect = [](Song* song, void* raw) {
    auto* c = static_cast<Context*>(raw);
    for (int i = 0; i < song->instrument_count; ++i) {
      const Sample* s = song->instruments[i].samples[0];
      double sum = 0.0;
      double head = 0.0;
      int peak = 0;
      const uint32_t head_points = std::min<uint32_t>(s->length, 4410);
      for (uint32_t k = 0; k < s->length; ++k) {
        const double v = s->data[k];
        sum += v * v;
        if (k < head_points) head += v * v;
        peak = std::max(peak, std::abs(int(s->data[k])));
      }
      char line[160];
      std::snprintf(line, sizeof line, "%2d %-10s peak %6d (%6.2f dBFS)  RMS first 100 ms %7.2f dBFS, whole %7.2f dBFS",
                    i + 1, instrument_name(i).c_str(), peak, to_dbfs(peak / 32768.0),
                    to_dbfs(std::sqrt(head / head_points) / 32768.0),
                    to_dbfs(std::sqrt(sum / s->length) / 32768.0));
      c->lines.push_back(line);
      if (s->loop_kind == xm::loop_forward) {
        // How far the loop's wrap jumps, against the usual step between
        // neighbouring points.
        const uint32_t end = s->loop_start + s->loop_length;
        double steps = 0.0;
        for (uint32_t k = s->loop_start; k + 1 < end; ++k) steps += std::abs(s->data[k + 1] - s->data[k]);
        std::snprintf(line, sizeof line, "   loop %u..%u: wrap jump %d, mean step %.1f", s->loop_start, end,
                      std::abs(s->data[end - 1] - s->data[s->loop_start]), steps / (s->loop_length - 1));
        c->lines.push_back(line);
      }
    }
  };
  if (!render_builtin_song(render, sample_gen_callback, inspect, &context, 0, 1, error)) {
    std::fprintf(stderr, "song_report: %s\n", error.c_str());
    return 1;
  }
  for (const auto& line : context.lines) std::printf("%s\n", line.c_str());
  return 0;
}

int export_xm(const char* path) {
  std::vector<uint8_t> xm;
  std::string error;
  if (!export_builtin_song(xm, error)) {
    std::fprintf(stderr, "song_report: %s\n", error.c_str());
    return 1;
  }
  // Through the temporary-name writer: a full disk or a file-size limit
  // leaves no truncated module behind.
  OutputFile file(path);
  if (!file.open() || !file.write(xm.data(), xm.size()) || !file.commit()) {
    std::fprintf(stderr, "song_report: %s\n", file.error().c_str());
    return 1;
  }
  std::printf("wrote %s: %zu bytes\n", path, xm.size());
  return 0;
}

const ToolCommandLine tool{"song_report",
                           "usage: song_report [--solo] OUT.wav\n"
                           "       song_report --samples\n"
                           "       song_report --export-xm OUT.xm\n"
                           "\n"
                           "Renders the built-in song with its synthesised instruments up to the show's\n"
                           "end mark, writes it to OUT.wav (44100 Hz, 16-bit stereo) and prints its\n"
                           "levels, overall and per order.\n"
                           "\n"
                           "  -s, --solo            also render each instrument alone and print its\n"
                           "                        level per order\n"
                           "      --samples         print the levels of every synthesised sample instead\n"
                           "  -x, --export-xm FILE  write the song with its synthesised samples as a\n"
                           "                        standard XM file instead\n"
                           "  -h, --help            show this help and exit\n"
                           "  -V, --version         show the version and exit\n"
                           "\n"
                           "Exit status: 0 on success, 1 when the song cannot be rendered or a file\n"
                           "cannot be written, 2 for a usage error.\n"};

// The long-only option's value, outside the range of the short letters.
constexpr int samples_option = 256;

}  // namespace

int main(int argc, char** argv) {
  bool solo = false;
  bool samples = false;
  const char* export_path = nullptr;
  const option own[] = {{"solo", no_argument, nullptr, 's'},
                        {"samples", no_argument, nullptr, samples_option},
                        {"export-xm", required_argument, nullptr, 'x'},
                        {}};
  int status = parse_options(tool, argc, argv, own, "sx:", [&](int c, const char* value) {
    if (c == 's') solo = true;
    if (c == samples_option) samples = true;
    if (c == 'x') export_path = value;
    return -1;
  });
  if (status >= 0) return status;
  // The three forms do different work; a mix of them is a mistake rather
  // than a request for both.
  if (export_path != nullptr || samples) {
    if (export_path != nullptr && samples) return usage_error(tool, "--samples and --export-xm are separate uses");
    if (solo) {
      return usage_error(tool, "--solo goes with OUT.wav, not with %s", samples ? "--samples" : "--export-xm");
    }
    status = check_operands(tool, argc, argv, {}, 0);
    if (status >= 0) return status;
    return samples ? print_sample_levels() : export_xm(export_path);
  }
  status = check_operands(tool, argc, argv, {"OUT.wav"}, 1);
  if (status >= 0) return status;
  const char* out_path = argv[optind];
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
  if (!write_wav(out_path, render, end_frame)) {
    std::fprintf(stderr, "song_report: cannot write %s\n", out_path);
    return 1;
  }
  if (solo) {
    std::printf("\nRMS dBFS of each instrument alone, per order (. below -60)\n%-10s", "");
    for (int order = 0; order <= song_end_order; ++order) std::printf("%4d", order);
    std::printf("\n");
    for (int instrument = 1; instrument <= instrument_preset_count; ++instrument) {
      SongRender alone;
      uint32_t keep = 1u << instrument;
      if (!render_builtin_song(alone, sample_gen_callback, keep_instruments, &keep, 0, 200000, error)) {
        std::fprintf(stderr, "song_report: %s\n", error.c_str());
        return 1;
      }
      std::printf("%-10s", instrument_name(instrument - 1).c_str());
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
