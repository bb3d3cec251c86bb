// The outline the history replays to: chapters, scenes and paragraph ids in
// order, with the chapters' and scenes' titles. Opening hands it to the page,
// which brings the history level with an outline saved ahead of it.
//
// Replaying the whole log at every opening would cost the history, not the
// book, so the outline is kept in `meta` beside the log, with each
// paragraph's parents (log_parents.h), as they stood at a `seq` the log
// already holds, and written in the same transaction as the entries they
// sum up (never ahead of them). They are brought forward once the log has
// gone a quarter of the book's size past them, so what opening reads on top
// of them stays a fraction of the book. Entries written by a program that
// does not keep them are simply part of what is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json_text.h"
#include "book/log_parents.h"
#include "book/records.h"
#include "db/sqlite.h"

namespace quirel::book {

class LogOutline {
 public:
  struct Scene;
  struct Chapter {
    std::string id;
    std::string title;
    std::vector<std::unique_ptr<Scene>> scenes;
  };
  struct Scene {
    std::string id;
    std::string title;
    Chapter* chapter = nullptr;
    std::vector<std::string> paragraphs;
  };

  // Changed by one history entry as the page's replay changes a book. Only
  // the kinds that make, move, name or remove a chapter, scene or paragraph
  // count. An entry that cannot be placed is passed over: a creation whose
  // id is not text or names something the outline holds already, a move or
  // removal of something it does not hold.
  void apply(const Json& entry);

  // Chapters, scenes and paragraphs held, and creations waiting.
  std::size_t size() const {
    return chapter_at_.size() + scene_at_.size() + paragraph_at_.size() + waiting_at_.size();
  }
  const std::vector<std::unique_ptr<Chapter>>& chapters() const { return chapters_; }

  // {chapters: [{id, title, scenes: [{id, title, paragraphs: [ids]}]}]},
  // and `waiting` when a creation waits: [{id, sceneId, index, after}].
  Json to_json() const;
  OrderedJson answer() const;
  // The form `to_json` writes; false, leaving the outline empty, for anything else.
  bool read(const Json& value);

  // Whether the book's rows stand as the outline has them: the same
  // chapters, scenes and paragraphs in the same order, with the same titles.
  // Creations still waiting are not the book's.
  bool agrees_with(const Book& book) const;

 private:
  Chapter* add_chapter(std::string id, std::string title, const Json* index);
  Scene* add_scene(Chapter& chapter, std::string id, std::string title, const Json* index);
  Scene* target_scene(const Json& entry);
  void place(Scene& scene, const std::string& id, const Json& entry);
  void gather(Scene& scene, const Json& entry);
  void hand_on(Scene& scene, const Json& entry);
  void drop_scene(Scene& scene);
  void drop_waiting(const std::string& id);
  void hold(const std::string& id, const std::string& scene, const Json& entry);

  std::vector<std::unique_ptr<Chapter>> chapters_;
  std::unordered_map<std::string, Chapter*> chapter_at_;
  std::unordered_map<std::string, Scene*> scene_at_;
  std::unordered_map<std::string, Scene*> paragraph_at_;
  // A book rebuilt from the chapter-based layout logs its first scenes'
  // paragraphs in a scene whose creation it never logged: such creations
  // wait, in the order logged, for their scene to be made. One dropped from
  // the list stays in it as a gap, found again only through the look-ups, so
  // that neither a drop nor a scene's creation walks the whole list.
  struct Waiting {
    Json entry;  // {id, sceneId, index, after}
    bool gone = false;
  };
  std::vector<Waiting> waiting_;
  std::unordered_map<std::string, std::size_t> waiting_at_;               // paragraph → place in the list
  std::unordered_map<std::string, std::vector<std::size_t>> waiting_in_;  // scene → places, in order
};

// The outline and parents as the log stands now: those kept beside it, and
// what the log holds after them read on top (from the start when none are
// kept, or when what is kept is damaged or claims a `seq` the log does not
// reach; the parents alone when an older version kept the outline only).
// Given the book as its rows stand, an outline read through what is kept
// that does not agree with them is read again from the start: what is kept
// may have been changed outside the program, and the whole log is what it
// stands for.
struct KeptLog {
  LogOutline outline;
  LogParents parents;
  std::int64_t seq = 0;  // the log's last
};
Result<KeptLog> read_kept_log(db::Connection& db, const Book* book = nullptr);

// Brings the kept outline forward when it is due. Run inside the
// transaction that appends, after the entries.
Status keep_log_outline(db::Connection& db);

}  // namespace quirel::book
