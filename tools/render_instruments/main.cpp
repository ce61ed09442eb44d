// render_instruments OUTDIR
// Renders instruments 0..15 through the sample callback in instrument order,
// exactly as the module loader does (the shared noise position carries from
// one to the next), into OUTDIR/instrument_NN.wav (44100 Hz, 16-bit, mono),
// and prints the level and spectrum figures of each.
#include <cstdio>
#include <string>
#include <vector>

#include "analysis.h"
#include "common/command_line.h"
#include "data/builtin_song.h"
#include "data/embedded_files.h"
#include "files/wav_writer.h"
#include "synth/instrument_render.h"
#include "synth/oscillator.h"

namespace {

constexpr int instrument_count = 16;

// The song's sample length in points for an instrument: its held and release
// parts at the song's rate.
int sample_points(int instrument) {
  const uint8_t* data = embedded_file_data(embedded_file_table[instrument].name);
  int size = embedded_file_size(embedded_file_table[instrument].name);
  if (!data) return 0;
  PresetDocument document;
  PresetHeader header = parse_preset(document, data, static_cast<size_t>(size));
  return static_cast<int>(builtin_song_sample_rate * header.note_on_seconds) +
         static_cast<int>(builtin_song_sample_rate * header.note_off_seconds);
}

const ToolCommandLine tool{"render_instruments",
                           "usage: render_instruments OUTDIR\n"
                           "\n"
                           "Renders the song's 16 synthesised instruments as the show does at start-up\n"
                           "into OUTDIR/instrument_00.wav .. instrument_15.wav (44100 Hz, 16-bit, mono)\n"
                           "and prints the level and spectrum figures of each.\n"
                           "\n"
                           "  -h, --help      show this help and exit\n"
                           "  -V, --version   show the version and exit\n"
                           "\n"
                           "Exit status: 0 when every file was written, 1 when one could not be\n"
                           "written, 2 for a usage error.\n"};

}  // namespace

int main(int argc, char** argv) {
  const option own[] = {{}};
  int status = parse_options(tool, argc, argv, own, "", [](int, const char*) { return -1; });
  if (status < 0) status = check_operands(tool, argc, argv, {"OUTDIR"}, 1);
  if (status >= 0) return status;
  const std::string out_dir = argv[optind];
  synth_reset_shared_state();
  for (int i = 0; i < instrument_count; ++i) {
    const int points = sample_points(i);
    const int byte_count = 2 * points;
    // The loader's buffer: zero-filled, 2 x length + 16 bytes.
    std::vector<uint8_t> buffer(static_cast<size_t>(byte_count) + 16, 0);
    sample_gen_callback(buffer.data(), byte_count, 16, i, 0);
    buffer.resize(static_cast<size_t>(byte_count));

    std::vector<int16_t> samples(static_cast<size_t>(points));
    for (int k = 0; k < points; ++k) {
      samples[k] = static_cast<int16_t>(buffer[2 * k] | (buffer[2 * k + 1] << 8));
    }
    char name[64];
    std::snprintf(name, sizeof name, "/instrument_%02d.wav", i);
    if (!write_wav16(out_dir + name, 1, builtin_song_sample_rate, samples.data(), samples.size())) {
      std::fprintf(stderr, "%s%s: cannot write\n", out_dir.c_str(), name);
      return 1;
    }
    InstrumentFigures figures = analyse_instrument(samples.data(), points, builtin_song_sample_rate);
    std::printf("%2d %-13s %6d bytes  %s\n", i, embedded_file_table[i].name, byte_count,
                describe(figures).c_str());
  }
  return 0;
}
