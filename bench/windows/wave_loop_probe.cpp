// The wave device alone, with the show's calls and none of its code: one
// looping buffer of 100 blocks of 884 frames at 44100 Hz, 16-bit stereo.
// Each frame holds its own number (left: the low 15 bits, right: the next
// 15), so a recording of the output tells every frame lost, repeated or
// filled in (wave_loop_gaps.py reads it).
//
//   wave_loop_probe.exe still SECONDS   the buffer is never touched: frame
//                                       numbers count round the ring
//   wave_loop_probe.exe fed SECONDS     a thread at time-critical priority
//                                       looks at the position every 5 ms and
//                                       rewrites each block played with the
//                                       block two seconds on, as the show's
//                                       feeder does: numbers count on and on
//   wave_loop_probe.exe idle SECONDS    as still, and the position is never
//                                       asked for
//   wave_loop_probe.exe long SECONDS    no loop: one buffer of the whole
//                                       time, numbered on and on, played once
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int block_frames = 884;
constexpr int blocks = 100;
constexpr int ring_frames = block_frames * blocks;

void fill_block(int16_t* ring, int slot, unsigned long long first_frame) {
  int16_t* out = ring + static_cast<size_t>(slot) * block_frames * 2;
  for (int i = 0; i < block_frames; ++i) {
    const unsigned long long f = first_frame + static_cast<unsigned>(i);
    out[2 * i] = static_cast<int16_t>(f & 0x7FFF);
    out[2 * i + 1] = static_cast<int16_t>((f >> 15) & 0x7FFF);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "still") != 0 && std::strcmp(argv[1], "fed") != 0 &&
                    std::strcmp(argv[1], "idle") != 0 && std::strcmp(argv[1], "long") != 0)) {
    std::fprintf(stderr, "usage: wave_loop_probe still|fed|idle|long SECONDS\n");
    return 2;
  }
  const bool fed = std::strcmp(argv[1], "fed") == 0;
  const bool once = std::strcmp(argv[1], "long") == 0;
  const bool idle = once || std::strcmp(argv[1], "idle") == 0;
  const double seconds = std::atof(argv[2]);
  timeBeginPeriod(1);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = rate * 4;
  HWAVEOUT device = nullptr;
  MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
  if (result != MMSYSERR_NOERROR) {
    std::fprintf(stderr, "waveOutOpen: %u\n", result);
    return 1;
  }
  const int slots = once ? static_cast<int>(seconds * rate / block_frames) + 1 : blocks;
  std::vector<int16_t> ring(static_cast<size_t>(slots) * block_frames * 2);
  for (int b = 0; b < slots; ++b) fill_block(ring.data(), b, static_cast<unsigned long long>(b) * block_frames);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<LPSTR>(ring.data());
  header.dwBufferLength = static_cast<DWORD>(ring.size() * 2);
  header.dwFlags = once ? 0 : WHDR_BEGINLOOP | WHDR_ENDLOOP;
  header.dwLoops = once ? 0 : 0xFFFFFFFFu;
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  waveOutPrepareHeader(device, &header, sizeof header);
  waveOutWrite(device, &header, sizeof header);
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  unsigned long long next_block = blocks;  // the block number the next slot rewritten gets
  unsigned long long wraps = 0;
  DWORD last_bytes = 0;
  int late_polls = 0;
  LARGE_INTEGER frequency, before, after;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&before);
  if (idle) Sleep(static_cast<DWORD>(seconds * 1000));
  while (!idle && GetTickCount64() < until) {
    MMTIME time{};
    time.wType = TIME_BYTES;
    waveOutGetPosition(device, &time, sizeof time);
    if (time.u.cb < last_bytes) ++wraps;
    last_bytes = time.u.cb;
    const unsigned long long played = ((wraps << 32) + time.u.cb) / 4;
    if (fed) {
      const int playing = static_cast<int>(played % ring_frames / block_frames);
      while (static_cast<int>(next_block % blocks) != playing) {
        fill_block(ring.data(), static_cast<int>(next_block % blocks), next_block * block_frames);
        ++next_block;
      }
    }
    Sleep(5);
    QueryPerformanceCounter(&after);
    if ((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart > 15) ++late_polls;
    before = after;
  }
  std::printf("polls more than 15 ms apart: %d\n", late_polls);
  waveOutReset(device);
  waveOutUnprepareHeader(device, &header, sizeof header);
  waveOutClose(device);
  return 0;
}
