// Frames counted from the monotonic clock, starting at a given position.
// Thread-safe: one thread restarts it, any thread reads it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class FrameClock {
 public:
  explicit FrameClock(int rate) : rate_(rate) {}

  void restart(uint64_t from_frames) {
    base_frames_.store(from_frames, std::memory_order_relaxed);
    start_ns_.store(now_ns(), std::memory_order_release);
  }

  uint64_t frames() const {
    const int64_t start = start_ns_.load(std::memory_order_acquire);
    const int64_t elapsed = now_ns() - start;
    const uint64_t base = base_frames_.load(std::memory_order_relaxed);
    if (elapsed <= 0) return base;
    // Seconds and remainder apart, so the product never overflows.
    const uint64_t ns = static_cast<uint64_t>(elapsed);
    return base + ns / 1000000000u * rate_ + ns % 1000000000u * rate_ / 1000000000u;
  }

  static int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

 private:
  uint64_t rate_;
  std::atomic<uint64_t> base_frames_{0};
  std::atomic<int64_t> start_ns_{0};
};
