// The first book a window's page asks for, and opening it before it asks.
#pragma once

#include <optional>
#include <string>

namespace quirel {

struct Context;

// What book_last answers the window: the book it was given, else the last
// book the writer had open unless another window holds it.
std::optional<std::string> first_book_of(Context& ctx, const std::string& label);

// Starts opening that book on the task pool while the window's page loads, so
// that the page's book_open finds the work done. Only a book that opens
// without a byte written is opened this way; whatever the page then asks for,
// a book it does not take is let go untouched. Nothing without a pool.
void open_book_early(Context& ctx, const std::string& label);

}  // namespace quirel
