/*
 * Loads the monthly fields of one directory into a single array, and builds the bytes of one such
 * file. load_monthly_files takes the slots in order, maps each file, parses its records and copies
 * the start of the first record into the slot's place. The first failure ends the load with an
 * error and no values; oddities that leave the field usable become notes.
 */
#include "kit/monthly_files.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/field.h"
#include "kit/file_bytes.h"
#include "kit/framing.h"

namespace sstwalk::kit {
namespace {

void append_marker(std::string& out, uint32_t length) {
  // Least significant byte first: a length of 258 gives the bytes 02 01 00 00.
  for (int k = 0; k < 4; ++k) out += static_cast<char>((length >> (8 * k)) & 0xFFu);
}

}  // namespace

std::string monthly_file_name(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, "monthly_sst%02d.bin", slot);
  return name;
}

MonthlyFiles load_monthly_files(const std::string& directory) {
  MonthlyFiles m;
  m.values.resize(kGridPoints * kMonthlySlots);
  const std::string prefix =
      directory.empty() || directory.back() == '/' ? directory : directory + "/";
  for (int slot = 1; slot <= kMonthlySlots; ++slot) {
    const std::string path = prefix + monthly_file_name(slot);
    // structural is false when the file could not be mapped and true when its content holds no
    // field. Values of earlier slots are dropped, but their notes stay.
    auto fail = [&m, &path](std::string why, bool structural) {
      m.error = path + ": " + std::move(why);
      m.structural = structural;
      m.values.clear();
      return m;
    };
    const FileBytes file = map_file(path);
    if (!file.ok()) return fail(file.error, false);
    const std::span<const std::byte> bytes = file.bytes();
    const ParseResult parse = parse_records(bytes, kSstwalkFraming);
    if (parse.records.empty()) {
      return fail(bytes.empty() ? "the file is empty"
                                : "no whole record: " + parse.problem, true);
    }
    const Record& first = parse.records.front();
    if (first.length < kFieldBytes) {
      return fail("the record holds " + std::to_string(first.length) +
                      " bytes, fewer than a field's " + std::to_string(kFieldBytes),
                  true);
    }
    const std::vector<std::byte> payload = record_payload(bytes, parse, first);
    // Slot 1 starts at element 0, slot 2 at kGridPoints. The length check above has to come first,
    // because kFieldBytes are copied whatever the record holds.
    std::memcpy(m.values.data() + kGridPoints * static_cast<size_t>(slot - 1), payload.data(),
                kFieldBytes);
    if (first.length > kFieldBytes) {
      m.notes.push_back(path + ": the record holds " + std::to_string(first.length) +
                        " bytes; its first " + std::to_string(kFieldBytes) +
                        " are the field sstwalk loads");
    }
    if (!first.trailer_ok) {
      m.notes.push_back(path + ": the record's trailer does not match its header (sstwalk "
                               "does not compare them)");
    }
    const SubRecord& last = parse.subrecords_of(first).back();
    // A record may span several subrecords, so its end is that of the last one; the 4 covers the
    // closing length marker.
    const uint64_t end = last.payload_offset(kSstwalkFraming) + last.length + 4;
    if (end < bytes.size()) {
      m.notes.push_back(path + ": bytes after the first record are not loaded by sstwalk");
    }
  }
  return m;
}

std::string monthly_record(std::span<const float> field) {
  assert(field.size() == kGridPoints);
  // The floats are copied as they lie in memory, so the host's order must match the little-endian
  // markers.
  static_assert(std::endian::native == std::endian::little);
  std::string out;
  out.reserve(kFieldBytes + 8);
  append_marker(out, static_cast<uint32_t>(kFieldBytes));
  out.append(reinterpret_cast<const char*>(field.data()), kFieldBytes);
  append_marker(out, static_cast<uint32_t>(kFieldBytes));
  return out;
}

}  // namespace sstwalk::kit
