// A tiny CSYN writer for tests: the header, then records appended in order,
// so that a test can write exactly the odd stream it is about.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class CsynBytes {
 public:
  CsynBytes(int32_t note = 48, float held = 2.0f, float release = 0.5f) {
    bytes_ = {'C', 'S', 'Y', 'N', 0};
    put32(static_cast<uint32_t>(note));
    uint32_t bits;
    std::memcpy(&bits, &held, 4);
    put32(bits);
    std::memcpy(&bits, &release, 4);
    put32(bits);
  }
  CsynBytes& section(const std::string& name) {
    bytes_.push_back(0x01);
    put_string(name);
    return *this;
  }
  CsynBytes& value(const std::string& key, double v) {
    bytes_.push_back(0x02);
    put_string(key);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
  }
  CsynBytes& raw(uint8_t byte) {
    bytes_.push_back(byte);
    return *this;
  }
  CsynBytes& end() { return raw(0xFF); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void put_string(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
  }
  std::vector<uint8_t> bytes_;
};
