// Slow, independent reference for the 15-character text of a 32-bit real.
//
// Shares nothing with the product code: the exact value m * 2^e of the float
// is expanded as the big integer m * 5^-e (or m * 2^e) in base-10^9 limbs,
// placed into a positional array of decimal places 10^39 .. 10^-160, rounded
// there half away from zero, and laid out into the listing field. Header-only
// so that the unit tests and the exhaustive sweep use the same code.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sstwalk::reference {

// Exact decimal expansion of a finite float: |value| = 0.D1D2...Dn x 10^exponent
// with D1 != 0 (for non-zero values).
struct ExactDecimal {
  std::string digits;  // empty for zero
  int exponent = 0;
  bool negative = false;
};

namespace detail {

using Limbs = std::vector<uint32_t>;  // base 10^9, least significant first
inline constexpr uint32_t kLimbBase = 1000000000;

inline void multiply_small(Limbs& a, uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : a) {
    const uint64_t t = uint64_t{limb} * factor + carry;
    limb = static_cast<uint32_t>(t % kLimbBase);
    carry = t / kLimbBase;
  }
  while (carry != 0) {
    a.push_back(static_cast<uint32_t>(carry % kLimbBase));
    carry /= kLimbBase;
  }
}

// powers[k] = base^k for k = 0 .. count - 1.
inline std::vector<Limbs> power_table(uint32_t base, int count) {
  std::vector<Limbs> table;
  Limbs p{1};
  for (int k = 0; k < count; ++k) {
    table.push_back(p);
    multiply_small(p, base);
  }
  return table;
}

inline const std::vector<Limbs>& powers_of_5() {
  static const std::vector<Limbs> t = power_table(5, 150);  // 2^-149 is the smallest weight
  return t;
}
inline const std::vector<Limbs>& powers_of_2() {
  static const std::vector<Limbs> t = power_table(2, 105);  // 2^104 is the largest weight
  return t;
}

inline std::string limbs_to_string(const Limbs& a) {
  std::string s = std::to_string(a.back());
  char part[16];
  for (std::size_t i = a.size() - 1; i-- > 0;) {
    std::snprintf(part, sizeof part, "%09u", static_cast<unsigned>(a[i]));
    s += part;
  }
  return s;
}

// Decimal places 10^kTopPlace down to 10^-kFractionPlaces; index 0 is the top.
inline constexpr int kTopPlace = 39;
inline constexpr int kFractionPlaces = 160;
inline constexpr int kPlaces = kTopPlace + 1 + kFractionPlaces;
using Places = std::array<uint8_t, kPlaces>;

inline int index_of_place(int power_of_ten) { return kTopPlace - power_of_ten; }

// Keeps the places down to index `last` and rounds by the place after it:
// 5 or more adds one at `last`, carrying towards the top.
inline void round_at(Places& p, int last) {
  const bool up = p[last + 1] >= 5;
  for (int i = last + 1; i < kPlaces; ++i) p[i] = 0;
  if (!up) return;
  for (int i = last; i >= 0; --i) {
    if (p[i] < 9) {
      ++p[i];
      return;
    }
    p[i] = 0;
  }
}

inline int first_nonzero(const Places& p) {
  for (int i = 0; i < kPlaces; ++i)
    if (p[i] != 0) return i;
  return kPlaces;
}

inline std::string right_justify(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

}  // namespace detail

inline ExactDecimal exact_decimal(uint32_t bits) {
  ExactDecimal d;
  d.negative = (bits >> 31) != 0;
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  uint32_t m = bits & 0x7FFFFF;
  int e = -149;
  if (biased != 0) {
    m |= 0x800000;
    e = biased - 150;
  }
  if (m == 0) return d;
  detail::Limbs n = e >= 0 ? detail::powers_of_2()[e] : detail::powers_of_5()[-e];
  detail::multiply_small(n, m);
  d.digits = detail::limbs_to_string(n);
  const int scale = e >= 0 ? 0 : -e;  // |value| = n / 10^scale
  d.exponent = static_cast<int>(d.digits.size()) - scale;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// The 15-character listing text of the float with these bits.
inline std::string real_text(uint32_t bits) {
  using namespace detail;
  const bool negative = (bits >> 31) != 0;
  if (((bits >> 23) & 0xFF) == 0xFF) {
    if ((bits & 0x7FFFFF) != 0) return right_justify("NaN", 15);
    return right_justify(negative ? "-Inf" : "Inf", 15);
  }
  const ExactDecimal d = exact_decimal(bits);
  if (d.digits.empty()) return "   0.000000    ";

  Places exact{};
  for (std::size_t j = 0; j < d.digits.size(); ++j)
    exact[index_of_place(d.exponent - 1 - static_cast<int>(j))] =
        static_cast<uint8_t>(d.digits[j] - '0');

  // Eight significant digits decide the form.
  Places eight = exact;
  round_at(eight, first_nonzero(exact) + 7);
  const int lead = first_nonzero(eight);
  const int lead_power = kTopPlace - lead;  // the leading digit's place is 10^lead_power
  const std::string sign = negative ? "-" : "";

  if (lead_power >= -1 && lead_power <= 6) {
    // Seven significant digits: the last one at place 10^(lead_power - 6).
    const int after_point = 6 - lead_power;
    Places fixed = exact;
    round_at(fixed, index_of_place(-after_point));
    std::string text;
    for (int i = std::min(first_nonzero(fixed), index_of_place(0));
         i <= index_of_place(0); ++i)
      text += static_cast<char>('0' + fixed[i]);
    text += '.';
    for (int k = 1; k <= after_point; ++k) text += static_cast<char>('0' + fixed[index_of_place(-k)]);
    return right_justify(sign + text, 11) + "    ";
  }

  std::string text;
  text += static_cast<char>('0' + eight[lead]);
  text += '.';
  for (int i = 1; i <= 7; ++i) text += static_cast<char>('0' + eight[lead + i]);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", lead_power < 0 ? '-' : '+',
                lead_power < 0 ? -lead_power : lead_power);
  return right_justify(sign + text + exponent, 15);
}

}  // namespace sstwalk::reference
