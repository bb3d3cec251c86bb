// The words for a file another program holds locked past every wait: a book,
// a reading copy or a world file alike, at opening, at a save or at a read.
// They name the file, say that another program has it and what the writer
// can do, so every such refusal reads the same wherever it is met.
#pragma once

#include <string>
#include <string_view>

namespace quirel::platform {

inline std::string held_elsewhere_text(std::string_view path) {
  return "Another program holds a lock on \u201c" + std::string(path) + "\u201d. Close that program, then try again.";
}

}  // namespace quirel::platform
