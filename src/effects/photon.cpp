#include "effects/photon.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "picture/canvas.h"
#include "picture/rand.h"

namespace {

constexpr int texels = 65536;      // 256 x 256, row x 256 + column
constexpr int noise_size = 262144;  // 512 x 512

struct Tables {
  std::unique_ptr<int[]> sine, cosine, sine40;
  std::unique_ptr<uint8_t[]> texture, palette, light_spot, height_map;
  std::unique_ptr<uint32_t[]> shade, colour_texture;
  std::unique_ptr<int[]> gradient;
};
Tables tables;
// Built by the first height-map update; kept for the whole process.
std::unique_ptr<uint8_t[]> noise_base, wave_pattern;

// What photon_init leaves for later: the tables are first drawn tens of
// seconds into the show, so they are made off the path to the first frame,
// on a helper thread once the show says so, or else by the first reader.
// Declared after the tables it writes, so that a process ending while it
// runs joins it before they are destroyed.
void build_tables(bool with_noise);

struct PendingBuild {
  bool pending = false;
  bool with_noise = false;
  std::thread thread;

  void start(void (*thread_setup)()) {
    if (!pending || thread.joinable()) return;
    const bool noise = with_noise;
    try {
      thread = std::thread([noise, thread_setup] {
        if (thread_setup) thread_setup();
        build_tables(noise);
      });
    } catch (const std::system_error&) {
      // No thread to be had: the first reader builds them.
    }
  }
  void finish() {
    if (thread.joinable()) {
      thread.join();
    } else if (pending) {
      build_tables(with_noise);
    }
    pending = false;
  }
  ~PendingBuild() {
    if (thread.joinable()) thread.join();
  }
};
PendingBuild helper;

void wait_for_tables() { helper.finish(); }

uint32_t photon_start = 0;
uint8_t pa = 0, pb = 0, pc = 0, pd = 0;

// One in-place smoothing pass over a wrapped run of bytes: each byte becomes
// the mean of its four neighbours, `row` apart vertically. Going up through
// the run, a byte already sees the new values above and to its left.
void smooth_in_place(uint8_t* bytes, int size, int row) {
  const int mask = size - 1;
  for (int p = 0; p < size; ++p)
    bytes[p] = static_cast<uint8_t>((bytes[(p - row) & mask] + bytes[(p - 1) & mask] +
                                     bytes[(p + 1) & mask] + bytes[(p + row) & mask]) /
                                    4);
}

// The texture's noise comes from the show's generator in whatever state it
// is in, so it is drawn on the caller's thread, in order.
void draw_texture_noise() {
  uint8_t* t = tables.texture.get();
  for (int p = 0; p < texels; ++p) t[p] = static_cast<uint8_t>(demo_rand() & 63);
}

void build_texture() {
  uint8_t* t = tables.texture.get();
  for (int j = 0; j < 16; ++j)
    for (int k = 0; k < 256; ++k) {
      t[k * 256 + 16 * j] = 255;
      t[16 * j * 256 + k] = 255;
    }
  for (int pass = 0; pass < 4; ++pass) smooth_in_place(t, texels, 256);
  uint8_t* pal = tables.palette.get();
  for (int k = 0; k < 256; ++k) {
    pal[3 * k + 0] = static_cast<uint8_t>(k < 64 ? k : 63);
    pal[3 * k + 1] = static_cast<uint8_t>(k < 64 ? 3 * k : 63);
    pal[3 * k + 2] = static_cast<uint8_t>(k < 64 ? 4 * k : 63);
  }
  for (int p = 0; p < texels; ++p) {
    t[p] = static_cast<uint8_t>(t[p] >> 1);
    // Bytes 0..2 = 3t, 2t, t; above t = 85 the 3t carries into byte 1.
    tables.colour_texture[p] = static_cast<uint32_t>(t[p]) * 66051u;
  }
}

void build_light_spot() {
  for (int y = -128; y < 128; ++y)
    for (int x = -128; x < 128; ++x) {
      const int d = y * y + 8 * x * x;
      int v = 255;
      if (d != 0) {
        v = static_cast<int>(255.0 - 2.0 * std::sqrt(static_cast<double>(d)));
        if (v < 0) v = 0;
      }
      tables.light_spot[(y + 128) * 256 + (x + 128)] = static_cast<uint8_t>(v);
    }
}

void build_sines() {
  const double w = 0.024543693f;  // 2 pi / 256 as a float
  for (int i = 0; i < 256; ++i) {
    tables.sine[i] = static_cast<int>(65535.0 * std::sin(i * w));
    tables.cosine[i] = static_cast<int>(65535.0 * std::cos(i * w));
    // floor(sine x 40 / 65536) as an arithmetic shift
    tables.sine40[i] = (tables.sine[i] * 40) >> 16;
  }
}

void build_shade() {
  for (int light = 0; light < 256; ++light)
    for (int k = 0; k < 256; ++k) {
      const uint8_t* p = &tables.palette[3 * k];
      auto term = [light](int c) {
        const int v = 2 * (c * light / 256);
        return static_cast<uint32_t>(v < 255 ? v : 255);
      };
      tables.shade[light * 256 + k] = term(p[2]) | term(p[1]) << 8 | term(p[0]) << 16;
    }
}

// The show's generator, seeded with 0 and stepped once per noise byte: where
// the height field's noise leaves it.
constexpr uint32_t state_after_noise() {
  uint32_t state = 0;
  for (int p = 0; p < noise_size; ++p) state = state * 214013u + 2531011u;
  return state;
}
constexpr uint32_t generator_after_noise = state_after_noise();

// Draws from a generator of its own, the show's generator seeded with 0, so
// that it can run on any thread; the caller moves the show's generator to
// generator_after_noise as if the draws had been its own.
void build_noise_and_waves() {
  auto noise = std::make_unique<uint8_t[]>(noise_size);
  auto waves = std::make_unique<uint8_t[]>(noise_size);
  uint8_t* n = noise.get();
  uint32_t state = 0;
  for (int p = 0; p < noise_size; ++p) {
    state = state * 214013u + 2531011u;
    n[p] = static_cast<uint8_t>((state >> 16) & 0xFF);
  }
  for (int pass = 0; pass < 16; ++pass) smooth_in_place(n, noise_size, 512);
  for (int p = 0; p < noise_size; ++p) {
    const int v = 2 * n[p] - 64;
    n[p] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  const double w2 = 0.049087387f;  // 2 pi / 128 as a float
  for (int k = 0; k < 512; ++k)
    for (int c = 0; c < 512; ++c)
      waves[k * 512 + c] = static_cast<uint8_t>(
          127.0 * std::sin(k * w2) * std::sin((k + c) * w2) * std::cos(c * w2) + 128.0);
  noise_base = std::move(noise);
  wave_pattern = std::move(waves);
}

void compute_height_map(uint32_t t);

// Everything of photon_init but the texture's noise, in its order.
void build_tables(bool with_noise) {
  if (with_noise) build_noise_and_waves();
  build_texture();
  compute_height_map(0);
  build_light_spot();
  build_sines();
  build_shade();
}

// Low 8 bits of the truncated product of the tick and a float rate.
uint8_t phase(uint32_t now_ms, float rate) {
  return static_cast<uint8_t>(static_cast<int64_t>(now_ms * static_cast<double>(rate)) & 0xFF);
}

// Separate rows with unaliased pointers, so that the compiler can use
// vector instructions.
void height_row(uint8_t* __restrict out, const uint8_t* __restrict waves,
                const uint8_t* __restrict noise) {
  for (int c = 0; c < 256; ++c)
    out[c] = static_cast<uint8_t>((static_cast<unsigned>(waves[c]) * noise[c]) >> 8);
}

void gradient_row(int* __restrict out, const uint8_t* __restrict up, const uint8_t* __restrict row,
                  const uint8_t* __restrict down) {
  // The row with its wrapped neighbours at both ends, so that every column
  // reads its left and right neighbour the same way.
  uint8_t padded[258];
  padded[0] = row[255];
  std::memcpy(padded + 1, row, 256);
  padded[257] = row[0];
  for (int j = 0; j < 256; ++j)
    out[j] = 2 * (256 * (up[j] - down[j]) + (padded[j] - padded[j + 2])) + 7296;
}

}  // namespace

void photon_init() {
  wait_for_tables();
  tables.sine = std::make_unique<int[]>(256);
  tables.cosine = std::make_unique<int[]>(256);
  tables.sine40 = std::make_unique<int[]>(256);
  tables.texture = std::make_unique<uint8_t[]>(texels);
  tables.palette = std::make_unique<uint8_t[]>(256 * 3);
  tables.light_spot = std::make_unique<uint8_t[]>(texels);
  tables.height_map = std::make_unique<uint8_t[]>(texels);
  tables.shade = std::make_unique<uint32_t[]>(texels);
  tables.colour_texture = std::make_unique<uint32_t[]>(texels);
  tables.gradient = std::make_unique<int[]>(texels);
  draw_texture_noise();
  helper.with_noise = !noise_base;
  if (helper.with_noise) demo_srand(generator_after_noise);
  helper.pending = true;
}

void photon_build_in_background(void (*thread_setup)()) { helper.start(thread_setup); }
void photon_build_now() { wait_for_tables(); }

void photon_free() {
  wait_for_tables();
  tables = Tables{};
}

void photon_reset() {
  photon_start = 0;
  pa = pb = pc = pd = 0;
}

PhotonTables photon_tables() {
  wait_for_tables();
  return PhotonTables{tables.sine.get(),       tables.cosine.get(),         tables.sine40.get(),
                      tables.texture.get(),    tables.palette.get(),        tables.shade.get(),
                      tables.colour_texture.get(), tables.light_spot.get(), tables.height_map.get(),
                      tables.gradient.get(),   noise_base.get(),            wave_pattern.get()};
}

void update_height_map(uint32_t t) {
  wait_for_tables();
  if (!noise_base) {
    build_noise_and_waves();
    demo_srand(generator_after_noise);
  }
  compute_height_map(t);
}

namespace {

void compute_height_map(uint32_t t) {
  if (!tables.height_map) return;  // outside photon_init .. photon_free
  const double td = t;
  // Window origins: linear offsets into the 512-byte rows, so a window
  // column beyond 511 continues at the start of the next row. The largest
  // origin plus the largest window offset stays below 262144.
  const int b1 = static_cast<int>(127.0 * std::sin(0.0004f * td) + 128.0) * 512 +
                 static_cast<int>(127.0 * std::cos(0.0003f * td) + 192.0);
  const int b2 = static_cast<int>(127.0 * std::sin(-0.0008f * td) + 128.0) * 512 +
                 static_cast<int>(127.0 * std::cos(-0.0005f * td) + 128.0);
  const uint8_t* waves = wave_pattern.get() + b2;
  const uint8_t* noise = noise_base.get() + b1;
  uint8_t* h = tables.height_map.get();
  for (int r = 0; r < 256; ++r) height_row(h + 256 * r, waves + 512 * r, noise + 512 * r);
}

}  // namespace

void build_gradient() {
  wait_for_tables();
  if (!tables.gradient) return;
  const uint8_t* h = tables.height_map.get();
  for (int i = 0; i < 256; ++i)
    gradient_row(tables.gradient.get() + i * 256, h + ((i - 1) & 255) * 256, h + i * 256,
                 h + ((i + 1) & 255) * 256);
}

void photon_set_phases(uint32_t now_ms) {
  pa = phase(now_ms, -0.015f);
  pb = phase(now_ms, 0.045f);
  pc = phase(now_ms, 0.08f);
  pd = phase(now_ms, -0.02f);
}

void draw_cylinder(uint32_t* frame, uint32_t e) {
  wait_for_tables();
  const int steps = static_cast<int>(e / 50 < 128 ? e / 50 : 128);
  if (steps == 0 || !tables.shade) return;
  const int* sine = tables.sine.get();
  const int* cosine = tables.cosine.get();
  const int* sine40 = tables.sine40.get();
  const uint8_t* height = tables.height_map.get();
  const uint8_t* texture = tables.texture.get();
  const uint8_t* spot = tables.light_spot.get();
  const uint32_t* shade = tables.shade.get();
  const int* gradient = tables.gradient.get();
  // Table indices wrap at 256; >> on negative values is a floor. A step's
  // texel row offset does not depend on the slice, so it is found once.
  int right_rows[128], left_rows[128];
  for (int i = 0; i < steps; ++i) {
    right_rows[i] = (cosine[((i >> 1) - pc) & 255] + sine[(pa + i) & 255]) >> 12;
    left_rows[i] = (cosine[(-(i >> 1) - pc) & 255] + sine[(pa - i) & 255]) >> 12;
  }
  for (int y = 0; y < frame_height; ++y) {
    uint32_t* row = frame + y * frame_width;
    const int cx = 160 + ((cosine[(y - pb) & 255] - sine[((y >> 1) - pa) & 255]) >> 12);
    const int origin =
        (((cosine[(pb - (y >> 2)) & 255] - sine[(y - pd) & 255] + sine[((y >> 1) + pa) & 255]) >>
          11) +
         128) &
        255;
    // Right half. A step draws only when its column moves beyond the last
    // edge, so the surface turning away is hidden behind the bumps. The
    // columns stay within 25..293 by the tables' ranges.
    int edge = cx - 1;
    for (int i = 0; i < steps; ++i) {
      const int pos = ((y + right_rows[i]) & 255) * 256 + ((origin + i) & 255);
      const int col = cx + sine40[i] + ((height[pos] * sine[i]) >> 18);
      if (col > edge) {
        const uint32_t pixel = shade[256 * spot[(256 * y + i + gradient[pos]) & 0xFFFF] + texture[pos]];
        for (int c = edge + 1; c <= col; ++c) row[c] = pixel;
        edge = col;
      }
    }
    // Left half, mirrored.
    edge = cx + 1;
    for (int i = 0; i < steps; ++i) {
      const int k = 255 - i;
      const int pos = ((y + left_rows[i]) & 255) * 256 + ((origin - i) & 255);
      const int col = cx + 1 + sine40[k] + ((height[pos] * sine[k]) >> 18);
      if (col < edge) {
        const uint32_t pixel = shade[256 * spot[(256 * y - i + gradient[pos]) & 0xFFFF] + texture[pos]];
        for (int c = col; c < edge; ++c) row[c] = pixel;
        edge = col;
      }
    }
  }
}

void photon_effect(uint32_t* frame, uint32_t now_ms) {
  wait_for_tables();
  if (!tables.shade) return;
  if (photon_start == 0) photon_start = now_ms;
  const uint32_t e = now_ms - photon_start;
  photon_set_phases(now_ms);

  // The band rises as a quarter sine over 3 s; each row is shifted sideways
  // by its own d and the whole band scrolls one texture row per 64 ms.
  int n = frame_height;
  if (e < 3000) {
    n = static_cast<int>(frame_height * std::sin(e * static_cast<double>(0.0005235988f)));
    n = n < 0 ? 0 : n > frame_height ? frame_height : n;
  }
  const uint32_t* band = tables.colour_texture.get();
  for (int i = 0; i < n; ++i) {
    uint32_t* row = frame + (frame_height - n + i) * frame_width;
    const int d = static_cast<int>(
        (std::cos(static_cast<double>(now_ms + static_cast<uint32_t>(i)) * 0.0005f) + 1.0) * 30.0);
    const uint32_t* texture_row = band + ((now_ms / 64 + static_cast<uint32_t>(i)) & 255) * 256;
    // A plain 32-bit addition: an overflowing channel carries into the next
    // one, which is part of the band's look.
    for (int x = 0; x < frame_width; ++x) row[x] += texture_row[(d + x) & 255];
  }

  update_height_map(now_ms);
  build_gradient();
  draw_cylinder(frame, e);
}
