// A set of words kept as their 64-bit hashes in one open-addressed table:
// a user dictionary of a million words is read into it in a fraction of the
// time a set of strings takes, and asked as fast. Two different words share
// a hash with a chance of about one in 2^64 per pair, far below any typo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quirel::spelling {

class WordSet {
 public:
  void reserve(std::size_t words) {
    if (words * 2 > slots_.size()) grow(words * 2);
  }
  void insert(std::string_view word) {
    if ((count_ + 1) * 2 > slots_.size()) grow((count_ + 1) * 2);
    if (place(key(word))) ++count_;
  }
  bool contains(std::string_view word) const {
    if (slots_.empty()) return false;
    const std::uint64_t k = key(word);
    for (std::size_t at = k & mask_;; at = (at + 1) & mask_) {
      if (slots_[at] == k) return true;
      if (slots_[at] == 0) return false;
    }
  }
  bool empty() const { return count_ == 0; }

 private:
  // FNV-1a, with 0 kept for an empty slot.
  static std::uint64_t key(std::string_view word) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : word) h = (h ^ c) * 1099511628211ull;
    h ^= h >> 29;  // spreads the high bits into the low ones the table uses
    return h == 0 ? 1 : h;
  }
  bool place(std::uint64_t k) {
    for (std::size_t at = k & mask_;; at = (at + 1) & mask_) {
      if (slots_[at] == k) return false;
      if (slots_[at] == 0) {
        slots_[at] = k;
        return true;
      }
    }
  }
  void grow(std::size_t at_least) {
    std::size_t size = 16;
    while (size < at_least) size *= 2;
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::uint64_t k : old) {
      if (k) place(k);
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

}  // namespace quirel::spelling
