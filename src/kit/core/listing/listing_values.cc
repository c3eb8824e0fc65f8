#include "kit/core/listing/listing_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "io/real_text.h"
#include "kit/core/files/printable.h"

namespace sstwalk::kit {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A word of the file as a fault shows it: printable, its first 24 bytes.
std::string quoted(std::string_view s) {
  constexpr size_t kShown = 24;
  std::string out(1, '"');
  out.append(printable(s.substr(0, kShown)));
  out.append(s.size() > kShown ? "...\"" : "\"");
  return out;
}

// No label or value is longer: a longer word ends the reading there.
constexpr size_t kMaxWord = 64;
// No line of sstwalk's layout is longer (79 characters).
constexpr size_t kMaxLine = 256;
// The bytes a statement of sstwalk's layout is looked for in: two lines.
constexpr size_t kStatementBytes = 2 * (kMaxLine + 1);
// The words of one statement, each cut at kMaxWord + 1 bytes.
constexpr size_t kStatementWordBytes = 2 * kMaxStatementValues * (kMaxWord + 1);

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The decimal value of a real's text in any of the usual forms (a "D"
// exponent, 1.5D+01, included), or nullopt when it is not one.
std::optional<double> decimal_value(std::string_view text) {
  // The limit keeps the text within the buffer; anything longer is treated as no number.
  if (text.empty() || text.size() > 64) return std::nullopt;
  std::array<char, 65> buf{};
  size_t n = 0;
  for (char c : text) buf[n++] = (c == 'D' || c == 'd') ? 'E' : c;
  const char* begin = buf.data();
  // std::from_chars accepts neither a leading plus nor a "D" exponent, so both are dealt with
  // before the call.
  if (*begin == '+') ++begin;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(begin, buf.data() + n, value);
  // The whole text must be consumed, so "1.5x" is refused, as is a value out of double's range.
  if (ec != std::errc() || end != buf.data() + n) return std::nullopt;
  return value;
}

bool is_real_text(std::string_view text) {
  return text == "NaN" || text == "Inf" || text == "-Inf" || decimal_value(text).has_value();
}

std::string field_of(float x) {
  std::array<char, kRealFieldWidth> f{};
  format_real_general(x, f.data());
  return std::string(f.data(), f.size());
}

// The set of reals within half a unit of the text's last digit.
RealSet decimal_set(std::string_view text, double value) {
  const size_t e = text.find_first_of("EeDd");
  const std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view ex = text.substr(e + 1);
    if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
  }
  const size_t point = mantissa.find('.');
  const int decimals =
      point == std::string_view::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  // One unit of the last digit shown: "3.28E-02" has two decimals and exponent -2, so the unit is
  // 1E-4 and the set runs from 0.03275 to 0.03285.
  const long double unit = std::pow(10.0L, static_cast<long double>(exponent - decimals));
  const long double lo_value = static_cast<long double>(value) - unit / 2;
  const long double hi_value = static_cast<long double>(value) + unit / 2;
  float lo = static_cast<float>(lo_value);
  // The conversion to float may round past the bound, so each end is moved back inside the
  // interval.
  if (static_cast<long double>(lo) < lo_value) lo = std::nextafter(lo, HUGE_VALF);
  float hi = static_cast<float>(hi_value);
  if (static_cast<long double>(hi) > hi_value) hi = std::nextafter(hi, -HUGE_VALF);
  RealSet s{false, real_place(lo), real_place(hi)};
  // The ends cross when the text has so many digits that its interval falls between two
  // neighbouring floats.
  if (s.lo > s.hi) {
    // No real has exactly this text: the one nearest to it is meant.
    s.lo = s.hi = real_place(static_cast<float>(value));
  }
  return s;
}

}  // namespace

RealSet real_set(std::string_view text, bool own) {
  const std::string_view t = trimmed(text);
  if (t == "NaN") return {true, 0, 0};
  if (t == "Inf") return {false, real_place(HUGE_VALF), real_place(HUGE_VALF)};
  if (t == "-Inf") return {false, real_place(-HUGE_VALF), real_place(-HUGE_VALF)};
  const std::optional<double> value = decimal_value(t);
  if (!value) return {};
  if (own && text.size() == static_cast<size_t>(kRealFieldWidth)) {
    // The reals sstwalk's formatter prints as exactly this field lie side by
    // side near the text's value: find one, then the ends of their run.
    const int64_t near = real_place(static_cast<float>(*value));
    // Searches outward from the nearest float, up to 64 places each way, for a real that prints as
    // this field, then widens to both ends of the run. When none is found, the text is read as a
    // rounded decimal below.
    for (int64_t d = 0; d <= 64; ++d) {
      for (const int64_t at : {near - d, near + d}) {
        if (field_of(real_of_place(at)) != text) continue;
        RealSet s{false, at, at};
        while (field_of(real_of_place(s.lo - 1)) == text) --s.lo;
        while (field_of(real_of_place(s.hi + 1)) == text) ++s.hi;
        return s;
      }
    }
  }
  return decimal_set(t, *value);
}

// Sets sharing a place agree under any tolerance. Otherwise the two ends facing each other are
// measured: for a = [10, 12] and b = [15, 16] these are 12 and 15. NaN is settled first because
// its lo and hi carry no meaning.
bool sets_within(const RealSet& a, const RealSet& b, const Tolerance& tolerance) {
  if (a.nan || b.nan) return a.nan && b.nan;
  if (a.lo <= b.hi && b.lo <= a.hi) return true;
  // The nearest ends of the two sets.
  const int64_t ref_end = b.lo > a.hi ? a.hi : a.lo;
  const int64_t test_end = b.lo > a.hi ? b.lo : b.hi;
  const float ref = real_of_place(ref_end);
  const float test = real_of_place(test_end);
  return within(ref, test, tolerance);
}

// Leading zeros are skipped on both sides of the point and trailing zeros count, so "0.0350" shows
// 3 digits. The exponent is left out.
int set_digits(std::string_view text) {
  int digits = 0;
  bool leading = true;
  for (char c : trimmed(text)) {
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++digits;
  }
  return digits;
}

ListingValueReader::ListingValueReader(std::string_view text) : text_(text) {
  words_.reserve(kStatementWordBytes);
}

ListingValueReader::ListingValueReader(const ByteSource& source)
    : source_(&source), window_(kWindowBytes) {
  static_assert(kWindowBytes > kStatementBytes && kWindowBytes > kMaxWord + 1);
  words_.reserve(kStatementWordBytes);
  text_ = {window_.data(), 0};
}

bool ListingValueReader::fill(size_t n) {
  if (read_failed_) return false;
  if (source_ == nullptr) return true;
  const uint64_t size = source_->size();
  const size_t left = text_.size() - pos_;
  if (left >= n || base_ + text_.size() >= size) return true;
  // The unread bytes move to the window's start and the next ones follow
  // them: whatever pointed into the window before is gone.
  std::memmove(window_.data(), window_.data() + pos_, left);
  base_ += pos_;
  pos_ = 0;
  const auto want =
      static_cast<size_t>(std::min<uint64_t>(window_.size() - left, size - base_ - left));
  if (!source_->read(base_ + left, want, reinterpret_cast<std::byte*>(window_.data() + left))) {
    read_failed_ = true;
    fault_ = source_->error().empty() ? "the file cannot be read" : source_->error();
    text_ = {window_.data(), left};
    return false;
  }
  text_ = {window_.data(), left + want};
  return true;
}

bool ListingValueReader::rest_is_blank() {
  for (;;) {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    if (pos_ < text_.size()) return false;
    if (!fill(1)) return false;
    if (pos_ >= text_.size()) return true;
  }
}

bool ListingValueReader::next_word(std::string_view& word, int64_t& line) {
  for (;;) {
    while (pos_ < text_.size() && is_space(text_[pos_])) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (pos_ < text_.size()) break;
    if (!fill(1) || pos_ >= text_.size()) return false;
  }
  if (!fill(kMaxWord + 1)) return false;
  const size_t start = pos_;
  while (pos_ < text_.size() && !is_space(text_[pos_]) && pos_ - start <= kMaxWord) ++pos_;
  word = text_.substr(start, pos_ - start);
  line = line_;
  return true;
}

ListingValueReader::Result ListingValueReader::read_words(ListingStatement statement,
                                                          StatementValues& out) {
  const ListingStatementLayout& layout = *kListingStatements[static_cast<size_t>(statement)];
  out = StatementValues{};
  raw_ = {};
  words_.clear();
  for (size_t k = 0; k < layout.count; ++k) {
    const ListingItem& item = layout.items[k];
    std::string_view word, value;
    int64_t line = 0;
    if (!next_word(word, line)) return read_failed_ ? Result::fault : Result::end;
    if (k == 0) statement_line_ = line;
    if (item.printed) {
      if (word == item.label) {
        if (!next_word(value, line)) return read_failed_ ? Result::fault : Result::end;
      } else if (word.size() > item.label.size() && word.starts_with(item.label)) {
        value = word.substr(item.label.size());
      } else {
        fault_ = "line " + std::to_string(line) + ": expected the label " + quoted(item.label) +
                 ", found " + quoted(word);
        return Result::fault;
      }
    } else {
      value = word;
    }
    int32_t integer = 0;
    const bool number = item.kind == ValueKind::integer ? integer_value(value, integer)
                                                        : is_real_text(value);
    if (!number) {
      fault_ = "line " + std::to_string(line) + ": the value of " + quoted(item.label) + " is " +
               quoted(value) + ", not " +
               (item.kind == ValueKind::integer ? "an integer" : "a real");
      return Result::fault;
    }
    // A copy: the next word may move the window under this one.
    const size_t at = words_.size();
    words_.append(value);
    const std::string_view kept(words_.data() + at, value.size());
    out.values[out.count++] = {item.label, item.kind, kept, kept};
  }
  return Result::ok;
}

bool ListingValueReader::skip_same(std::string_view raw) {
  if (!own_ || raw.empty() || !fill(raw.size()) || text_.substr(pos_, raw.size()) != raw) {
    return false;
  }
  statement_line_ = line_;
  raw_ = text_.substr(pos_, raw.size());
  pos_ += raw.size();
  line_ += std::count(raw.begin(), raw.end(), '\n');
  return true;
}

ListingValueReader::Result ListingValueReader::read(ListingStatement statement,
                                                    StatementValues& out) {
  if (!fill(kStatementBytes)) return Result::fault;
  if (own_) {
    // The statement's lines as sstwalk lays them out.
    const int n = statement_lines(statement);
    std::array<std::string_view, 2> lines{};
    size_t at = pos_;
    int got = 0;
    for (; got < n && at < text_.size(); ++got) {
      const void* nl =
          std::memchr(text_.data() + at, '\n', std::min(text_.size() - at, kMaxLine));
      if (nl == nullptr) {
        if (text_.size() - at > kMaxLine) {
          // A line longer than any of sstwalk's: read the words instead.
          own_ = false;
          return read_words(statement, out);
        }
        break;
      }
      const auto end = static_cast<size_t>(static_cast<const char*>(nl) - text_.data());
      lines[static_cast<size_t>(got)] = text_.substr(at, end - at);
      at = end + 1;
    }
    // Fewer lines than the statement takes: the listing stops inside it
    // (a run killed while it printed) or has stopped before it.
    if (got < n) return Result::end;
    StatementValues v =
        parse_statement(statement, std::span(lines.data(), static_cast<size_t>(n)), line_);
    if (v.ok()) {
      statement_line_ = line_;
      out = std::move(v);
      raw_ = text_.substr(pos_, at - pos_);
      pos_ = at;
      line_ += n;
      return Result::ok;
    }
    own_ = false;
  }
  return read_words(statement, out);
}

}  // namespace sstwalk::kit
