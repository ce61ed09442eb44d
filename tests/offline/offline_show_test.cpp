// The whole show recorded by the real program, once for every case here:
// the --cast recording (compressed, as FILE.gz asks) replayed into the terminal model shows the script's
// sections where the music puts them, the --png picture is the recording's
// last screen, --wav is the song as the tools render it, and --export-xm is
// the exported module.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/terminal_model.h"
#include "effects/scrollers.h"
#include "host/frame_loop.h"
#include "host/show_script.h"
#include "offline/offline_show.h"
#include "offline/song_export.h"
#include "platform/shared/cp437.h"
#include "platform/shared/terminal_colours.h"
#include "player/module_bytes.h"
#include "player/song.h"
#include "support/child_process.h"
#include "support/program_run.h"
#include "song_report/song_render.h"
#include "synth/instrument_render.h"
#include "textmode/cell_image.h"

namespace {

constexpr int fps = 30;
constexpr double png_seconds = 115.76;

struct CastEvent {
  double seconds;
  std::string bytes;
};

// The inside of a JSON string starting at `p`, up to its closing quote.
std::string json_string(const char*& p) {
  std::string out;
  while (*p && *p != '"') {
    if (*p != '\\') {
      out += *p++;
      continue;
    }
    ++p;
    const char c = *p++;
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        const unsigned code = static_cast<unsigned>(std::strtoul(std::string(p, 4).c_str(), nullptr, 16));
        p += 4;
        // The recording escapes control bytes only.
        EXPECT_LT(code, 0x80u);
        out += static_cast<char>(code);
        break;
      }
      default: out += c;
    }
  }
  if (*p == '"') ++p;
  return out;
}

struct Cast {
  std::string header;
  std::vector<CastEvent> events;
};

Cast parse_cast(const std::string& text) {
  Cast cast;
  std::istringstream lines(text);
  std::getline(lines, cast.header);
  std::string line;
  while (std::getline(lines, line)) {
    const char* p = line.c_str();
    EXPECT_EQ(*p, '[') << line.substr(0, 40);
    CastEvent event;
    char* end = nullptr;
    event.seconds = std::strtod(p + 1, &end);
    p = end;
    EXPECT_EQ(std::string(p, 8), ", \"o\", \"");
    p += 8;
    event.bytes = json_string(p);
    EXPECT_EQ(std::string(p), "]");
    cast.events.push_back(std::move(event));
  }
  return cast;
}

// The model's screen back as console cells (character | attribute << 8).
std::vector<uint16_t> console_cells(const TerminalModel& model) {
  static const std::map<char32_t, uint8_t> code_of = [] {
    std::map<char32_t, uint8_t> codes;
    for (int c = 255; c >= 0; --c) codes[cp437_code_points[c] ? cp437_code_points[c] : U' '] = static_cast<uint8_t>(c);
    codes[U' '] = ' ';
    return codes;
  }();
  auto console_colour = [](const ModelColour& colour, int fallback) {
    if (colour.kind != ModelColour::indexed) return fallback;
    const int ansi = static_cast<int>(colour.value);
    return ansi_colour_number(ansi & 7) | (ansi & 8);
  };
  std::vector<uint16_t> cells;
  for (int y = 0; y < model.rows(); ++y)
    for (int x = 0; x < model.columns(); ++x) {
      const ModelCell& cell = model.at(x, y);
      const int attribute = console_colour(cell.foreground, 7) | console_colour(cell.background, 0) << 4;
      const auto code = code_of.find(cell.glyph);
      EXPECT_NE(code, code_of.end()) << "a glyph outside code page 437 at " << x << ", " << y;
      cells.push_back(static_cast<uint16_t>((code != code_of.end() ? code->second : 0) | attribute << 8));
    }
  return cells;
}

// RGB pixels of a PNG: 8-bit RGB, or 4-bit palette entries.
std::vector<uint8_t> decode_png(const std::string& file, int& width, int& height) {
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(file[at]) << 24 | static_cast<uint8_t>(file[at + 1]) << 16 |
                                 static_cast<uint8_t>(file[at + 2]) << 8 | static_cast<uint8_t>(file[at + 3]));
  };
  std::string packed, palette;
  int depth = 8, colour_type = 2;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = u32(at);
    const std::string type = file.substr(at + 4, 4);
    if (type == "IHDR") {
      width = static_cast<int>(u32(at + 8)), height = static_cast<int>(u32(at + 12));
      depth = static_cast<uint8_t>(file[at + 16]), colour_type = static_cast<uint8_t>(file[at + 17]);
    }
    if (type == "PLTE") palette = file.substr(at + 8, length);
    if (type == "IDAT") packed += file.substr(at + 8, length);
    at += 12 + length;
  }
  const bool indexed = colour_type == 3 && depth == 4;
  if (!indexed && !(colour_type == 2 && depth == 8)) return {};
  const size_t stride = indexed ? (static_cast<size_t>(width) + 1) / 2 : static_cast<size_t>(width) * 3;
  const size_t step = indexed ? 1 : 3;  // bytes a pixel, at least one
  std::vector<uint8_t> raw((stride + 1) * height);
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK ||
      raw_size != raw.size())
    return {};
  std::vector<uint8_t> lines(stride * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* out = &lines[y * stride];
    const uint8_t* up = y > 0 ? out - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= step ? out[i - step] : 0, b = up ? up[i] : 0, c = up && i >= step ? up[i - step] : 0;
      int predictor = 0;
      if (filter == 1) predictor = a;
      if (filter == 2) predictor = b;
      if (filter == 3) predictor = (a + b) / 2;
      if (filter == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = static_cast<uint8_t>(in[i] + predictor);
    }
  }
  if (!indexed) return lines;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t byte = lines[y * stride + x / 2];
      const size_t entry = 3u * ((x & 1) ? byte & 15 : byte >> 4);
      if (entry + 3 > palette.size()) return {};
      for (int k = 0; k < 3; ++k) rgb[(static_cast<size_t>(y) * width + x) * 3 + k] = static_cast<uint8_t>(palette[entry + k]);
    }
  return rgb;
}

// A gzip file's data; empty unless it is one whole stream whose CRC and
// length match.
std::string gunzip(const std::string& packed) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  char chunk[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  inflateEnd(&z);
  return status == Z_STREAM_END && z.avail_in == 0 ? out : std::string();
}

// One run of the program serves every case, although ctest starts each case
// in a process of its own: the first process to take the lock makes the
// files in the build tree, the others wait and read them. A run made by an
// older program is made again.
struct SharedRun {
  std::string path;
  ProgramRun run;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const std::string& name : names_in(path))
      if (name != "lock" && name != "status") names.push_back(name);
    return names;
  }
};

SharedRun shared_run() {
  SharedRun shared;
  shared.path = QELV4_BINARY_DIR "/tests/offline/shared_run";
  std::filesystem::create_directories(shared.path);
  const int lock = open((shared / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  flock(lock, LOCK_EX);
  struct stat program {};
  stat(QELV4_BINARY_DIR "/qelv4", &program);
  const std::vector<std::string> args = {"--cast", shared / "show.cast.gz", "--wav", shared / "show.wav",
                                         "--export-xm", shared / "show.xm", "--png", "115.76", shared / "last.png"};
  // The program and what it was asked for: either changed, the run is redone.
  std::string stamp = std::to_string(program.st_mtim.tv_sec) + "." + std::to_string(program.st_mtim.tv_nsec) +
                      " " + std::to_string(program.st_size);
  for (const std::string& arg : args) stamp += " " + arg.substr(arg.rfind('/') + 1);
  std::istringstream status(read_text(shared / "status"));
  std::string stamp_line, err;
  std::getline(status, stamp_line);
  status >> shared.run.status;
  std::getline(status, err);
  std::getline(status, shared.run.err, '\0');
  if (stamp_line != stamp) {
    for (const std::string& name : shared.names()) std::filesystem::remove(shared / name);
    shared.run = run_show(args);
    std::ofstream(shared / "status") << stamp << "\n" << shared.run.status << "\n" << shared.run.err;
  }
  flock(lock, LOCK_UN);
  close(lock);
  return shared;
}

class OfflineShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new SharedRun(shared_run());
    run = &folder->run;
    cast_text = new std::string(gunzip(read_text(*folder / "show.cast.gz")));
    cast = new Cast(parse_cast(*cast_text));
    render = new SongRender;
    std::string error;
    render_builtin_song(*render, sample_gen_callback, nullptr, nullptr, 0, 10000, error);
  }
  static void TearDownTestSuite() {
    delete render;
    delete cast;
    delete cast_text;
    delete folder;
  }

  // The music position heard at a moment, from the tools' own render.
  static SongPosition heard_at(double seconds) {
    const long ms = std::lround(seconds * 1000);
    const size_t block = static_cast<size_t>(ms * render->rate / 1000 / render->block_frames);
    if (block >= render->records.size()) return {-1, -1};
    return {render->records[block].order, render->records[block].row};
  }

  static SharedRun* folder;
  static ProgramRun* run;
  static std::string* cast_text;  // the recording, uncompressed
  static Cast* cast;
  static SongRender* render;
};

SharedRun* OfflineShow::folder = nullptr;
ProgramRun* OfflineShow::run = nullptr;
std::string* OfflineShow::cast_text = nullptr;
Cast* OfflineShow::cast = nullptr;
SongRender* OfflineShow::render = nullptr;

TEST_F(OfflineShow, RunsWithoutTerminalOrSoundDeviceAndSaysNothing) {
  EXPECT_EQ(run->status, 0);
  EXPECT_EQ(run->err, "");
  EXPECT_EQ(folder->names(), (std::vector<std::string>{"last.png", "show.cast.gz", "show.wav", "show.xm"}));
}

TEST_F(OfflineShow, CastHeaderIsAnAsciicastOfTheConsoleWithItsPalette) {
  const std::string& h = cast->header;
  EXPECT_EQ(h.rfind("{\"version\": 2, \"width\": 80, \"height\": 50, ", 0), 0u) << h;
  EXPECT_NE(h.find(std::string("\"title\": \"") + run_title + "\""), std::string::npos);
  // ANSI order: red is entry 1, blue entry 4; bright ones follow.
  EXPECT_NE(h.find("\"fg\": \"#aaaaaa\", \"bg\": \"#000000\", \"palette\": \"#000000:#aa0000:#00aa00:#aa5500:"
                   "#0000aa:#aa00aa:#00aaaa:#aaaaaa:#555555:#ff5555:#55ff55:#ffff55:#5555ff:#ff55ff:#55ffff:"
                   "#ffffff\""),
            std::string::npos)
      << h;
}

TEST_F(OfflineShow, CastReplaysWithinTheScreenOnThePaceAndWithoutEmptyFrames) {
  ASSERT_GT(cast->events.size(), 1000u);
  TerminalModel model(80, 50);
  int last_frame_index = -1;
  for (size_t i = 0; i + 1 < cast->events.size(); ++i) {
    const CastEvent& event = cast->events[i];
    // On the 30 fps grid, each frame at most once, in order.
    const int index = static_cast<int>(std::ceil(event.seconds * fps - 1e-6));
    ASSERT_NEAR(event.seconds, std::floor(index * 1000.0 / fps) / 1000.0, 1e-9) << i;
    ASSERT_GT(index, last_frame_index);
    last_frame_index = index;
    const TerminalModel before = model;
    model.feed(event.bytes);
    // The first event sets the 16 palette entries to the show's colours,
    // so a terminal replaying it shows them as the show does.
    if (i == 0) {
      EXPECT_EQ(model.palette_entries_set, 16);
    }
    EXPECT_FALSE(model.same_screen(before)) << "empty frame at " << event.seconds;
    // Every frame whole: synchronized output begins and ends in the event.
    EXPECT_FALSE(model.synchronized);
  }
  EXPECT_EQ(model.errors, std::vector<std::string>{});
  EXPECT_EQ(model.wraps, 0);
  EXPECT_EQ(model.scrolls, 0);
  EXPECT_FALSE(model.cursor_visible);
  // The last event gives a terminal that plays it back its defaults.
  model.feed(cast->events.back().bytes);
  EXPECT_TRUE(model.cursor_visible);
  EXPECT_TRUE(model.autowrap);
  EXPECT_EQ(model.palette_entries_set, 0) << "the terminal's own palette is not put back";
  // The whole show at 30 fps (size as measured; see the notes).
  EXPECT_LT(cast_text->size(), 80u << 20);
}

TEST_F(OfflineShow, MonoLookExactlyOnTheRulesRowsAndSectionsAtTheirOrders) {
  TerminalModel model(80, 50);
  std::map<int, int> busiest;  // order -> most distinct cells below the scroller

  for (size_t i = 0; i + 1 < cast->events.size(); ++i) {
    const CastEvent& event = cast->events[i];
    model.feed(event.bytes);
    const SongPosition at = heard_at(event.seconds);
    ASSERT_GE(at.order, 0);
    const std::vector<uint16_t> cells = console_cells(model);
    bool all_mono_attribute = true;
    for (uint16_t cell : cells) all_mono_attribute = all_mono_attribute && (cell >> 8) == 0x07;
    EXPECT_EQ(all_mono_attribute, use_mono_converter(at.order, at.row))
        << "order " << at.order << " row " << at.row << " at " << event.seconds << " s";
    std::set<uint16_t> distinct(cells.begin() + 10 * 80, cells.end());
    int& most = busiest[at.order];
    most = std::max(most, static_cast<int>(distinct.size()));
  }
  // Below the scroller, the background alone is a handful of different
  // cells; every effect, even the sparse physics scenes, brings more than
  // the busiest of the orders the script leaves to the background.
  int background_most = 0;
  for (const OrderScript& script : show_script())
    if (script.effect == ShowEffect::none) background_most = std::max(background_most, busiest[script.order]);
  EXPECT_LT(background_most, 6) << "the background alone shows more than a handful of cells";
  for (const OrderScript& script : show_script()) {
    if (script.effect == ShowEffect::none) continue;
    EXPECT_GT(busiest[script.order], background_most) << "order " << script.order << " shows no effect";
  }
}

TEST_F(OfflineShow, LastFrameIsAtTheEndMarkAndIsThePngPicture) {
  // The last event ends the recording at the last frame's time, whether or
  // not that frame changed anything.
  const CastEvent& last = cast->events.back();
  EXPECT_NEAR(last.seconds, 115.766, 0.0005);
  // The end the program knows before it runs (to refuse a picture past it)
  // is the one the run reaches: the first frame at or after the moment the
  // soundtrack ends.
  EXPECT_NEAR(last.seconds, offline_last_frame_ms(fps) / 1000.0, 0.0005);
  const double sound_ms = (read_text(*folder / "show.wav").size() - 44) / 4 * 1000.0 / 44100;
  EXPECT_GT(sound_ms, show_end_ms - 1.0) << "show_end_ms no longer matches the song";
  EXPECT_LE(sound_ms, show_end_ms) << "show_end_ms no longer matches the song";
  const SongPosition at = heard_at(last.seconds);
  EXPECT_EQ(at.order, 20);
  EXPECT_EQ(at.row, 51);
  const SongPosition before = heard_at(last.seconds - 1.0 / fps);
  EXPECT_FALSE(before.order == 20 && before.row >= 51);

  TerminalModel model(80, 50);
  for (const CastEvent& event : cast->events) model.feed(event.bytes);
  const std::vector<uint16_t> cells = console_cells(model);
  const std::vector<uint8_t> expected = cells_to_rgb(cells.data(), 80, 50, 80);
  int width = 0, height = 0;
  const std::vector<uint8_t> png = decode_png(read_text(*folder / "last.png"), width, height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 600);
  EXPECT_TRUE(png == expected) << "the picture differs from the recording's last screen";
}

TEST_F(OfflineShow, WavIsTheSongAsTheToolsRenderItToTheEndMark) {
  ASSERT_GT(render->end_block, 0);
  const std::string wav = read_text(*folder / "show.wav");
  const size_t frames = static_cast<size_t>(render->end_block) * render->block_frames;
  ASSERT_EQ(wav.size(), 44 + frames * 4);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(std::memcmp(wav.data() + 44, render->pcm.data(), frames * 4), 0);
}

TEST_F(OfflineShow, ExportedModuleIsTheSongWithItsSamples) {
  const std::string xm = read_text(*folder / "show.xm");
  std::vector<uint8_t> expected;
  std::string error;
  ASSERT_TRUE(export_builtin_song(expected, error)) << error;
  ASSERT_EQ(xm.size(), expected.size());
  EXPECT_EQ(std::memcmp(xm.data(), expected.data(), xm.size()), 0);
  Song* song = module_load_bytes(reinterpret_cast<const uint8_t*>(xm.data()), static_cast<int>(xm.size()), nullptr);
  ASSERT_NE(song, nullptr);
  module_free(song);
}

// Other players: each check needs its player, and says so when it is absent.
void expect_player_loads(const std::string& player, const std::string& command) {
  if (std::system(("command -v " + player + " >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << player << " is not installed; this check needs it";
  EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

TEST_F(OfflineShow, ExportedModuleLoadsInXmp) {
  expect_player_loads("xmp", "xmp --load-only -q '" + *folder / "show.xm" + "'");
}

TEST_F(OfflineShow, ExportedModuleLoadsInOpenmpt123) {
  expect_player_loads("openmpt123", "openmpt123 --info '" + *folder / "show.xm" + "'");
}

TEST(OfflineFrames, EveryFrameAtThePaceAsNumberedPictures) {
  TemporaryFolder folder;
  const ProgramRun frames =
      run_show({"--frames", folder / "frames", "--fps", "2", "--png", "0", folder / "first.png"});
  ASSERT_EQ(frames.status, 0) << frames.err;
  const std::vector<std::string> names = names_in(folder / "frames");
  // Frames 0 .. 232: the last, at 116 s, is the first heard at the end mark.
  ASSERT_EQ(names.size(), 233u);
  EXPECT_EQ(names.front(), "frame-00000.png");
  EXPECT_EQ(names.back(), "frame-00232.png");
  // The same picture, deflated at another level.
  int width = 0, height = 0, first_width = 0, first_height = 0;
  const std::vector<uint8_t> frame = decode_png(read_text(folder / "frames/frame-00000.png"), width, height);
  const std::vector<uint8_t> first = decode_png(read_text(folder / "first.png"), first_width, first_height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 600);
  EXPECT_FALSE(frame.empty());
  EXPECT_TRUE(frame == first);

  // Another run into the same folder would mix two sets of frames: it is
  // refused, and with --force the new set replaces the old one whole.
  const ProgramRun again = run_show({"--frames", folder / "frames", "--fps", "1"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "qelv4: --frames: " + (folder / "frames") +
                           " already holds frames (frame-00000.png ...); remove them, or add --force to replace "
                           "them\n");
  EXPECT_EQ(names_in(folder / "frames"), names);
  std::ofstream(folder / "frames/notes.txt") << "mine";
  const ProgramRun forced = run_show({"--frames", folder / "frames", "--fps", "1", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  const std::vector<std::string> replaced = names_in(folder / "frames");
  ASSERT_EQ(replaced.size(), 118u);  // 117 frames, and the file that is not one
  EXPECT_EQ(replaced[0], "frame-00000.png");
  EXPECT_EQ(replaced[116], "frame-00116.png");
  EXPECT_EQ(replaced[117], "notes.txt");
}

}  // namespace

namespace {

// In process: the end scroller latches its start on its first call, which
// must come with the first frame of order 16 and not before.
class EndScrollerWatch final : public OfflineSink {
 public:
  bool frame(int, uint32_t ms, SongPosition at, const CellBuffer&) override {
    if (end_scroller_start != 0 && first_order < 0) {
      first_order = at.order;
      first_row = at.row;
      latched_ms = end_scroller_start;
      frame_ms = ms;
    }
    return at.order < 17;
  }
  int first_order = -1, first_row = -1;
  uint32_t latched_ms = 0, frame_ms = 0;
};

TEST(OfflineRun, EndScrollerStartsWithTheFirstFrameOfOrderSixteen) {
  scrollers_reset();
  EndScrollerWatch watch;
  const OfflineResult result = run_offline_show(30, watch);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(watch.first_order, 16);
  EXPECT_LE(watch.first_row, 1);
  EXPECT_EQ(watch.latched_ms, watch.frame_ms);
  EXPECT_FALSE(result.reached_end);
  EXPECT_EQ(result.last.order, 17);
}

}  // namespace
