// FNV-1a over bytes: the one digest the golden tests pin renders with.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t fnv1a_offset = 1469598103934665603ull;

// Continues `digest` over `size` bytes at `data`.
inline uint64_t fnv1a(const void* data, size_t size, uint64_t digest = fnv1a_offset) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * 1099511628211ull;
  return digest;
}
