// A listing read value by value, in sstwalk's layout or in another one, and
// the texts of two listings' reals compared as the values they stand for.
//
// A port of the model prints the same statements through another I/O
// library: other widths ("3.27869058E-02", "0.32786906E-01"), other blank
// counts, other line breaks. The values are the same; the text is not.
//
// Contract of ListingValueReader(text) or ListingValueReader(source) and
// read(statement, out):
//   - A reader over a byte source (a listing file, kit/core/files/byte_source.h)
//     holds one window of it, kWindowBytes, and reads the next bytes into it
//     as it goes: a listing of any size costs that window, never the file.
//     A read of the source that fails (a file that shrank while it was read)
//     ends the reading with fault, read_failed() true and fault() the
//     source's sentence, never as a listing that stops (end).
//   - Statements are read in the order the caller asks for them (the
//     listing's order: the grid size, the echo, then the five statements of
//     each step), each with its labels and values as the listing table gives
//     them (app/listing_layout.h).
//   - A statement laid out exactly as sstwalk lays it out (its lines by the
//     listing writer's rule) is read as such: own_layout() stays true. The
//     first statement that is not is read, and every later one, from the
//     words of the text instead: words are separated by blanks, tabs, carriage
//     returns and line ends; a printed label is a word of its own or the start
//     of one ("NTSD=1"), followed by its value. own_layout() is then false.
//   - read() returns ok with the values, end when the text has no further
//     word (a listing that stops there), or fault with fault() one sentence
//     naming the line and what was expected and found ("line 9: expected the
//     label "FB", found "FX"", "line 3: the value of "MA2" is "x", not an
//     integer").
//   - The values and raw() point into the text or the window, or, for a
//     statement read from words, into the reader's own copy of its words
//     (no allocation per statement); they stay valid until the next read()
//     or skip_same(). A word longer than any label or value (64 bytes) is
//     not read further, and a fault shows a word's bytes as printable text
//     (kit/core/files/printable.h).
//   - rest_is_blank() reads on to the end: true when only blanks, tabs,
//     carriage returns and line ends are left.
//
// Contract of the real texts:
//   - real_set(text, own) is every 32-bit real whose text it is: for a text of
//     sstwalk's layout (own), every real sstwalk's formatter prints as exactly
//     that field; for another layout, every real within half a unit of the
//     text's last digit of its decimal value (the text read as correctly
//     rounded, the ends included). "NaN" stands for every NaN, "Inf" and
//     "-Inf" for the infinities.
//   - Reals are placed on one ordered line (+0 and -0 at one place) so that
//     the distance of two sets is counted in ulp; sets_within(a, b, tol) is
//     true when some real of each lies within the tolerance of the other (no
//     tolerance: the sets share a real), NaN only with NaN.
//   - set_digits(text) is the number of significant digits a text shows, for
//     saying which side is the coarser.
//
// Example: sstwalk prints 0.9344262 for the real 0x3F6F3563; the text
//   0.934426248 of another layout stands for that real as well, so the two
//   agree; 0.9344262 and 0.9344263 of sstwalk's layout stand for different
//   reals and do not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/values/tolerance.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/listing/listing.h"
#include "kit/core/values/real_values.h"

namespace sstwalk::kit {

class ListingValueReader {
 public:
  enum class Result : uint8_t { ok, end, fault };

  static constexpr size_t kWindowBytes = size_t{1} << 20;

  explicit ListingValueReader(std::string_view text);
  explicit ListingValueReader(const ByteSource& source);

  Result read(ListingStatement statement, StatementValues& out);
  bool rest_is_blank();
  bool read_failed() const { return read_failed_; }

  // When this listing is read in sstwalk's layout and its next bytes are
  // exactly `raw` (another listing's statement just read, in sstwalk's
  // layout), passes over them as that statement and returns true; else
  // reads nothing. The same bytes are the same values.
  bool skip_same(std::string_view raw);

  bool own_layout() const { return own_; }
  const std::string& fault() const { return fault_; }
  // The 1-based line where the statement last read began, and, when it was
  // read in sstwalk's layout, its lines as they stand (else empty).
  int64_t line() const { return statement_line_; }
  std::string_view raw() const { return raw_; }
  // The offset of the next byte not yet read.
  uint64_t position() const { return base_ + pos_; }

 private:
  bool fill(size_t n);
  bool next_word(std::string_view& word, int64_t& line);
  Result read_words(ListingStatement statement, StatementValues& out);

  const ByteSource* source_ = nullptr;  // null: text_ is the whole text
  std::vector<char> window_;
  uint64_t base_ = 0;  // offset of text_[0] in the source
  std::string words_;  // the words of a statement read from words
  bool read_failed_ = false;
  std::string_view text_;
  size_t pos_ = 0;         // next byte not yet read, in text_
  int64_t line_ = 1;       // line of pos_
  int64_t statement_line_ = 0;
  std::string_view raw_;
  bool own_ = true;
  std::string fault_;
};

struct RealSet {
  bool nan = false;  // the text is "NaN": every NaN, and nothing else
  int64_t lo = 0;    // places on the ordered line of reals, both ends included
  int64_t hi = 0;
};

RealSet real_set(std::string_view text, bool own);
bool sets_within(const RealSet& a, const RealSet& b, const Tolerance& tolerance);
int set_digits(std::string_view text);

// The place of a real on the ordered line, and back: real_place and
// real_of_place (kit/core/values/real_values.h).

}  // namespace sstwalk::kit
