// A JSON value as the page's arithmetic reads it, so that a history entry's
// index puts things where the page's replay of the same entry puts them.
#pragma once

#include "base/json_text.h"

namespace quirel::book {

// The number a page comparing or taking the larger of the value and a number
// would use: numbers as they are, true 1, false 0, text by the page's reading
// of a numeral (spaces of any kind around it ignored, empty text 0, signed
// decimals and "Infinity", unsigned 0x, 0o and 0b integers, nothing else), a
// list as its one item's text reads (an empty list 0), and anything else NaN.
double page_number(const Json& value);

}  // namespace quirel::book
