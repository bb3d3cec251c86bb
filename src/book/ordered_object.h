// Building the ordered JSON of an answer without copying what it holds.
//
// An ordered object keeps its members in a vector of pairs whose key is
// const, so the pairs cannot be moved: each time that vector grows, every
// member already in it is copied whole, and a book put into an answer before
// its smaller members would be copied with them. Objects made here get their
// room up front, and a member whose key is known to be new is appended
// without the object's scan for an existing key (which, member by member,
// costs the square of the count on an object with one member per paragraph).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/json_text.h"

namespace quirel::book {

inline OrderedJson object_with_room(std::size_t members) {
  OrderedJson object = OrderedJson::object();
  object.get_ref<OrderedJson::object_t&>().reserve(members);
  return object;
}

inline OrderedJson list_with_room(std::size_t items) {
  OrderedJson list = OrderedJson::array();
  list.get_ref<OrderedJson::array_t&>().reserve(items);
  return list;
}

// Appends a member whose key the object does not hold yet.
inline void append_member(OrderedJson& object, std::string key, OrderedJson value) {
  object.get_ref<OrderedJson::object_t&>().emplace_back(std::move(key), std::move(value));
}

inline OrderedJson text_list(const std::vector<std::string>& texts) { return OrderedJson(texts); }

// The same, taking the texts over instead of copying them.
inline OrderedJson text_list(std::vector<std::string>&& texts) {
  OrderedJson list = list_with_room(texts.size());
  auto& items = list.get_ref<OrderedJson::array_t&>();
  for (std::string& text : texts) items.emplace_back(std::move(text));
  return list;
}

}  // namespace quirel::book
