// The byte order of the numbers in a file: of a record file's markers and
// of the values in its payloads alike.
//
// Contract: byte_order_name(order) is "little" or "big", the words the
// reports and the JSON use. Pure.
#pragma once

#include <cstdint>
#include <string_view>

namespace sstwalk::kit {

enum class ByteOrder : uint8_t { little, big };

constexpr std::string_view byte_order_name(ByteOrder order) {
  return order == ByteOrder::little ? "little" : "big";
}

}  // namespace sstwalk::kit
