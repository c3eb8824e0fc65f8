/*
 * Walks the header of a netCDF classic file from front to back and checks it against the file's
 * size. read_header sets the field widths from the version byte, then reads the dimensions, the
 * global attributes and the variables, and hands the variables to check_data, which compares where
 * their data lies with the file's end. The helpers share the position pos_ and return false at a
 * failure, so that reading stops there; error_ keeps the sentence for the result.
 */
#include "kit/netcdf/classic_header.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace sstwalk::kit {
namespace {

constexpr uint32_t kDimensionTag = 10;
constexpr uint32_t kVariableTag = 11;
constexpr uint32_t kAttributeTag = 12;

// Bytes of a value of netCDF type `type` in a file of `version`; 0 when the
// version has no such type.
uint64_t type_size(uint32_t type, int version) {
  // Indexed by the type number. Types above 6 exist only in version 5: type 7 gives 1 there and 0
  // in versions 1 and 2.
  static constexpr std::array<uint64_t, 12> kSizes = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
  if (type == 0 || type >= kSizes.size() || (type > 6 && version != 5)) return 0;
  return kSizes[type];
}

// Rounds up to a multiple of 4: 5 gives (5 + 3) / 4 * 4 = 8, while 0 and 8 stay as they are.
uint64_t padded(uint64_t n) { return (n + 3) / 4 * 4; }

std::string at_byte(uint64_t offset) { return " at byte " + std::to_string(offset); }

// One variable's data, as the header lays it out.
struct VariableData {
  std::string name;    // its first kKeptNameBytes
  uint64_t begin = 0;  // offset of its data (of its first record)
  uint64_t size = 0;   // bytes of its data (per record for a record variable)
  bool record = false;
};

// Serves a single check: the position and the error are not reset. The source is held by reference
// and has to outlive the reader.
class HeaderReader {
 public:
  explicit HeaderReader(const ByteSource& source) : source_(source), size_(source.size()) {}

  ClassicHeaderCheck check() {
    read_header();
    ClassicHeaderCheck out;
    out.version = version_;
    out.error = error_;
    out.cut = cut_;
    out.missing = missing_;
    out.data_end = data_end_;
    return out;
  }

 private:
  // Keeps the first sentence and always returns false, so a caller can fail and return in one
  // statement.
  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  // Cannot wrap below zero, because pos_ moves forward only after the step has been checked
  // against the bytes left. Any new code that advances pos_ has to do the same.
  uint64_t left() const { return size_ - pos_; }

  // A big-endian word of `bytes` bytes (4 or 8).
  bool word(uint64_t& value, size_t bytes, const char* what) {
    std::array<std::byte, 8> raw{};
    if (left() < bytes || !source_.read(pos_, bytes, raw.data())) {
      return fail("the header ends" + at_byte(size_) + " inside " + what + " (which begins" +
                  at_byte(pos_) + ")");
    }
    value = 0;
    // The first byte is the most significant: 00 00 01 02 gives 258.
    for (size_t k = 0; k < bytes; ++k) value = (value << 8) | static_cast<uint8_t>(raw[k]);
    pos_ += bytes;
    return true;
  }

  // A count, length or size: 4 bytes (8 in CDF-5), never negative.
  bool count(uint64_t& value, const char* what) {
    const uint64_t at = pos_;
    if (!word(value, count_bytes_, what)) return false;
    // Bit 31 for 4-byte counts, bit 63 for 8-byte ones. Refusing it also keeps a length far enough
    // below 2^64 that padded() cannot wrap on it.
    const uint64_t sign = uint64_t{1} << (8 * count_bytes_ - 1);
    if ((value & sign) != 0) return fail(std::string(what) + at_byte(at) + " is negative");
    return true;
  }

  bool skip(uint64_t n, const char* what) {
    if (n > left()) {
      return fail("the header ends" + at_byte(size_) + " inside " + what + " (which begins" +
                  at_byte(pos_) + ")");
    }
    pos_ += n;
    return true;
  }

  bool name(std::string& kept) {
    const uint64_t at = pos_;
    uint64_t length = 0;
    if (!count(length, "the length of a name")) return false;
    if (length == 0) return fail("a name" + at_byte(at) + " has no characters");
    // Compared with the padding included, so both the read of the kept bytes and the later step
    // over the whole name stay inside the file.
    if (padded(length) > left()) {
      return fail("a name" + at_byte(at) + " is " + std::to_string(length) +
                  " bytes long, more than the file holds after it (" + std::to_string(left()) +
                  ")");
    }
    std::array<std::byte, kKeptNameBytes> raw{};
    const size_t keep = length < kKeptNameBytes ? static_cast<size_t>(length) : kKeptNameBytes;
    if (!source_.read(pos_, keep, raw.data()))
      return fail("the file cannot be read" + at_byte(pos_));
    kept.assign(reinterpret_cast<const char*>(raw.data()), keep);
    // Moves past the full padded name, not just the part kept: a name of 70 bytes keeps 64 and
    // advances 72.
    pos_ += padded(length);
    return true;
  }

  // The tag and count of a list; n is 0 for an absent list.
  bool list(uint32_t tag, const char* what, uint64_t smallest_entry, uint64_t& n) {
    const uint64_t at = pos_;
    uint64_t found = 0;
    if (!word(found, 4, "a list's tag") || !count(n, "a list's count")) return false;
    // Only a zero tag with a zero count means an absent list. A zero tag with entries fails the
    // tag test below, while the right tag with a zero count passes as an empty list.
    if (found == 0 && n == 0) return true;
    if (found != tag) {
      return fail("the list of " + std::string(what) + at_byte(at) + " has the tag " +
                  std::to_string(found) + ", not " + std::to_string(tag));
    }
    // This limit comes before the product below, which therefore stays small and cannot overflow.
    if (n > kMaxListEntries) {
      return fail("the header lists " + std::to_string(n) + " " + what + at_byte(at) +
                  "; sstkit reads files of at most " + std::to_string(kMaxListEntries));
    }
    if (n * smallest_entry > left()) {
      return fail("the header lists " + std::to_string(n) + " " + what + at_byte(at) +
                  ", which would take at least " + std::to_string(n * smallest_entry) +
                  " bytes; the file holds " + std::to_string(size_));
    }
    return true;
  }

  bool attributes() {
    uint64_t n = 0;
    if (!list(kAttributeTag, "attributes", smallest_attribute(), n)) return false;
    for (uint64_t k = 0; k < n; ++k) {
      std::string attribute;
      const uint64_t at = pos_;
      uint64_t type = 0, values = 0;
      if (!name(attribute) || !word(type, 4, "an attribute's type") ||
          !count(values, "an attribute's value count")) {
        return false;
      }
      const uint64_t bytes = type_size(static_cast<uint32_t>(type), version_);
      if (bytes == 0) {
        return fail("attribute " + attribute + at_byte(at) + " has the type " +
                    std::to_string(type) + ", which no netCDF file of this version holds");
      }
      // Dividing avoids the overflow that values * bytes could have. Padding may still pass the
      // end, and skip() catches that: with 5 bytes left, 5 one-byte values pass here but need 8.
      if (values > left() / bytes) {
        return fail("attribute " + attribute + at_byte(at) + " announces " +
                    std::to_string(values) + " values of " + std::to_string(bytes) +
                    " bytes, more than the file holds after it (" + std::to_string(left()) + ")");
      }
      if (!skip(padded(values * bytes), "an attribute's values")) return false;
    }
    return true;
  }

  // A name has at least one character, padded to 4, after its length: 8 bytes in versions 1 and 2,
  // 12 in version 5. These minimums let list() refuse a count the file cannot hold, so they must
  // not exceed the size of a real entry.
  uint64_t smallest_name() const { return count_bytes_ + 4; }
  uint64_t smallest_attribute() const { return smallest_name() + 4 + count_bytes_; }
  // Name, dimension count without ids, empty attribute list (tag and count), type, size and data
  // offset: 8 + 4 + 8 + 4 + 4 + 4 = 32 bytes in version 1, 36 in version 2 and 52 in version 5.
  uint64_t smallest_variable() const {
    return smallest_name() + count_bytes_ + (4 + count_bytes_) + 4 + count_bytes_ + offset_bytes_;
  }

  bool variables(const std::vector<uint64_t>& dimensions, std::vector<VariableData>& out) {
    uint64_t n = 0;
    if (!list(kVariableTag, "variables", smallest_variable(), n)) return false;
    for (uint64_t k = 0; k < n; ++k) {
      VariableData v;
      const uint64_t at = pos_;
      uint64_t rank = 0;
      if (!name(v.name) || !count(rank, "a variable's dimension count")) return false;
      // Each id takes count_bytes_ bytes, so this bounds the loop below by the file's size.
      if (rank > left() / count_bytes_) {
        return fail("variable " + v.name + at_byte(at) + " announces " + std::to_string(rank) +
                    " dimensions, more than the file holds after it");
      }
      // Starts at 1, so a variable without dimensions has one element.
      uint64_t elements = 1;
      bool overflow = false;
      for (uint64_t d = 0; d < rank; ++d) {
        uint64_t id = 0;
        if (!count(id, "a dimension id")) return false;
        if (id >= dimensions.size()) {
          return fail("variable " + v.name + at_byte(at) + " names dimension " +
                      std::to_string(id) + ", but the header defines " +
                      std::to_string(dimensions.size()));
        }
        // Length 0 marks the record dimension. It is left out of the product, which it would turn
        // to 0, so that size becomes the bytes of one record.
        if (dimensions[id] == 0) {
          if (d != 0) {
            return fail("variable " + v.name + at_byte(at) + " has the record dimension in place " +
                        std::to_string(d + 1) + "; it may only come first");
          }
          v.record = true;
          continue;
        }
        // Once set, overflow stops further multiplication. It is reported only after the type is
        // known, together with an overflow from the type's size.
        overflow = overflow || __builtin_mul_overflow(elements, dimensions[id], &elements);
      }
      // The variable's attributes lie between its dimension ids and its type, so they have to be
      // read here to bring pos_ to the type.
      if (!attributes()) return false;
      uint64_t type = 0, vsize = 0;
      // vsize is read to move past it and to refuse a negative one; the size used later is
      // computed from the dimensions.
      if (!word(type, 4, "a variable's type") || !count(vsize, "a variable's size") ||
          !word(v.begin, offset_bytes_, "a variable's data offset")) {
        return false;
      }
      const uint64_t bytes = type_size(static_cast<uint32_t>(type), version_);
      if (bytes == 0) {
        return fail("variable " + v.name + at_byte(at) + " has the type " + std::to_string(type) +
                    ", which no netCDF file of this version holds");
      }
      if (overflow || __builtin_mul_overflow(elements, bytes, &v.size)) {
        return fail("variable " + v.name + at_byte(at) +
                    " has dimensions whose product overflows 64 bits");
      }
      out.push_back(std::move(v));
    }
    return true;
  }

  void read_header() {
    std::array<std::byte, 4> magic{};
    if (size_ < 4 || !source_.read(0, 4, magic.data()) || magic[0] != std::byte{'C'} ||
        magic[1] != std::byte{'D'} || magic[2] != std::byte{'F'}) {
      fail("it does not begin with \"CDF\", as a netCDF classic file does");
      return;
    }
    version_ = static_cast<int>(magic[3]);
    if (version_ != 1 && version_ != 2 && version_ != 5) {
      fail("its version byte is " + std::to_string(version_) +
           "; netCDF classic files have 1, 2 or 5");
      // Keeps an unsupported version byte out of the result, where 0 stands for no valid version.
      version_ = 0;
      return;
    }
    // Both widths have to be set before the first count or offset is read, since count() and the
    // smallest entry sizes depend on them.
    count_bytes_ = version_ == 5 ? 8 : 4;
    offset_bytes_ = version_ == 1 ? 4 : 8;
    pos_ = 4;
    uint64_t records = 0;
    // Read with word() rather than count(), because all ones is a legal value here although its
    // sign bit is set.
    if (!word(records, count_bytes_, "the record count")) return;
    const bool streaming = records == (count_bytes_ == 8 ? ~uint64_t{0} : 0xFFFFFFFFu);
    if (!streaming && (records & (uint64_t{1} << (8 * count_bytes_ - 1))) != 0) {
      fail("the record count" + at_byte(4) + " is negative");
      return;
    }

    uint64_t n = 0;
    if (!list(kDimensionTag, "dimensions", smallest_name() + count_bytes_, n)) return;
    std::vector<uint64_t> dimensions;
    bool record_dimension = false;
    for (uint64_t k = 0; k < n; ++k) {
      std::string dimension;
      const uint64_t at = pos_;
      uint64_t length = 0;
      if (!name(dimension) || !count(length, "a dimension's length")) return;
      if (length == 0 && record_dimension) {
        fail("dimension " + dimension + at_byte(at) + " is a second record dimension");
        return;
      }
      record_dimension = record_dimension || length == 0;
      dimensions.push_back(length);
    }
    if (!attributes()) return;
    std::vector<VariableData> vars;
    if (!variables(dimensions, vars)) return;
    // A streaming file passes no record count, so check_data does not work out where its record
    // data ends.
    check_data(vars, streaming ? std::nullopt : std::optional<uint64_t>(records));
  }

  // Each variable's data after the header and within the file.
  void check_data(const std::vector<VariableData>& vars, std::optional<uint64_t> records) {
    const uint64_t header_end = pos_;
    uint64_t record_vars = 0, record_size = 0;
    for (const VariableData& v : vars) {
      if (v.record) ++record_vars;
    }
    for (const VariableData& v : vars) {
      if (!v.record) continue;
      // A lone record variable of 6 bytes repeats every 6 bytes; beside another one it takes 8.
      const uint64_t share = record_vars == 1 ? v.size : padded(v.size);
      if (__builtin_add_overflow(record_size, share, &record_size)) {
        fail("the record variables' sizes overflow 64 bits");
        return;
      }
    }
    const VariableData* first_cut = nullptr;
    for (const VariableData& v : vars) {
      if (v.begin < header_end) {
        fail("the data of variable " + v.name + " begins" + at_byte(v.begin) +
             ", inside the header, which ends" + at_byte(header_end));
        return;
      }
      uint64_t end = v.begin;
      bool overflow = false;
      if (!v.record) {
        overflow = __builtin_add_overflow(end, v.size, &end);
      } else if (records && *records > 0) {
        uint64_t before = 0;
        overflow = __builtin_mul_overflow(*records - 1, record_size, &before) ||
                   __builtin_add_overflow(end, before, &end) ||
                   __builtin_add_overflow(end, v.size, &end);
      }
      if (overflow) {
        fail("the data of variable " + v.name + " would end beyond 64-bit offsets");
        return;
      }
      if (end > data_end_) data_end_ = end;
      // Picks the variable with the lowest offset among those that run past the file, whatever
      // their order in the header; on a tie the first listed stays.
      if (end > size_ && (first_cut == nullptr || v.begin < first_cut->begin)) first_cut = &v;
    }
    // Reached only when every variable passed the checks above, so cut is never set beside another
    // error.
    if (first_cut == nullptr) return;
    cut_ = true;
    missing_ = data_end_ - size_;
    char share[32];
    std::snprintf(
        share, sizeof share, "%.2f",
        100.0 * static_cast<double>(missing_) / static_cast<double>(data_end_ - header_end));
    fail("the file is cut short: its variables' data runs to byte " + std::to_string(data_end_) +
         ", but the file ends" + at_byte(size_) + ", so " + std::to_string(missing_) + " bytes (" +
         share + " %) are missing, from variable " + first_cut->name + " (its data from byte " +
         std::to_string(first_cut->begin) + ") on");
  }

  const ByteSource& source_;
  uint64_t size_;
  uint64_t pos_ = 0;
  int version_ = 0;
  // Bytes of a count and of a data offset; read_header replaces both defaults once it knows the
  // version.
  size_t count_bytes_ = 4;
  size_t offset_bytes_ = 4;
  bool cut_ = false;
  uint64_t missing_ = 0;
  uint64_t data_end_ = 0;
  std::string error_;
};

}  // namespace

ClassicHeaderCheck check_classic_header(const ByteSource& source) {
  return HeaderReader(source).check();
}

}  // namespace sstwalk::kit
