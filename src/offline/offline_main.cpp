#include "offline/offline_main.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/builtin_song.h"
#include "files/output_file.h"
#include "files/png_writer.h"
#include "files/wav_writer.h"
#include "host/frame_loop.h"
#include "offline/asciicast.h"
#include "offline/offline_show.h"
#include "offline/song_export.h"
#include "platform/shared/escape_codes.h"
#include "platform/shared/stop_request.h"
#include "platform/shared/terminal_encoder.h"
#include "textmode/cell_image.h"
#include "textmode/glyph_font.h"

namespace {

constexpr int sound_rate = builtin_song_sample_rate;

// A video's worth of frames is thousands of pictures: those are deflated at
// a faster level (half the time of the default for a third more bytes).
constexpr int picture_level = 6;
constexpr int video_frame_level = 3;

std::vector<uint8_t> picture_png(const CellBuffer& cells, int level) {
  const std::vector<uint8_t> rgb = cells_to_rgb(cells.cells, cell_columns, cell_rows, cell_columns);
  return encode_png_rgb(cell_columns * glyph_width, cell_rows * glyph_height, rgb, level);
}

// Collects what the outputs need from each frame; the first failure ends
// the run and is kept for the message.
class Outputs final : public OfflineSink {
 public:
  explicit Outputs(const CommandLine& line) : line_(line) {}

  bool open() {
    if (!line_.cast_path.empty()) {
      cast_ = std::make_unique<OutputFile>(line_.cast_path);
      if (!cast_->open()) return fail(cast_->error());
      ColourMode mode = ColourMode::standard16;
      if (!line_.colours.empty()) mode = choose_colour_mode(nullptr, nullptr, line_.colours.c_str());
      Rgb colours[16];
      console_colours(colours);
      encoder_ = std::make_unique<TerminalEncoder>(mode, colours);
      encoder_->set_terminal_size(cell_columns, cell_rows);
      const std::string header = asciicast_header(cell_columns, cell_rows, run_title, colours);
      if (!cast_->write(header.data(), header.size())) return fail(cast_->error());
    }
    if (!line_.wav_path.empty()) {
      wav_ = std::make_unique<OutputFile>(line_.wav_path);
      if (!wav_->open()) return fail(wav_->error());
    }
    if (!line_.png_path.empty()) {
      png_ = std::make_unique<OutputFile>(line_.png_path);
      if (!png_->open()) return fail(png_->error());
      png_ms_ = std::llround(line_.png_seconds * 1000.0);
    }
    if (!line_.frames_dir.empty()) {
      std::string error;
      if (!make_folder(line_.frames_dir, &error)) return fail(error);
    }
    return true;
  }

  bool frame(int index, uint32_t ms, SongPosition, const CellBuffer& cells) override {
    // Ctrl-C and the like end the run as a failure: the files not yet
    // complete are removed on the way out.
    if (stop_signal_received()) return fail("interrupted; the files not yet complete are not written");
    if (cast_ && !cast_frame(ms, cells)) return false;
    if (png_ && !png_done_ && ms >= png_ms_) {
      const std::vector<uint8_t> bytes = picture_png(cells, picture_level);
      if (!png_->write(bytes.data(), bytes.size()) || !png_->commit()) return fail(png_->error());
      png_done_ = true;
    }
    if (!line_.frames_dir.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%05d.png", index);
      const std::vector<uint8_t> bytes = picture_png(cells, video_frame_level);
      std::string error;
      if (!write_file_atomically(line_.frames_dir + name, bytes.data(), bytes.size(), &error))
        return fail(error);
    }
    // A picture alone needs no more of the show than its moment.
    const bool more_wanted = cast_ || wav_ || !line_.frames_dir.empty() || (png_ && !png_done_);
    return more_wanted;
  }

  void sound(const int16_t* frames, int frame_count) override {
    if (wav_) pcm_.insert(pcm_.end(), frames, frames + 2 * static_cast<size_t>(frame_count));
  }

  // After the run: the files that are written whole at the end.
  bool finish(const OfflineResult& result) {
    if (!error_.empty()) return false;
    if (png_ && !png_done_) {
      char text[96];
      std::snprintf(text, sizeof text, "--png: the show ends at %.2f s, before %.2f s",
                    result.last_ms / 1000.0, line_.png_seconds);
      return fail(text);
    }
    if (cast_) {
      // Back to the terminal's defaults for whoever plays it in a terminal.
      std::string out;
      std::string bytes(escape::sgr_reset);
      bytes += escape::autowrap_on;
      bytes += escape::cursor_show;
      // At the last frame's time, so the recording lasts as long as the show
      // even when its last frames changed nothing.
      append_asciicast_output(out, result.last_ms / 1000.0, bytes);
      if (!cast_->write(out.data(), out.size()) || !cast_->commit()) return fail(cast_->error());
    }
    if (wav_) {
      const size_t frames = pcm_.size() / 2;
      uint8_t header[wav_header_size];
      wav_header(header, 2, sound_rate, static_cast<uint32_t>(frames));
      std::vector<uint8_t> data(pcm_.size() * 2);
      for (size_t i = 0; i < pcm_.size(); ++i) {
        const auto v = static_cast<uint16_t>(pcm_[i]);
        data[2 * i] = static_cast<uint8_t>(v);
        data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      if (!wav_->write(header, sizeof header) || !wav_->write(data.data(), data.size()) || !wav_->commit())
        return fail(wav_->error());
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
  }

  // A frame whose cells did not change adds nothing to a recording: the
  // player keeps showing the last one.
  bool cast_frame(uint32_t ms, const CellBuffer& cells) {
    if (cast_started_ && std::memcmp(cells.cells, last_cells_.cells, sizeof cells.cells) == 0) return true;
    std::string bytes;
    if (!cast_started_) {
      bytes += escape::autowrap_off;
      bytes += escape::cursor_hide;
      encoder_->append_clear(bytes);
      cast_started_ = true;
    }
    encoder_->append_frame(cells, bytes);
    last_cells_ = cells;
    event_.clear();
    append_asciicast_output(event_, ms / 1000.0, bytes);
    if (!cast_->write(event_.data(), event_.size())) return fail(cast_->error());
    return true;
  }

  const CommandLine& line_;
  std::string error_;
  std::unique_ptr<OutputFile> cast_, wav_, png_;
  std::unique_ptr<TerminalEncoder> encoder_;
  CellBuffer last_cells_{};
  bool cast_started_ = false;
  std::string event_;
  long long png_ms_ = 0;
  bool png_done_ = false;
  std::vector<int16_t> pcm_;
};

// The module with its synthesised samples. Made after the show has run:
// rendering the samples moves the synthesiser's shared state, which the
// show's own loading of the song must find as a fresh start finds it.
bool export_module(const std::string& path) {
  std::vector<uint8_t> xm;
  std::string error;
  if (!export_builtin_song(xm, error)) {
    std::fprintf(stderr, "qelv4: --export-xm: %s\n", error.c_str());
    return false;
  }
  if (!write_file_atomically(path, xm.data(), xm.size(), &error)) {
    std::fprintf(stderr, "qelv4: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int offline_main(const CommandLine& line) {
  // Also ignores SIGPIPE: a reader that goes away is a failed write, reported.
  install_signal_handlers();
  const bool show_needed = !line.wav_path.empty() || !line.cast_path.empty() || !line.png_path.empty() ||
                           !line.frames_dir.empty();
  if (show_needed) {
    const int fps = line.frames_per_second > 0 ? line.frames_per_second : recording_frames_per_second;
    Outputs outputs(line);
    bool ok = outputs.open();
    if (ok) {
      const OfflineResult result = run_offline_show(fps, outputs);
      if (!result.started) {
        std::fprintf(stderr, "qelv4: the show did not start (the built-in song does not load)\n");
        return 1;
      }
      ok = outputs.finish(result);
    }
    if (!ok) {
      std::fprintf(stderr, "qelv4: %s\n", outputs.error().c_str());
      return 1;
    }
  }
  if (!line.export_xm_path.empty() && !export_module(line.export_xm_path)) return 1;
  return 0;
}
