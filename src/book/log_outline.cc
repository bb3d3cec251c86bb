/*
 * Replays the structural entries of the log into a tree of chapters, scenes and paragraph ids, and
 * keeps a copy of that tree in `meta` so that a later reading starts from the copy.
 * `read_kept_log` loads the copy, applies the entries logged after it, and replays from the start
 * if the result disagrees with the given book. `keep_log_outline` uses the same reading to write a
 * newer copy once one is due. The tree is shadowed by maps from id to chapter and to scene, and
 * from paragraph id to its scene, so a change to one must be made in the other. Paragraphs logged
 * before their scene wait in a separate list until it is created.
 */
#include "book/log_outline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "book/ordered_object.h"
#include "book/page_number.h"

namespace quirel::book {

namespace {

// The outline and its due mark are separate rows, so checking whether a rewrite is due does not
// have to read the outline's JSON.
constexpr const char* kOutlineKey = "log_outline";
// Holds, as decimal text, the log seq at which the outline is next to be rewritten.
constexpr const char* kDueKey = "log_outline_due";
// However small the book, the kept outline is not rewritten more often; in
// a big one, every quarter of its size in entries, so that what opening
// replays past it is a fraction of the book.
constexpr std::int64_t kLeastStride = 1000;

// A member that is present but null gives a pointer to a JSON null, not nullptr. `place` and
// `target_scene` depend on telling the two apart.
const Json* member(const Json& entry, const char* key) {
  auto it = entry.find(key);
  return it == entry.end() ? nullptr : &*it;
}

// A member of another type counts as absent. The pointer refers into `entry` and lives no longer
// than it does.
const std::string* text_member(const Json& entry, const char* key) {
  const Json* value = member(entry, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::string title_of(const Json& entry) {
  const std::string* title = text_member(entry, "title");
  return title ? *title : std::string();
}

// Where an item goes among `size`: absent, null or past the end is the end,
// never the head; anything else a real place, negative meaning the first.
template <class T>
void insert_at(std::vector<T>& list, T item, const Json* index) {
  double at = index && !index->is_null() ? page_number(*index) : std::numeric_limits<double>::infinity();
  // Compared as doubles before any cast, so a huge or infinite place goes to the end without being
  // converted to an integer.
  if (at >= static_cast<double>(list.size())) {
    list.push_back(std::move(item));
    return;
  }
  // NaN fails the comparison above and ends up here, at the head. In a list of three, 1.7 gives
  // place 1 and -2 gives place 0.
  std::size_t pos = std::isnan(at) || at <= 0 ? 0 : static_cast<std::size_t>(std::trunc(at));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
}

// Removes the first match only, and leaves the list alone when there is none.
template <class T, class Same>
void take_out(std::vector<T>& list, Same same) {
  auto it = std::find_if(list.begin(), list.end(), same);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// The map holds a bare pointer to a chapter owned by `chapters_`. It stays good while the list
// grows or is reordered, since only the owning pointers move. The id must not be in use yet, or
// its map entry would be overwritten; callers check first.
LogOutline::Chapter* LogOutline::add_chapter(std::string id, std::string title, const Json* index) {
  auto made = std::make_unique<Chapter>();
  made->id = std::move(id);
  made->title = std::move(title);
  Chapter* chapter = made.get();
  chapter_at_[chapter->id] = chapter;
  insert_at(chapters_, std::move(made), index);
  return chapter;
}

LogOutline::Scene* LogOutline::add_scene(Chapter& chapter, std::string id, std::string title, const Json* index) {
  auto made = std::make_unique<Scene>();
  made->id = std::move(id);
  made->title = std::move(title);
  // Lets a move or removal find the list that owns the scene, so it has to be updated whenever the
  // scene changes chapter.
  made->chapter = &chapter;
  Scene* scene = made.get();
  scene_at_[scene->id] = scene;
  insert_at(chapter.scenes, std::move(made), index);
  return scene;
}

// The scene a paragraph entry lands in. Entries of the oldest books name
// only a chapter; they land in its first scene, made on demand under an id
// derived from the chapter's so that every replay agrees.
LogOutline::Scene* LogOutline::target_scene(const Json& entry) {
  if (const Json* scene = member(entry, "sceneId"); scene && !scene->is_null()) {
    // Once `sceneId` is there and not null it decides alone: a wrong type or an unknown scene
    // gives none, without falling back to `chapterId`.
    if (!scene->is_string()) return nullptr;
    auto it = scene_at_.find(scene->get_ref<const std::string&>());
    return it == scene_at_.end() ? nullptr : it->second;
  }
  const Json* chapter_id = member(entry, "chapterId");
  if (!chapter_id || !chapter_id->is_string()) return nullptr;
  auto it = chapter_at_.find(chapter_id->get_ref<const std::string&>());
  if (it == chapter_at_.end()) return nullptr;
  Chapter& chapter = *it->second;
  // A chapter "c1" without scenes gets the scene "c1/opening", with an empty title.
  if (chapter.scenes.empty()) return add_scene(chapter, chapter.id + "/opening", "", nullptr);
  return chapter.scenes.front().get();
}

// Puts a paragraph by its `after` if it can, else by its `index`. A null `after` means the head;
// with [a, b], `after` a gives [a, x, b]. An `after` that is not in this scene falls through to
// `index`. The id must already be out of its old list, because only the map entry is replaced
// here.
void LogOutline::place(Scene& scene, const std::string& id, const Json& entry) {
  auto& list = scene.paragraphs;
  paragraph_at_[id] = &scene;
  if (const Json* after = member(entry, "after")) {
    if (after->is_null()) {
      list.insert(list.begin(), id);
      return;
    }
    if (after->is_string()) {
      auto it = std::find(list.begin(), list.end(), after->get_ref<const std::string&>());
      if (it != list.end()) {
        list.insert(it + 1, id);
        return;
      }
    }
  }
  insert_at(list, id, member(entry, "index"));
}

// A scene break of the chapter-based layout was a row of its own, so one
// entry made, moved or took away the seam between two scenes: what the
// rebuild writes for it names the paragraphs the scene takes from wherever
// they stand (`paragraphs`, in order), and the scene the ones it leaves join
// at their end (`into`).
void LogOutline::gather(Scene& scene, const Json& entry) {
  const Json* ids = member(entry, "paragraphs");
  if (!ids || !ids->is_array()) return;
  for (const Json& id : *ids) {
    if (!id.is_string()) continue;
    const std::string& paragraph = id.get_ref<const std::string&>();
    auto at = paragraph_at_.find(paragraph);
    // Only paragraphs already placed can be gathered; unknown or still waiting ones are skipped.
    if (at == paragraph_at_.end()) continue;
    take_out(at->second->paragraphs, [&](const std::string& p) { return p == paragraph; });
    // Gathered paragraphs go to the end in the order listed, even one that was already in this
    // scene.
    scene.paragraphs.push_back(paragraph);
    at->second = &scene;
  }
}

void LogOutline::hand_on(Scene& scene, const Json& entry) {
  const std::string* into_id = text_member(entry, "into");
  // Joining a scene to itself would append to the very list being walked below, so it is left as
  // it is.
  if (!into_id || *into_id == scene.id) return;
  auto into = scene_at_.find(*into_id);
  if (into == scene_at_.end()) return;
  for (std::string& p : scene.paragraphs) {
    // The map entry has to be set first, as the next line moves the id out of `p`.
    paragraph_at_[p] = into->second;
    into->second->paragraphs.push_back(std::move(p));
  }
  scene.paragraphs.clear();
}

// Clears the map entries of a scene and its remaining paragraphs, but does not free the scene. The
// caller still owns it and must keep it alive until this returns.
void LogOutline::drop_scene(Scene& scene) {
  for (const std::string& p : scene.paragraphs) paragraph_at_.erase(p);
  scene_at_.erase(scene.id);
}

void LogOutline::drop_waiting(const std::string& id) {
  auto it = waiting_at_.find(id);
  if (it == waiting_at_.end()) return;
  // The slot is marked rather than erased, because `waiting_at_` and `waiting_in_` refer to slots
  // by position and erasing one would shift those after it.
  waiting_[it->second].gone = true;
  waiting_at_.erase(it);
}

// Keeps just the members needed to place the paragraph later. The same slot number is filed under
// the paragraph, for dropping it, and under the scene, for placing it when the scene appears.
void LogOutline::hold(const std::string& id, const std::string& scene, const Json& entry) {
  Json held = Json::object();
  for (const char* key : {"id", "sceneId", "index", "after"}) {
    if (const Json* value = member(entry, key)) held[key] = *value;
  }
  waiting_at_[id] = waiting_.size();
  waiting_in_[scene].push_back(waiting_.size());
  waiting_.push_back({std::move(held)});
}

// Applies one entry to the tree as earlier entries left it, so entries must come in log order. An
// entry that does not fit, such as a second creation of an id in the tree or a change to an
// unknown one, is passed over without an error.
void LogOutline::apply(const Json& entry) {
  if (!entry.is_object()) return;
  const std::string* kind = text_member(entry, "kind");
  const std::string* id = text_member(entry, "id");
  if (!kind || !id) return;
  // Gives none when the member is missing, is not a text or names an unknown chapter.
  auto chapter_named = [&](const char* key) -> Chapter* {
    const std::string* named = text_member(entry, key);
    if (!named) return nullptr;
    auto it = chapter_at_.find(*named);
    return it == chapter_at_.end() ? nullptr : it->second;
  };
  auto chapter = chapter_at_.find(*id);
  auto scene = scene_at_.find(*id);
  auto paragraph = paragraph_at_.find(*id);
  const Json* index = member(entry, "index");

  if (*kind == "chapter.created") {
    if (chapter != chapter_at_.end()) return;
    add_chapter(*id, title_of(entry), index);
    // A chapter of the chapter-based layout held its opening scene from the
    // first: its rebuilt creation names it.
    if (const std::string* opening = text_member(entry, "sceneId")) {
      // Going through `apply` instead of `add_scene` refuses a scene id already in use and places
      // any paragraphs waiting for this scene.
      apply(Json{{"kind", "scene.created"}, {"id", *opening}, {"chapterId", *id}, {"index", 0}});
    }
  } else if (*kind == "chapter.renamed") {
    if (chapter != chapter_at_.end()) chapter->second->title = title_of(entry);
  } else if (*kind == "chapter.moved" || *kind == "chapter.removed") {
    if (chapter == chapter_at_.end()) return;
    Chapter* found = chapter->second;
    auto it = std::find_if(chapters_.begin(), chapters_.end(), [&](const auto& c) { return c.get() == found; });
    // Holding the chapter here keeps it alive while it is out of the list, so the pointer in
    // `chapter_at_` stays good. The new place counts without it: moving a to index 1 in [a, b, c]
    // gives [b, a, c].
    std::unique_ptr<Chapter> held = std::move(*it);
    chapters_.erase(it);
    if (*kind == "chapter.moved") {
      insert_at(chapters_, std::move(held), index);
    } else {
      // The scenes leave the maps before `held` goes out of scope and frees them; otherwise the
      // maps would keep pointers to freed scenes.
      for (auto& s : held->scenes) drop_scene(*s);
      chapter_at_.erase(held->id);
    }
  } else if (*kind == "scene.created") {
    Chapter* in = chapter_named("chapterId");
    if (scene != scene_at_.end() || !in) return;
    Scene* made = add_scene(*in, *id, title_of(entry), index);
    auto held = waiting_in_.find(*id);
    if (held == waiting_in_.end()) {
      gather(*made, entry);
      return;
    }
    // Taken out of the map first, since erasing the entry destroys its list. The slots are in the
    // order they were held, so a paragraph whose `after` names an earlier one finds it already
    // placed.
    std::vector<std::size_t> places = std::move(held->second);
    waiting_in_.erase(held);
    // A place whose creation was dropped, or logged again for another
    // scene, is a gap by now.
    for (std::size_t at : places) {
      Waiting& w = waiting_[at];
      if (w.gone) continue;
      w.gone = true;
      std::string paragraph = w.entry["id"].get<std::string>();
      waiting_at_.erase(paragraph);
      place(*made, paragraph, w.entry);
    }
    // Comes after the waiting paragraphs are placed, because `gather` can only take those that are
    // in the tree.
    gather(*made, entry);
  } else if (*kind == "scene.renamed") {
    if (scene != scene_at_.end()) scene->second->title = title_of(entry);
  } else if (*kind == "scene.moved" || *kind == "scene.removed") {
    if (scene == scene_at_.end()) return;
    Scene* found = scene->second;
    Chapter* to = *kind == "scene.moved" ? chapter_named("chapterId") : nullptr;
    // Checked before anything changes, so a move to an unknown chapter also leaves the scene's
    // paragraphs where they are.
    if (*kind == "scene.moved" && !to) return;
    // Has to run before the scene is dropped: paragraphs still in it at that point are forgotten
    // along with it.
    hand_on(*found, entry);
    auto& from = found->chapter->scenes;
    auto it = std::find_if(from.begin(), from.end(), [&](const auto& s) { return s.get() == found; });
    std::unique_ptr<Scene> held = std::move(*it);
    from.erase(it);
    if (to) {
      held->chapter = to;
      insert_at(to->scenes, std::move(held), index);
      // `found` is still good here, as only the ownership of the scene has passed to the new
      // chapter's list.
      gather(*found, entry);
    } else {
      drop_scene(*held);
    }
  } else if (*kind == "paragraph.created") {
    if (paragraph != paragraph_at_.end()) return;
    Scene* in = target_scene(entry);
    // A creation logged again replaces the one held earlier, whether the paragraph is now placed
    // or held for another scene.
    drop_waiting(*id);
    if (in) {
      // An entry that names no scene by text has nothing to wait for and is dropped.
      place(*in, *id, entry);
    } else if (const std::string* scene_id = text_member(entry, "sceneId")) {
      hold(*id, *scene_id, entry);
    }
  } else if (*kind == "paragraph.moved" || *kind == "paragraph.removed") {
    if (paragraph == paragraph_at_.end()) {
      // Removing a waiting paragraph forgets it, while moving one is ignored and its held place
      // stands.
      if (*kind == "paragraph.removed") drop_waiting(*id);
      return;
    }
    Scene* from = paragraph->second;
    Scene* to = *kind == "paragraph.moved" ? target_scene(entry) : nullptr;
    // With no scene to go to, the paragraph stays where it was.
    if (*kind == "paragraph.moved" && !to) return;
    // Taken out before it is placed, so a move within one scene counts places without it: p to
    // index 1 in [p, q, r] gives [q, p, r].
    take_out(from->paragraphs, [&](const std::string& p) { return p == *id; });
    if (to) {
      place(*to, *id, entry);
    } else {
      paragraph_at_.erase(*id);
    }
  }
}

// Writes the form that `read` takes back. Waiting entries keep their order, so reading them again
// holds them in the same sequence.
Json LogOutline::to_json() const {
  Json chapters = Json::array();
  for (const auto& c : chapters_) {
    Json scenes = Json::array();
    for (const auto& s : c->scenes) {
      scenes.push_back({{"id", s->id}, {"title", s->title}, {"paragraphs", s->paragraphs}});
    }
    chapters.push_back({{"id", c->id}, {"title", c->title}, {"scenes", std::move(scenes)}});
  }
  Json out{{"chapters", std::move(chapters)}};
  // `waiting_` also contains slots marked gone, so `waiting_at_` is what tells whether anything
  // still waits.
  if (!waiting_at_.empty()) {
    Json waiting = Json::array();
    for (const Waiting& w : waiting_) {
      if (!w.gone) waiting.push_back(w.entry);
    }
    out["waiting"] = std::move(waiting);
  }
  return out;
}

// The same content as `to_json`, but built with its members in a fixed order for the page.
OrderedJson LogOutline::answer() const {
  OrderedJson chapters = list_with_room(chapters_.size());
  for (const auto& c : chapters_) {
    OrderedJson scenes = list_with_room(c->scenes.size());
    for (const auto& s : c->scenes) {
      OrderedJson scene = object_with_room(3);
      append_member(scene, "id", s->id);
      append_member(scene, "title", s->title);
      append_member(scene, "paragraphs", text_list(s->paragraphs));
      scenes.push_back(std::move(scene));
    }
    OrderedJson chapter = object_with_room(3);
    append_member(chapter, "id", c->id);
    append_member(chapter, "title", c->title);
    append_member(chapter, "scenes", std::move(scenes));
    chapters.push_back(std::move(chapter));
  }
  OrderedJson out = object_with_room(2);
  append_member(out, "chapters", std::move(chapters));
  if (!waiting_at_.empty()) {
    OrderedJson waiting = list_with_room(waiting_at_.size());
    for (const Waiting& w : waiting_) {
      // Goes through text to turn the held Json into an OrderedJson.
      if (!w.gone) waiting.push_back(OrderedJson::parse(w.entry.dump()));
    }
    append_member(out, "waiting", std::move(waiting));
  }
  return out;
}

// Replaces the whole outline with the stored one, or leaves it empty and returns false. A wrong
// type, a missing title or an id seen twice at its level refuses everything, since part of an
// outline would give later entries a false start. `sound` is shared by the nested loops, so a
// failure inside stops the outer ones too.
bool LogOutline::read(const Json& value) {
  *this = LogOutline();
  auto texts = [](const Json& v, const char* key) {
    auto it = v.find(key);
    return it != v.end() && it->is_string();
  };
  auto list = [](const Json& v, const char* key) -> const Json* {
    auto it = v.find(key);
    return it != v.end() && it->is_array() ? &*it : nullptr;
  };
  const Json* chapters = value.is_object() ? list(value, "chapters") : nullptr;
  bool sound = chapters != nullptr;
  for (std::size_t ci = 0; sound && ci < chapters->size(); ++ci) {
    const Json& c = (*chapters)[ci];
    const Json* scenes = c.is_object() ? list(c, "scenes") : nullptr;
    sound = scenes && texts(c, "id") && texts(c, "title") && !chapter_at_.count(c["id"].get<std::string>());
    if (!sound) break;
    Chapter* chapter = add_chapter(c["id"].get<std::string>(), c["title"].get<std::string>(), nullptr);
    for (const Json& s : *scenes) {
      const Json* ids = s.is_object() ? list(s, "paragraphs") : nullptr;
      sound = ids && texts(s, "id") && texts(s, "title") && !scene_at_.count(s["id"].get<std::string>());
      if (!sound) break;
      Scene* scene = add_scene(*chapter, s["id"].get<std::string>(), s["title"].get<std::string>(), nullptr);
      for (const Json& p : *ids) {
        sound = p.is_string() && !paragraph_at_.count(p.get_ref<const std::string&>());
        if (!sound) break;
        const std::string& id = p.get_ref<const std::string&>();
        scene->paragraphs.push_back(id);
        paragraph_at_[id] = scene;
      }
      if (!sound) break;
    }
  }
  // A missing `waiting`, or one that is not a list, counts as nothing waiting.
  if (const Json* waiting = sound ? list(value, "waiting") : nullptr) {
    for (const Json& e : *waiting) {
      sound = e.is_object() && texts(e, "id") && texts(e, "sceneId");
      if (!sound) break;
      Json made = e;
      // The kind was left out when the entry was held. With it back, `apply` holds the paragraph
      // again, or places it if its scene is in the outline.
      made["kind"] = "paragraph.created";
      apply(made);
    }
  }
  if (!sound) *this = LogOutline();
  return sound;
}

// Compares ids, titles and order at the level of chapters and scenes, and the ids and order of
// paragraphs. Words and waiting paragraphs play no part. The sizes are compared before indexing,
// which keeps the reads of the book's rows in range.
bool LogOutline::agrees_with(const Book& book) const {
  if (book.chapters.size() != chapters_.size()) return false;
  for (std::size_t ci = 0; ci < chapters_.size(); ++ci) {
    const Chapter& kept = *chapters_[ci];
    const book::Chapter& row = book.chapters[ci];
    if (row.id != kept.id || row.title != kept.title || row.scenes.size() != kept.scenes.size()) return false;
    for (std::size_t si = 0; si < kept.scenes.size(); ++si) {
      const Scene& scene = *kept.scenes[si];
      const book::Scene& there = row.scenes[si];
      if (there.id != scene.id || there.title != scene.title || there.paragraphs.size() != scene.paragraphs.size()) {
        return false;
      }
      for (std::size_t pi = 0; pi < scene.paragraphs.size(); ++pi) {
        if (there.paragraphs[pi].id != scene.paragraphs[pi]) return false;
      }
    }
  }
  return true;
}

namespace {

// An empty log gives 0.
Result<std::int64_t> last_seq(db::Connection& db) {
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT COALESCE(MAX(seq), 0) FROM log"));
  QUIREL_ASSIGN(bool row, stmt.step());
  if (!row) return std::int64_t{0};
  return stmt.int_value(0);
}

// Where the log is to be read from on top of what is kept.
struct KeptAt {
  bool outline = false;  // an outline is kept, sound
  // Entries with a greater seq are still to be read; 0 means the log from its start.
  std::int64_t from = 0;
  // Separate from `from`, because an outline may be kept without parents, which then have to be
  // read from the start of the log.
  std::int64_t parents_from = 0;
};

// What is kept, read into `out`.
Result<KeptAt> read_kept(db::Connection& db, KeptLog& out) {
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT v FROM meta WHERE k = ?1"));
  stmt.bind(1, kOutlineKey);
  QUIREL_ASSIGN(bool row, stmt.step());
  if (!row || stmt.column_type(0) != SQLITE_TEXT) return KeptAt{};
  Json kept = parse_json_or_discarded(stmt.text_view(0));
  auto seq = kept.is_object() ? kept.find("seq") : kept.end();
  auto parents = kept.is_object() ? kept.find("parents") : kept.end();
  // `out.seq` must be set before this call. An outline kept at seq 700 beside a log that ends at
  // 500 does not belong to it and is refused.
  bool sound = seq != kept.end() && seq->is_number_integer() && *seq >= 0 && *seq <= out.seq && out.outline.read(kept);
  if (sound && parents != kept.end()) {
    sound = read_log_parents_json(*parents, out.parents);
    // Parents that cannot be read discard the outline as well, so the replay from 0 starts on an
    // empty tree.
    if (!sound) out.outline = LogOutline();
  }
  if (!sound) return KeptAt{};
  std::int64_t from = seq->get<std::int64_t>();
  return KeptAt{true, from, parents != kept.end() ? from : 0};
}

// The log past `from` read on top of `out`'s outline, and past
// `parents_from` on top of its parents.
Status read_past(db::Connection& db, KeptLog& out, std::int64_t from, std::int64_t parents_from) {
  QUIREL_TRY(read_log_parents(db, parents_from, out.parents));
  // Words, emphasis and parents are not the outline's.
  QUIREL_ASSIGN(auto stmt, db.prepare("SELECT json_remove(entry, '$.text', '$.marks', '$.parents') FROM log "
                                      "WHERE kind IN ('chapter.created', 'chapter.renamed', 'chapter.moved', "
                                      "'chapter.removed', 'scene.created', 'scene.renamed', 'scene.moved', "
                                      "'scene.removed', 'paragraph.created', 'paragraph.moved', 'paragraph.removed') "
                                      "AND seq > ?1 AND json_valid(entry) ORDER BY seq"));
  stmt.bind(1, from);
  for (;;) {
    QUIREL_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    out.outline.apply(parse_json_or_discarded(stmt.text_view(0)));
  }
}

// True when the outline kept is due to be brought forward, or is missing
// beside a log too long to replay whole at each opening.
Result<bool> log_outline_due(db::Connection& db) {
  QUIREL_ASSIGN(auto stmt,
                db.prepare("SELECT (SELECT v FROM meta WHERE k = ?2), "
                           "EXISTS (SELECT 1 FROM meta WHERE k = ?1), COALESCE((SELECT MAX(seq) FROM log), 0)"));
  stmt.bind(1, kOutlineKey).bind(2, kDueKey);
  QUIREL_ASSIGN(bool row, stmt.step());
  if (!row) return false;
  std::int64_t last = stmt.int64(2);
  // A short log is replayed whole as cheaply, and a new book's `meta` holds
  // its own keys alone.
  std::int64_t at = kLeastStride;
  // The due mark counts only while an outline row exists; otherwise the first outline is due at
  // seq 1000.
  if (stmt.column_type(0) == SQLITE_TEXT && stmt.int64(1) != 0) {
    std::string due = stmt.text(0);
    char* end = nullptr;
    long long read = std::strtoll(due.c_str(), &end, 10);
    // The whole text must be a number: "5300" makes 5300 the first seq that is due, while "53x"
    // leaves the default of 1000.
    if (!due.empty() && end == due.c_str() + due.size()) at = read;
  }
  return last >= at;
}

}  // namespace

Result<KeptLog> read_kept_log(db::Connection& db, const Book* book) {
  KeptLog out;
  QUIREL_ASSIGN(out.seq, last_seq(db));
  QUIREL_ASSIGN(auto kept, read_kept(db, out));
  QUIREL_TRY(read_past(db, out, kept.from, kept.parents_from));
  // With no outline kept, `out` is already a replay of the whole log, so reading it again could
  // not change the answer. Without a book there is nothing to compare with.
  if (!kept.outline || !book || out.outline.agrees_with(*book)) return out;
  // A book the log does not replay to is rare (a session ended between the
  // outline's save and the history's), and so is reading the whole log.
  KeptLog whole;
  // Starts from an empty KeptLog, so nothing from the kept outline or its parents gets into the
  // second replay.
  whole.seq = out.seq;
  QUIREL_TRY(read_past(db, whole, 0, 0));
  return whole;
}

Status keep_log_outline(db::Connection& db) {
  QUIREL_ASSIGN(bool due, log_outline_due(db));
  if (!due) return {};
  QUIREL_ASSIGN(auto got, read_kept_log(db));
  Json kept = got.outline.to_json();
  kept["parents"] = log_parents_json(got.parents);
  // The seq the outline stands at, from which `read_kept` has the next reading continue.
  kept["seq"] = got.seq;
  // An outline size of 10000 gives a stride of 2500, so one kept at seq 7200 is next due at 9700.
  // A size of 2000 would give 500 and is raised to 1000.
  std::int64_t stride = std::max<std::int64_t>(kLeastStride, static_cast<std::int64_t>(got.outline.size() / 4));
  QUIREL_ASSIGN(auto put, db.prepare("INSERT OR REPLACE INTO meta (k, v) VALUES (?1, ?2)"));
  put.bind(1, kOutlineKey).bind(2, compact_json(kept));
  // Written before the due mark: if the second write fails alone, the old mark still reads as due
  // and the next call tries again.
  QUIREL_TRY(put.run());
  // SQLite does not accept new bindings on a statement that has been stepped until it is reset.
  put.reset();
  put.bind(1, kDueKey).bind(2, std::to_string(got.seq + stride));
  return put.run();
}

}  // namespace quirel::book
