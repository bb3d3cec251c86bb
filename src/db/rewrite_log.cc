#include "db/rewrite_log.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "base/json_text.h"
#include "db/uuid.h"

namespace quirel::db {

const std::string& Rebuild::add_scene(std::string chapter, std::int64_t position) {
  scenes.push_back({new_uuid(), std::move(chapter), position});
  scene_index[scenes.back().id] = scenes.size() - 1;
  return scenes.back().id;
}

namespace {

const std::string* text_member(const Json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The chapters' rows as the old layout held them at one moment of the
// history: paragraphs and breaks in one list per chapter, a break starting
// the scene that runs to the next one.
class OldLayout {
 public:
  explicit OldLayout(const Rebuild& rb) : rb_(rb) {
    for (const auto& s : rb.scenes) {
      if (s.position == 0) opening_.emplace(s.chapter, s.id);
    }
  }

  // The entry as the scenes had it at its moment, or nothing to leave it be.
  std::optional<Json> rewrite(const Json& old, std::int64_t seq) {
    const std::string kind = old["kind"].get<std::string>();
    const std::string* id = text_member(old, "id");
    if (!id) return std::nullopt;
    if (kind == "chapter.created") return chapter_created(old, *id);
    if (kind == "paragraph.created") return created(old, *id, seq);
    if (kind == "paragraph.moved") return moved(old, *id, seq);
    if (kind == "paragraph.removed") return removed(old, *id, seq);
    return std::nullopt;
  }

 private:
  struct Row {
    std::string id;
    bool is_break;
  };
  // Where a paragraph stands among the scenes.
  struct Spot {
    std::string scene;
    std::int64_t index;
    Json after;
  };

  // A chapter's opening scene: the rebuild's, or one made for a chapter the
  // book no longer holds rows in.
  const std::string& opening(const std::string& chapter) {
    auto it = opening_.find(chapter);
    if (it == opening_.end()) it = opening_.emplace(chapter, new_uuid()).first;
    return it->second;
  }

  // The scene a break starts: the rebuild's, or one made for a break the
  // book no longer holds.
  const std::string& scene_of_break(const std::string& row) {
    auto it = started_.find(row);
    if (it != started_.end()) return it->second;
    auto made = rb_.breaks.find(row);
    return started_.emplace(row, made != rb_.breaks.end() ? made->second : new_uuid()).first->second;
  }

  bool is_break(const std::string& row, const Json& entry) const {
    if (rb_.breaks.count(row)) return true;
    if (rb_.placements.count(row)) return false;
    const std::string* said = text_member(entry, "paragraphKind");
    return said && *said == "break";
  }

  std::vector<Row>* rows_holding(const std::string& row, std::size_t& pos) {
    auto in = chapter_of_.find(row);
    if (in == chapter_of_.end()) return nullptr;
    auto& rows = chapters_[in->second];
    auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == row; });
    if (it == rows.end()) return nullptr;
    pos = static_cast<std::size_t>(it - rows.begin());
    return &rows;
  }

  // Placed as the old replay placed a row: after the row `after` names
  // (first for null), else at `index`, the end when absent or past it.
  std::size_t insert(const std::string& chapter, Row row, const Json& entry) {
    auto& rows = chapters_[chapter];
    chapter_of_[row.id] = chapter;
    if (row.is_break) breaks_in_[chapter] += 1;
    std::size_t pos = rows.size();
    auto after = entry.find("after");
    bool placed = false;
    if (after != entry.end() && after->is_null()) {
      pos = 0;
      placed = true;
    } else if (after != entry.end() && after->is_string()) {
      auto it = std::find_if(rows.begin(), rows.end(),
                             [&](const Row& r) { return r.id == after->get_ref<const std::string&>(); });
      if (it != rows.end()) {
        pos = static_cast<std::size_t>(it - rows.begin()) + 1;
        placed = true;
      }
    }
    auto index = entry.find("index");
    if (!placed && index != entry.end() && index->is_number()) {
      double at = index->get<double>();
      if (std::isnan(at) || at <= 0)
        pos = 0;
      else if (at < static_cast<double>(rows.size()))
        pos = static_cast<std::size_t>(std::trunc(at));
    }
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(pos), std::move(row));
    return pos;
  }

  void take_out(std::vector<Row>& rows, std::size_t pos) {
    auto in = chapter_of_.find(rows[pos].id);
    if (rows[pos].is_break) breaks_in_[in->second] -= 1;
    chapter_of_.erase(in);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(pos));
  }

  // The scene of the row at `pos` and the row's place in it.
  Spot spot(const std::string& chapter, const std::vector<Row>& rows, std::size_t pos) {
    Spot at{std::string(), 0, Json(nullptr)};
    // Most chapters hold no break: their rows are their opening scene's.
    if (breaks_in_[chapter] == 0) {
      at.scene = opening(chapter);
      at.index = static_cast<std::int64_t>(pos);
      if (pos > 0) at.after = rows[pos - 1].id;
      return at;
    }
    for (std::size_t i = pos; i-- > 0;) {
      if (rows[i].is_break) {
        at.scene = scene_of_break(rows[i].id);
        return at;
      }
      if (at.index == 0) at.after = rows[i].id;
      at.index += 1;
    }
    at.scene = opening(chapter);
    return at;
  }

  // The scene above a break at `pos`: what its paragraphs join without it.
  std::string above(const std::string& chapter, const std::vector<Row>& rows, std::size_t pos) {
    return spot(chapter, rows, pos).scene;
  }

  // The place among its chapter's scenes of the scene a break at `pos` starts.
  static std::int64_t scene_place(const std::vector<Row>& rows, std::size_t pos) {
    return 1 + std::count_if(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(pos),
                             [](const Row& r) { return r.is_break; });
  }

  // The paragraphs in the scene a break at `pos` starts.
  static Json taken(const std::vector<Row>& rows, std::size_t pos) {
    Json ids = Json::array();
    for (std::size_t i = pos + 1; i < rows.size() && !rows[i].is_break; ++i) ids.push_back(rows[i].id);
    return ids;
  }

  static Json scene_entry(const Json& old, std::int64_t seq, const char* kind, const std::string& scene) {
    Json fresh = Json::object();
    fresh["seq"] = seq;
    auto at = old.find("at");
    fresh["at"] = at != old.end() ? *at : Json(nullptr);
    fresh["kind"] = kind;
    fresh["id"] = scene;
    return fresh;
  }

  // A paragraph's entry naming its scene and place instead of its chapter.
  // The place is exact at that moment, so `index` alone places it; `after`
  // is put right only where the old entry had one, since both replays look
  // for it along the scene and a long chapter's history would cost its
  // square.
  static Json paragraph_entry(const Json& old, const Spot& at) {
    Json fresh = old;
    fresh.erase("chapterId");
    fresh.erase("paragraphKind");
    fresh.erase("title");
    fresh["sceneId"] = at.scene;
    fresh["index"] = at.index;
    if (fresh.contains("after")) fresh["after"] = at.after;
    return fresh;
  }

  std::optional<Json> chapter_created(const Json& old, const std::string& id) {
    if (old.contains("sceneId")) return std::nullopt;
    Json fresh = old;
    fresh["sceneId"] = opening(id);
    return fresh;
  }

  std::optional<Json> created(const Json& old, const std::string& id, std::int64_t seq) {
    const std::string* chapter = text_member(old, "chapterId");
    std::size_t pos = 0;
    const bool held = rows_holding(id, pos) != nullptr;
    const bool seam = is_break(id, old);
    // Logged twice, the second is passed over by every replay.
    if (held && !seam) return std::nullopt;
    if (!chapter) return std::nullopt;
    if (held) {
      return scene_entry(old, seq, "scene.created", scene_of_break(id));
    }
    pos = insert(*chapter, {id, seam}, old);
    const auto& rows = chapters_[*chapter];
    if (!seam) return paragraph_entry(old, spot(*chapter, rows, pos));
    Json fresh = scene_entry(old, seq, "scene.created", scene_of_break(id));
    fresh["chapterId"] = *chapter;
    fresh["index"] = scene_place(rows, pos);
    if (Json ids = taken(rows, pos); !ids.empty()) fresh["paragraphs"] = std::move(ids);
    return fresh;
  }

  std::optional<Json> moved(const Json& old, const std::string& id, std::int64_t seq) {
    const std::string* chapter = text_member(old, "chapterId");
    std::size_t pos = 0;
    std::vector<Row>* from = rows_holding(id, pos);
    // What the replay does not hold, or cannot place, it passes over.
    if (!from || !chapter) return std::nullopt;
    const bool seam = (*from)[pos].is_break;
    const std::string into = seam ? above(chapter_of_[id], *from, pos) : std::string();
    take_out(*from, pos);
    pos = insert(*chapter, {id, seam}, old);
    const auto& rows = chapters_[*chapter];
    if (!seam) return paragraph_entry(old, spot(*chapter, rows, pos));
    Json fresh = scene_entry(old, seq, "scene.moved", scene_of_break(id));
    fresh["chapterId"] = *chapter;
    fresh["index"] = scene_place(rows, pos);
    fresh["into"] = into;
    if (Json ids = taken(rows, pos); !ids.empty()) fresh["paragraphs"] = std::move(ids);
    return fresh;
  }

  std::optional<Json> removed(const Json& old, const std::string& id, std::int64_t seq) {
    std::size_t pos = 0;
    std::vector<Row>* from = rows_holding(id, pos);
    if (!from) return std::nullopt;
    const std::string chapter = chapter_of_[id];
    const Spot at = spot(chapter, *from, pos);
    const bool seam = (*from)[pos].is_break;
    take_out(*from, pos);
    if (seam) {
      Json fresh = scene_entry(old, seq, "scene.removed", scene_of_break(id));
      fresh["into"] = at.scene;
      return fresh;
    }
    Json fresh = paragraph_entry(old, at);
    // A cut says where it stood, as the cuts are listed by chapter and put
    // back after the paragraph above.
    fresh["chapterId"] = chapter;
    fresh["after"] = at.after;
    return fresh;
  }

  const Rebuild& rb_;
  std::unordered_map<std::string, std::vector<Row>> chapters_;
  std::unordered_map<std::string, std::string> chapter_of_;  // row → its chapter
  std::unordered_map<std::string, std::size_t> breaks_in_;   // chapter → breaks among its rows
  std::unordered_map<std::string, std::string> opening_;     // chapter → its opening scene
  std::unordered_map<std::string, std::string> started_;     // break row → the scene it starts
};

// Every such entry carries the scene's title as the rebuild left it.
Json titled(const Json& old, std::int64_t seq, const Rebuild& rb) {
  const std::string* id = text_member(old, "id");
  auto pl = id ? rb.placements.find(*id) : rb.placements.end();
  std::string scene = pl != rb.placements.end() ? pl->second.scene : std::string();
  auto title = rb.title_of.find(scene);
  Json fresh = Json::object();
  fresh["seq"] = seq;
  auto at = old.find("at");
  fresh["at"] = at != old.end() ? *at : Json(nullptr);
  fresh["kind"] = "scene.renamed";
  fresh["id"] = scene;
  fresh["title"] = title != rb.title_of.end() ? title->second : std::string();
  return fresh;
}

}  // namespace

Status rewrite_log(Connection& db, const Rebuild& rb) {
  struct Change {
    std::int64_t seq;
    std::string kind;
    std::string entry;
  };
  std::vector<Change> changes;
  OldLayout layout(rb);
  {
    QUIREL_ASSIGN(Statement st, db.prepare("SELECT seq, entry FROM log ORDER BY seq"));
    for (;;) {
      QUIREL_ASSIGN(bool row, st.step());
      if (!row) break;
      std::int64_t seq = st.int64(0);
      auto parsed = parse_json(st.text(1));
      if (!parsed) continue;
      const Json& old = parsed.value();
      if (!old.is_object() || !text_member(old, "kind")) continue;
      std::optional<Json> fresh =
          old["kind"] == "paragraph.titled" ? std::optional<Json>(titled(old, seq, rb)) : layout.rewrite(old, seq);
      if (!fresh || *fresh == old) continue;
      changes.push_back({seq, (*fresh)["kind"].get<std::string>(), compact_json(*fresh)});
    }
  }
  QUIREL_ASSIGN(Statement put, db.prepare("UPDATE log SET kind = ?2, entry = ?3 WHERE seq = ?1"));
  for (const Change& c : changes) {
    put.reset();
    put.bind(1, c.seq).bind(2, c.kind).bind(3, c.entry);
    QUIREL_TRY(put.run());
  }
  return {};
}

}  // namespace quirel::db
