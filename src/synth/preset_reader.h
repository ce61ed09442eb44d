// The CSYN preset: a header (note, held and release seconds) and a stream of
// records that build a two-level tree of named sections holding named
// doubles. The reader builds a PresetDocument from the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

constexpr int section_capacity = 100;
constexpr int max_sections = 16;

// Record tags of the stream after the 17-byte header.
constexpr uint8_t csyn_section_tag = 0x01;
constexpr uint8_t csyn_value_tag = 0x02;
constexpr uint8_t csyn_end_tag = 0xFF;
constexpr size_t csyn_header_size = 17;

class PresetSection {
 public:
  explicit PresetSection(const char* name);
  virtual ~PresetSection() = default;

  // Slot of the key, or -1.
  virtual int find_key(const char* key) const;
  // The value, or 0 when absent; ints truncate toward zero, so 0.5 is false.
  virtual double get_double(const char* key) const;
  virtual int get_int(const char* key) const;
  virtual bool get_bool(const char* key) const;
  // Overwrites a key's value, or stores it in the first free slot; with no
  // free slot the value is dropped.
  virtual void set_double(const char* key, double value);
  virtual void set_int(const char* key, int value);
  virtual void set_bool(const char* key, bool value);

  const std::string& name() const { return name_; }
  int capacity() const { return capacity_; }
  int last_used() const { return last_used_; }
  // The key stored in a slot, or null for a free slot.
  const char* key_at(int slot) const;
  double value_at(int slot) const { return values_[slot]; }

 private:
  std::string name_;
  int capacity_ = section_capacity;
  int last_used_ = -1;
  std::vector<std::optional<std::string>> keys_;
  std::vector<double> values_;
};

class PresetDocument {
 public:
  // Makes the named section current, creating it in the first free slot; a
  // null name, or a new name with every slot taken, changes nothing.
  void select_section(const char* name);
  // Forwarded to the current section; 0, 0, false and nothing without one.
  double get_double(const char* key) const;
  int get_int(const char* key) const;
  bool get_bool(const char* key) const;
  void set_double(const char* key, double value);

  PresetSection* section(int slot) const { return sections_[slot].get(); }
  PresetSection* current() const { return current_; }
  int section_count() const;

 private:
  std::array<std::unique_ptr<PresetSection>, max_sections> sections_;
  PresetSection* current_ = nullptr;
};

struct PresetHeader {
  int32_t note = 0;
  float note_on_seconds = 0.0f;
  float note_off_seconds = 0.0f;
};

// Fills an empty document from `length` bytes of a CSYN preset and returns
// its header. Reading stops at the end tag or at the end of the buffer,
// whichever comes first; a record cut off by the end is dropped, and header
// fields beyond the end read as 0. The magic is not examined.
PresetHeader parse_preset(PresetDocument& document, const uint8_t* data, size_t length);
