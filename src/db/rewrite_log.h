// The history of a book in the chapter-based layout, rewritten once when the
// book is rebuilt into scenes, so that replaying it up to any moment gives
// the book as it stood then, in scenes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "db/sqlite.h"

namespace quirel::db {

// What the rebuild made of the old rows.
struct Rebuild {
  struct Scene {
    std::string id;
    std::string chapter;
    std::int64_t position;
  };
  struct Place {
    std::string scene;
    std::int64_t position;
  };
  std::vector<Scene> scenes;
  std::unordered_map<std::string, std::size_t> scene_index;  // scene id → index in scenes
  std::unordered_map<std::string, std::string> breaks;       // old break row → the scene it started
  std::unordered_map<std::string, Place> placements;         // copied paragraph → where it went
  std::vector<std::pair<std::string, std::string>> titles;   // scene → title, in the order found
  std::unordered_map<std::string, std::string> title_of;     // scene → title

  const std::string& add_scene(std::string chapter, std::int64_t position);
};

// Walks the old history in order over the chapters' rows as they stood at
// each entry, and writes each entry about a row as the scenes had it then:
// a paragraph made, moved or cut names the scene and the place it had at
// that moment, a break's entries make, move or take away the scene it
// starts with the paragraphs that cross the seam, and a chapter's creation
// names its opening scene. Entries of other kinds stay as they are. The only
// place an existing entry is ever changed.
Status rewrite_log(Connection& db, const Rebuild& rb);

}  // namespace quirel::db
