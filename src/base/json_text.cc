#include "base/json_text.h"

#include <algorithm>
#include <climits>

#include "base/files.h"

namespace quirel {

namespace {

// nlohmann prefixes its messages with "[json.exception.…] "; the page wants the
// reader's sentence alone.
std::string without_prefix(const std::string& what) {
  if (!what.empty() && what.front() == '[') {
    auto end = what.find("] ");
    if (end != std::string::npos) return what.substr(end + 2);
  }
  return what;
}

// The line and column (both from 1) of the byte at `at`.
std::pair<std::size_t, std::size_t> place_of(std::string_view text, std::size_t at) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < std::min(at, text.size()); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return {line, column + 1};
}

}  // namespace

namespace {

// Builds the value under the nesting limit, noting where it was first passed.
template <class J>
J parse_under_limit(std::string_view text, std::optional<std::vector<std::string>>* too_deep) {
  std::vector<std::string> path;
  bool passed = false;
  auto callback = [&](int depth, typename J::parse_event_t event, J& parsed) {
    auto d = static_cast<std::size_t>(depth);
    switch (event) {
      case J::parse_event_t::object_start:
      case J::parse_event_t::array_start:
        if (d >= kJsonNestingLimit) {
          if (!passed && too_deep) {
            path.resize(std::min(path.size(), d));
            *too_deep = path;
          }
          passed = true;
          return false;
        }
        path.resize(d);
        path.emplace_back();
        return true;
      case J::parse_event_t::key:
        if (d >= 1 && d <= path.size() && parsed.is_string()) path[d - 1] = parsed.template get<std::string>();
        return true;
      default:
        return true;
    }
  };
  // The reader takes a NUL outside a string for the end of the text, so a
  // value followed by a NUL and anything at all would read as the value
  // alone. No JSON text holds a NUL: such text is refused whole.
  if (has_nul(text)) return J(J::value_t::discarded);
  J value = J::parse(text.begin(), text.end(), callback, false);
  if (passed && !too_deep) return J(J::value_t::discarded);
  return value;
}

}  // namespace

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit written by the escape at `at` (a backslash, "u" and four hex
// digits), or -1 when there is none.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Where each escape naming half of a surrogate pair without its other half
// begins. A backslash only ever starts an escape, and an escape never holds
// another, so the escapes are found by stepping from backslash to backslash.
std::vector<std::size_t> lone_half_escapes(std::string_view text) {
  std::vector<std::size_t> out;
  std::size_t i = text.find('\\');
  while (i != std::string_view::npos) {
    long unit = escaped_unit(text, i);
    std::size_t step = 2;
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      long next = unit <= 0xDBFF ? escaped_unit(text, i + 6) : -1;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        step = 12;
      } else {
        out.push_back(i);
        step = 6;
      }
    }
    i = text.find('\\', i + step);
  }
  return out;
}

// A key as the reader reads it; only a key with escapes needs the reader.
std::string key_text(std::string_view quoted) {
  if (quoted.find('\\') == std::string_view::npos) return std::string(quoted.substr(1, quoted.size() - 2));
  Json key = Json::parse(quoted.begin(), quoted.end(), nullptr, false);
  return key.is_string() ? key.get<std::string>() : std::string();
}

// For each of `places` (ascending, each inside a string), the keys of the two
// outermost levels above it. A string is a key when a colon follows it.
std::set<std::vector<std::string>> keys_above(std::string_view text, const std::vector<std::size_t>& places) {
  std::set<std::vector<std::string>> out;
  std::string keys[2];
  std::size_t depth = 0, next = 0;
  for (std::size_t i = 0; i < text.size() && next < places.size(); ++i) {
    char c = text[i];
    if (c == '{' || c == '[') {
      if (++depth <= 2) keys[depth - 1].clear();
    } else if (c == '}' || c == ']') {
      if (depth > 0) --depth;
    } else if (c == '"') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      if (end >= text.size()) break;
      std::size_t after = text.find_first_not_of(" \t\r\n", end + 1);
      if (after != std::string_view::npos && text[after] == ':' && depth >= 1 && depth <= 2) {
        keys[depth - 1] = key_text(text.substr(i, end + 1 - i));
      }
      bool holds = false;
      while (next < places.size() && places[next] < end) {
        holds = true;
        ++next;
      }
      if (holds) out.insert(std::vector<std::string>(keys, keys + std::min<std::size_t>(depth, 2)));
      i = end;
    }
  }
  return out;
}

}  // namespace

LimitedJson parse_json_limited(std::string_view text) {
  LimitedJson out;
  std::vector<std::size_t> places = lone_half_escapes(text);
  if (places.empty()) {
    out.value = parse_under_limit<Json>(text, &out.too_deep);
    return out;
  }
  // The escape of U+FFFD is as long as the one it stands for, so every other place in
  // the text, and any fault the reader reports, stays where it was.
  std::string mended(text);
  for (std::size_t at : places) mended.replace(at + 2, 4, "fffd");
  out.lone_halves = keys_above(mended, places);
  out.value = parse_under_limit<Json>(mended, &out.too_deep);
  return out;
}

Json parse_json_or_discarded(std::string_view text) { return parse_under_limit<Json>(text, nullptr); }

OrderedJson parse_ordered_json_or_discarded(std::string_view text) {
  return parse_under_limit<OrderedJson>(text, nullptr);
}

Result<Json> parse_json(std::string_view text) {
  try {
    bool too_deep = false;
    auto limit = [&](int depth, Json::parse_event_t event, Json&) {
      bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
      if (opens && static_cast<std::size_t>(depth) >= kJsonNestingLimit) too_deep = true;
      return !too_deep;
    };
    Json value = Json::parse(text.begin(), text.end(), limit);
    if (too_deep) return Error::json("recursion limit exceeded");
    if (has_nul(text)) return Error::json("trailing characters", place_of(text, text.find('\0')));
    return value;
  } catch (const Json::parse_error& e) {
    std::string msg = without_prefix(e.what());
    // The reader already names the place as "at line L, column C"; keep its
    // sentence but drop that so the place is written once, our way.
    auto at = msg.find(" at line ");
    if (at != std::string::npos) {
      auto colon = msg.find(": ", at);
      if (colon != std::string::npos) msg = msg.substr(0, at) + msg.substr(colon);
    }
    return Error::json(msg, place_of(text, e.byte == 0 ? 0 : e.byte - 1));
  } catch (const Json::exception& e) {
    return Error::json(without_prefix(e.what()));
  }
}

std::string compact_json(const Json& value) {
  // Invalid UTF-8 in a value must not throw across the router.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string answer_json(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes that need no escape
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(utf8.data() + run, i - run);
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\b': out.push_back('b'); break;
      case '\f': out.push_back('f'); break;
      case '\n': out.push_back('n'); break;
      case '\r': out.push_back('r'); break;
      case '\t': out.push_back('t'); break;
      default:
        out.append("u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(utf8.data() + run, utf8.size() - run);
  out.push_back('"');
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + compact_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string wrong_type(const Json& found, std::string_view expected) {
  std::string text = "invalid type: " + describe_json(found) + ", expected ";
  text += expected;
  return text;
}

Result<std::string> text_of(const Json& value) {
  if (!value.is_string()) return Error::message(wrong_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::int64_t> whole_number(const Json& value) {
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) {
      return Error::message("invalid value: integer `" + value.dump() + "`, expected i64");
    }
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return Error::message(wrong_type(value, "i64"));
}

}  // namespace quirel
