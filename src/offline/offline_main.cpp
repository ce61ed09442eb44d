#include "offline/offline_main.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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

namespace fs = std::filesystem;

namespace {

constexpr int sound_rate = builtin_song_sample_rate;
constexpr int usage_status = 2;

// A video's worth of frames is thousands of pictures: those are deflated at
// a faster level (half the time of the default for a third more bytes).
constexpr int picture_level = 6;
constexpr int video_frame_level = 3;
// A compressed cast is made once and served many times: the smallest level.
constexpr int cast_gzip_level = 9;

// The cells drawn with the show's font as 640 x 600 palette entries, the
// entry being the console colour: the pixels of cells_to_rgb, stored as a
// 16-colour PNG.
std::vector<uint8_t> picture_png(const CellBuffer& cells, int level) {
  constexpr int width = cell_columns * glyph_width;
  std::vector<uint8_t> indices(static_cast<size_t>(width) * cell_rows * glyph_height);
  for (int row = 0; row < cell_rows; ++row)
    for (int column = 0; column < cell_columns; ++column) {
      const uint16_t cell = cells.cells[row * cell_columns + column];
      const uint8_t* glyph = glyph_font + (cell & 0xFF) * glyph_height;
      const auto fg = static_cast<uint8_t>(cell >> 8 & 15), bg = static_cast<uint8_t>(cell >> 12 & 15);
      for (int y = 0; y < glyph_height; ++y) {
        uint8_t* out = &indices[static_cast<size_t>(row * glyph_height + y) * width + column * glyph_width];
        for (int x = 0; x < glyph_width; ++x) out[x] = (glyph[y] >> x) & 1 ? fg : bg;
      }
    }
  static const auto palette = [] {
    std::array<uint8_t, 48> p{};
    for (int i = 0; i < 16; ++i) {
      const Rgb8 c = cell_colour(i);
      p[3 * i] = c.r, p[3 * i + 1] = c.g, p[3 * i + 2] = c.b;
    }
    return p;
  }();
  return encode_png_indexed16(width, cell_rows * glyph_height, indices, palette.data(), level);
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string size_text(uint64_t bytes) {
  char text[32];
  if (bytes >= 1000000) std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  else std::snprintf(text, sizeof text, "%.0f kB", bytes / 1e3);
  return text;
}

// "frame-00042.png": the names --frames writes, and the only ones it replaces.
bool is_frame_name(const std::string& name) {
  if (name.size() != 15 || name.compare(0, 6, "frame-") != 0 || name.compare(11, 4, ".png") != 0) return false;
  return std::all_of(name.begin() + 6, name.begin() + 11, [](char c) { return c >= '0' && c <= '9'; });
}

// What the command line asks that cannot be: two outputs that are one file,
// a picture after the show's end. The message, or empty.
std::string usage_fault(const CommandLine& line, int fps) {
  std::vector<std::pair<std::string, std::string>> files;  // option, path
  if (!line.wav_path.empty()) files.emplace_back("--wav", line.wav_path);
  if (!line.export_xm_path.empty()) files.emplace_back("--export-xm", line.export_xm_path);
  if (!line.cast_path.empty()) files.emplace_back("--cast", line.cast_path);
  for (const CommandLine::Picture& picture : line.pictures) files.emplace_back("--png", picture.path);
  if (!line.frames_dir.empty()) files.emplace_back("--frames", line.frames_dir);
  for (size_t a = 0; a < files.size(); ++a)
    for (size_t b = a + 1; b < files.size(); ++b)
      if (same_output(files[a].second, files[b].second))
        return files[a].first + " " + files[a].second + " and " + files[b].first + " " + files[b].second +
               " name one file";
  if (!line.frames_dir.empty()) {
    // A file among the frames would be replaced by one, or replace one.
    const std::string folder = output_target(line.frames_dir + "/x");
    for (const auto& [option, path] : files) {
      const std::string target = output_target(path);
      const fs::path as_path(target);
      if (option != "--frames" && is_frame_name(as_path.filename().string()) &&
          fs::path(folder).parent_path() == as_path.parent_path())
        return option + " " + path + " is one of the frames of --frames " + line.frames_dir;
    }
  }
  const uint32_t last_ms = offline_last_frame_ms(fps);
  for (const CommandLine::Picture& picture : line.pictures)
    if (std::llround(picture.seconds * 1000.0) > last_ms) {
      char text[160];
      std::snprintf(text, sizeof text, "--png: %g s is after the show's end (its last frame is at %s)",
                    picture.seconds, seconds_text(last_ms / 1000.0).c_str());
      return text;
    }
  return {};
}

// The frames of --frames, encoded and written by worker threads while the
// show goes on, into a hidden folder inside DIR. Only when every frame is
// written do they take their real names there, after the frames of an
// earlier run are removed: DIR never holds a mix of two runs, and a failed
// or interrupted run leaves DIR as it was.
class FrameFolder {
 public:
  FrameFolder(std::string folder, bool force) : folder_(std::move(folder)), force_(force) {}
  ~FrameFolder() { abandon(); }

  bool open() {
    if (!make_folder(folder_, &error_, &created_)) return false;
    std::error_code code;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, code))
      if (is_frame_name(entry.path().filename().string())) old_frames_.push_back(entry.path());
    if (code) return fail("cannot read " + folder_ + ": " + code.message());
    std::sort(old_frames_.begin(), old_frames_.end());
    if (!old_frames_.empty() && !force_)
      return fail("--frames: " + folder_ + " already holds frames (" + old_frames_.front().filename().string() +
                  " ...); remove them, or add --force to replace them");
    temporary_ = make_temporary_folder(folder_, "frames", &error_);
    if (temporary_.empty()) return false;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 8u);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
    return true;
  }

  // Queues one frame; waits while the workers are behind. False once a
  // frame could not be written.
  bool add(int index, const CellBuffer& cells) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < 2 * workers_.size() || failed_; });
    if (failed_) return false;
    queue_.emplace_back(index, cells);
    ++count_;
    ready_.notify_one();
    return true;
  }

  // Waits for the workers and moves the frames into place.
  bool finish() {
    stop_workers();
    if (failed_) return false;
    std::error_code code;
    for (const fs::path& old : old_frames_) {
      fs::remove(old, code);
      if (code) return fail("cannot remove " + old.string() + ": " + code.message());
    }
    old_frames_.clear();
    char name[32];
    for (int index = 0; index < count_; ++index) {
      std::snprintf(name, sizeof name, "frame-%05d.png", index);
      fs::rename(fs::path(temporary_) / name, fs::path(folder_) / name, code);
      if (code) return fail("cannot write " + (fs::path(folder_) / name).string() + ": " + code.message());
    }
    fs::remove(temporary_, code);
    temporary_.clear();
    created_ = false;
    return true;
  }

  // Removes what this run wrote: the hidden folder, and DIR if the run made it.
  void abandon() {
    stop_workers();
    std::error_code code;
    if (!temporary_.empty()) fs::remove_all(temporary_, code);
    temporary_.clear();
    if (created_) fs::remove(folder_, code);  // only while empty
    created_ = false;
  }

  int count() const { return count_; }
  const std::string& folder() const { return folder_; }
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) error_ = message;
    failed_ = true;
    room_.notify_all();
    return false;
  }

  void work() {
    for (;;) {
      std::pair<int, CellBuffer> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
        room_.notify_one();
      }
      char name[32];
      std::snprintf(name, sizeof name, "frame-%05d.png", job.first);
      const std::vector<uint8_t> bytes = picture_png(job.second, video_frame_level);
      std::string error;
      if (!write_file_atomically((fs::path(temporary_) / name).string(), bytes.data(), bytes.size(), &error)) {
        // Named by where the frame was going, not by the hidden folder.
        const size_t colon = error.rfind(": ");
        fail("cannot write " + (fs::path(folder_) / name).string() +
             (colon != std::string::npos ? error.substr(colon) : std::string()));
      }
    }
  }

  void stop_workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      if (failed_) queue_.clear();
    }
    ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  std::string folder_, temporary_, error_;
  bool force_, created_ = false;
  std::vector<fs::path> old_frames_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::pair<int, CellBuffer>> queue_;
  bool closing_ = false, failed_ = false;
  int count_ = 0;
};

// While standard error is a terminal: one line redrawn in place with the
// show time and the outputs, gone at the end. Nothing otherwise.
class Progress {
 public:
  // `on`: standard error is a terminal, and no output is the stream that
  // may be going to that same terminal.
  Progress(std::string outputs, bool on) : outputs_(std::move(outputs)), on_(on) {}

  void show(uint32_t ms) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    constexpr int width = 20;
    const double part = std::min(1.0, ms / static_cast<double>(show_end_ms));
    const int filled = static_cast<int>(part * width);
    std::string line = std::string(escape::erase_line_from_start) + "qelv4: [" + std::string(filled, '#') + std::string(width - filled, '-') + "] ";
    char time[48];
    std::snprintf(time, sizeof time, "%5.1f / %.1f s  ", ms / 1000.0, show_end_ms / 1000.0);
    line += time;
    line += outputs_;
    // Within 80 columns, so that it never wraps onto a second line.
    if (line.size() > 79 + escape::erase_line_from_start.size()) line.resize(79 + escape::erase_line_from_start.size());
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }

  void clear() {
    if (!drawn_) return;
    std::fputs(std::string(escape::erase_line_from_start).c_str(), stderr);
    std::fflush(stderr);
    drawn_ = false;
  }

  bool on() const { return on_; }

 private:
  std::string outputs_;
  bool on_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Collects what the outputs need from each frame; the first failure ends
// the run and is kept for the message.
class Outputs final : public OfflineSink {
 public:
  Outputs(const CommandLine& line, Progress& progress) : line_(line), progress_(progress) {}

  bool open() {
    if (!line_.cast_path.empty()) {
      const bool compressed = ends_with(line_.cast_path, ".gz");
      cast_ = std::make_unique<OutputFile>(line_.cast_path,
                                           compressed ? OutputFile::Content::binary : OutputFile::Content::text);
      if (compressed) cast_->compress_gzip(cast_gzip_level);
      if (!cast_->open()) return fail(cast_->error());
      // Recordings are for any player: the 16 colours with the show's
      // palette, unless --colors asks for another mode.
      cast_mode_ = ColourMode::standard16;
      if (!line_.colours.empty()) cast_mode_ = choose_colour_mode(nullptr, nullptr, line_.colours.c_str());
      console_colours(colours_);
      encoder_ = std::make_unique<TerminalEncoder>(cast_mode_, colours_);
      encoder_->set_terminal_size(cell_columns, cell_rows);
      const std::string header = asciicast_header(cell_columns, cell_rows, run_title, colours_);
      if (!cast_->write(header.data(), header.size())) return fail(cast_->error());
    }
    if (!line_.wav_path.empty()) {
      wav_ = std::make_unique<OutputFile>(line_.wav_path);
      if (!wav_->open()) return fail(wav_->error());
      // The sizes go into the header at the end; a pipe keeps the lengths
      // that say "read to the end", as WAV readers of streams expect.
      uint8_t header[wav_header_size];
      wav_header(header, 2, sound_rate, 0);
      if (wav_->streaming()) {
        std::memset(header + 4, 0xff, 4);
        std::memset(header + 40, 0xff, 4);
      }
      if (!wav_->write(header, sizeof header)) return fail(wav_->error());
    }
    for (const CommandLine::Picture& picture : line_.pictures) {
      pictures_.push_back({std::make_unique<OutputFile>(picture.path), std::llround(picture.seconds * 1000.0)});
      if (!pictures_.back().file->open()) return fail(pictures_.back().file->error());
    }
    if (!line_.frames_dir.empty()) {
      frames_ = std::make_unique<FrameFolder>(line_.frames_dir, line_.force);
      if (!frames_->open()) return fail(frames_->error());
    }
    return true;
  }

  bool frame(int index, uint32_t ms, SongPosition, const CellBuffer& cells) override {
    progress_.show(ms);
    // Ctrl-C and the like end the run: the files not yet complete are
    // removed on the way out.
    if (stop_signal_received()) return fail("interrupted");
    if (cast_ && !cast_frame(ms, cells)) return false;
    for (Picture& picture : pictures_) {
      if (picture.done || ms < picture.ms) continue;
      const std::vector<uint8_t> bytes = picture_png(cells, picture_level);
      if (!picture.file->write(bytes.data(), bytes.size()) || !picture.file->commit())
        return fail(picture.file->error());
      picture.done = true;
    }
    if (frames_ && !frames_->add(index, cells)) return fail(frames_->error());
    if (!wav_failed_.empty()) return fail(wav_failed_);
    // A picture alone needs no more of the show than its moment.
    bool more_wanted = cast_ || wav_ || frames_;
    for (const Picture& picture : pictures_) more_wanted = more_wanted || !picture.done;
    return more_wanted;
  }

  void sound(const int16_t* frames, int frame_count) override {
    if (!wav_ || !wav_failed_.empty()) return;
    // Little-endian whatever the host's byte order, block by block.
    const size_t samples = 2 * static_cast<size_t>(frame_count);
    block_.resize(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
      const auto v = static_cast<uint16_t>(frames[i]);
      block_[2 * i] = static_cast<uint8_t>(v);
      block_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (!wav_->write(block_.data(), block_.size())) wav_failed_ = wav_->error();
    wav_frames_ += static_cast<uint64_t>(frame_count);
  }

  // After the run: the files that are complete only at the end.
  bool finish(const OfflineResult& result) {
    if (!error_.empty()) return false;
    for (const Picture& picture : pictures_)
      if (!picture.done)
        return fail("--png: the show ended at " + seconds_text(result.last_ms / 1000.0) + ", before " +
                    seconds_text(picture.ms / 1000.0));
    if (cast_) {
      // Back to the terminal's defaults (and its own palette) for whoever
      // plays it in a terminal.
      std::string out;
      std::string bytes(escape::sgr_reset);
      if (cast_mode_ == ColourMode::standard16) bytes += escape::palette_reset;
      bytes += escape::autowrap_on;
      bytes += escape::cursor_show;
      // At the last frame's time, so the recording lasts as long as the show
      // even when its last frames changed nothing.
      append_asciicast_output(out, result.last_ms / 1000.0, bytes);
      if (!cast_->write(out.data(), out.size()) || !cast_->commit()) return fail(cast_->error());
      written_.push_back(line_.cast_path + " (" + size_text(cast_->bytes_written()) + ")");
    }
    if (wav_) {
      if (!wav_->streaming()) {
        uint8_t header[wav_header_size];
        wav_header(header, 2, sound_rate, static_cast<uint32_t>(wav_frames_));
        if (!wav_->rewrite(0, header, sizeof header)) return fail(wav_->error());
      }
      if (!wav_->commit()) return fail(wav_->error());
      written_.push_back(line_.wav_path + " (" + size_text(wav_->bytes_written()) + ")");
    }
    for (const Picture& picture : pictures_) written_.push_back(picture.file->path());
    if (frames_) {
      if (!frames_->finish()) return fail(frames_->error());
      written_.push_back(std::to_string(frames_->count()) + " frames in " + frames_->folder());
    }
    return true;
  }

  const std::string& error() const { return error_; }
  std::vector<std::string>& written() { return written_; }

 private:
  struct Picture {
    std::unique_ptr<OutputFile> file;
    long long ms = 0;
    bool done = false;
  };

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
      // In 16 colours the picture is in the terminal's palette entries: the
      // recording sets them to the show's (and the end puts the terminal's
      // back), so a terminal that replays it shows the colours meant, as the
      // header's theme does for web players.
      if (cast_mode_ == ColourMode::standard16) append_palette(bytes);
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

  void append_palette(std::string& out) const {
    static const char hex[] = "0123456789abcdef";
    auto two = [&](uint8_t v) {
      out += hex[v >> 4];
      out += hex[v & 15];
    };
    for (int entry = 0; entry < 16; ++entry) {
      const Rgb& c = colours_[ansi_colour_number(entry) | (entry & 8)];
      out += escape::palette_set_begin;
      out += std::to_string(entry);
      out += escape::palette_set_separator;
      two(c.r), out += '/', two(c.g), out += '/', two(c.b);
      out += escape::palette_set_end;
    }
  }

  const CommandLine& line_;
  Progress& progress_;
  std::string error_;
  std::unique_ptr<OutputFile> cast_, wav_;
  std::vector<Picture> pictures_;
  std::unique_ptr<FrameFolder> frames_;
  std::unique_ptr<TerminalEncoder> encoder_;
  ColourMode cast_mode_ = ColourMode::standard16;
  Rgb colours_[16]{};
  CellBuffer last_cells_{};
  bool cast_started_ = false;
  std::string event_;
  std::vector<uint8_t> block_;
  uint64_t wav_frames_ = 0;
  std::string wav_failed_;
  std::vector<std::string> written_;
};

// The module with its synthesised samples. Made after the show has run:
// rendering the samples moves the synthesiser's shared state, which the
// show's own loading of the song must find as a fresh start finds it.
bool export_module(const std::string& path, std::vector<std::string>& written) {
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
  written.push_back(path + " (" + size_text(xm.size()) + ")");
  return true;
}

std::string outputs_named(const CommandLine& line) {
  std::string names;
  auto add = [&](const std::string& name) { names += (names.empty() ? "" : " ") + name; };
  if (!line.cast_path.empty()) add(line.cast_path);
  if (!line.wav_path.empty()) add(line.wav_path);
  for (const CommandLine::Picture& picture : line.pictures) add(picture.path);
  if (!line.frames_dir.empty()) add(line.frames_dir + "/");
  if (!line.export_xm_path.empty()) add(line.export_xm_path);
  return names;
}

}  // namespace

int offline_main(const CommandLine& line) {
  const int fps = line.frames_per_second > 0 ? line.frames_per_second : recording_frames_per_second;
  const std::string fault = usage_fault(line, fps);
  if (!fault.empty()) {
    std::fprintf(stderr, "qelv4: %s; try --help\n", fault.c_str());
    return usage_status;
  }
  // Also ignores SIGPIPE: a reader that goes away is a failed write, reported.
  install_signal_handlers();
  const bool to_standard_output = line.wav_path == "-" || line.cast_path == "-" || line.export_xm_path == "-" ||
                                  std::any_of(line.pictures.begin(), line.pictures.end(),
                                              [](const CommandLine::Picture& p) { return p.path == "-"; });
  Progress progress(outputs_named(line), standard_error_is_terminal() && !to_standard_output);
  std::vector<std::string> written;
  const bool show_needed =
      !line.wav_path.empty() || !line.cast_path.empty() || !line.pictures.empty() || !line.frames_dir.empty();
  if (show_needed) {
    Outputs outputs(line, progress);
    bool ok = outputs.open();
    if (ok) {
      const OfflineResult result = run_offline_show(fps, outputs);
      progress.clear();
      if (!result.started) {
        std::fprintf(stderr, "qelv4: the show did not start (the built-in song does not load)\n");
        return 1;
      }
      if (stop_signal_received()) ok = false;
      else ok = outputs.finish(result);
    }
    progress.clear();
    if (stop_signal_received()) {
      // The outputs not yet committed go with `outputs`.
      std::fprintf(stderr, "qelv4: interrupted; the files not yet complete are removed\n");
      return 128 + stop_signal();
    }
    if (!ok) {
      std::fprintf(stderr, "qelv4: %s\n", outputs.error().c_str());
      return outputs.error().rfind("--png: ", 0) == 0 ? usage_status : 1;
    }
    written = std::move(outputs.written());
  }
  if (!line.export_xm_path.empty()) {
    if (stop_signal_received()) {
      std::fprintf(stderr, "qelv4: interrupted; the files not yet complete are removed\n");
      return 128 + stop_signal();
    }
    if (!export_module(line.export_xm_path, written)) return 1;
  }
  if (progress.on() && !written.empty()) {
    std::string text;
    for (const std::string& name : written) text += (text.empty() ? "" : ", ") + name;
    std::fprintf(stderr, "qelv4: wrote %s\n", text.c_str());
  }
  return 0;
}
