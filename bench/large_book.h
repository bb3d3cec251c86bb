// A large book made through the real write path (book_create, book_open,
// save_structure, append_entries), and a small synchronous caller of the
// router for the benchmarks that use it.
//
// Shape: 250,000 words in 60 chapters, 400 scenes and 10,000 paragraphs,
// with 200,000 history entries.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "../tests/native/support/fake_shell.h"
#include "commands/router.h"
#include "task_pool.h"

namespace quirel::bench {

struct Shape {
  int chapters = 60;
  int scenes = 400;
  int paragraphs = 10000;
  int words = 250000;
  int entries = 200000;
  // Entries of structure after the rest that leave the outline as it was.
  int churn = 0;
};

// The router with the program's own tables, answered synchronously.
class Caller {
 public:
  explicit Caller(const std::string& data_folder) {
    ctx.shell = &shell;
    ctx.pool = &pool;
    ctx.opener = &opener;
    ctx.folders.data = data_folder;
  }
  ~Caller() { pool.wait_idle(); }

  Answer call(const std::string& name, Json args, const std::string& window = "main") {
    std::promise<Answer> answered;
    Call c;
    c.name = name;
    c.args = std::move(args);
    c.window = window;
    c.reply = Reply([&](Answer a) { answered.set_value(std::move(a)); });
    if (!route(ctx, std::move(c))) return Answer{false, nullptr, not_found_text(name), {}};
    Answer a = answered.get_future().get();
    shell.run_posted();  // what the main loop would run after the answer
    return a;
  }

  // Fails loudly: a benchmark on a half-made book measures nothing.
  OrderedJson must(const std::string& name, Json args) {
    Answer a = call(name, std::move(args));
    if (!a.ok) {
      std::fprintf(stderr, "%s failed: %s\n", name.c_str(), a.error.c_str());
      std::exit(1);
    }
    return a.value;
  }

  Context ctx;
  testing::FakeShell shell;
  testing::FakeOpener opener;
  platform::TaskPool pool{2};
};

inline std::string uuid_like(std::mt19937_64& rng) {
  char buf[40];
  std::uint64_t a = rng(), b = rng();
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-4%03llx-%04llx-%012llx", (unsigned long long)(a >> 32),
                (unsigned long long)((a >> 16) & 0xffff), (unsigned long long)(a & 0xfff),
                (unsigned long long)(0x8000 | ((b >> 48) & 0x3fff)), (unsigned long long)(b & 0xffffffffffffULL));
  return buf;
}

// Words of ordinary length, so that text sizes look like prose.
inline std::string sentence(std::mt19937_64& rng, int words) {
  static const char* kWords[] = {"the",   "night", "was",    "long",  "and",     "she",    "walked", "along",
                                 "river", "where", "lights", "fell",  "through", "silent", "houses", "of",
                                 "stone", "before", "morning", "came", "with",   "rain",   "over",   "hills"};
  std::string out;
  for (int i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += kWords[rng() % (sizeof kWords / sizeof *kWords)];
  }
  out += '.';
  return out;
}

inline std::string iso_at(std::int64_t seq) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "2024-01-%02lldT%02lld:%02lld:%02lld.000Z", (long long)(1 + (seq / 86400) % 28),
                (long long)((seq / 3600) % 24), (long long)((seq / 60) % 60), (long long)(seq % 60));
  return buf;
}

// Makes the book at `path` and leaves it closed. Answers the time it took.
inline double make_large_book(const std::string& path, const std::string& data_folder, const Shape& shape = {}) {
  auto started = std::chrono::steady_clock::now();
  std::mt19937_64 rng(20240501);
  Caller c(data_folder);
  c.must("book_create", {{"path", path}, {"title", "A Large Book"}});
  OrderedJson opened = c.must("book_open", {{"path", path}});
  std::string book_id = opened["book"]["id"];

  // The outline: scenes and paragraphs spread evenly, each paragraph about
  // words / paragraphs long.
  Json chapters = Json::array();
  std::vector<std::pair<std::string, std::string>> paragraphs;  // id, text
  std::vector<std::string> chapter_ids, scene_ids;
  struct Place {
    int scene, index;
  };
  std::vector<Place> places;     // of each paragraph
  std::vector<int> scene_chapter;  // each scene's chapter
  int scene_no = 0, paragraph_no = 0;
  for (int ci = 0; ci < shape.chapters; ++ci) {
    int scenes_here = shape.scenes * (ci + 1) / shape.chapters - shape.scenes * ci / shape.chapters;
    Json scenes = Json::array();
    for (int si = 0; si < scenes_here; ++si, ++scene_no) {
      int paragraphs_here =
          shape.paragraphs * (scene_no + 1) / shape.scenes - shape.paragraphs * scene_no / shape.scenes;
      Json list = Json::array();
      for (int pi = 0; pi < paragraphs_here; ++pi, ++paragraph_no) {
        std::string id = uuid_like(rng);
        std::string text = sentence(rng, shape.words / shape.paragraphs);
        Json p = {{"id", id}, {"text", text}};
        if (paragraph_no % 50 == 0) p["marks"] = {{{"from", 0}, {"to", 3}, {"type", "em"}}};
        list.push_back(std::move(p));
        paragraphs.emplace_back(std::move(id), std::move(text));
        places.push_back({scene_no, pi});
      }
      std::string sid = uuid_like(rng);
      scene_ids.push_back(sid);
      scene_chapter.push_back(ci);
      scenes.push_back({{"id", sid}, {"title", si == 0 ? "" : "Scene"}, {"paragraphs", std::move(list)}});
    }
    std::string cid = uuid_like(rng);
    chapter_ids.push_back(cid);
    chapters.push_back({{"id", cid}, {"title", "Chapter " + std::to_string(ci + 1)}, {"dropCap", 3}, {"wordTarget", 4000}, {"scenes", std::move(scenes)}});
  }
  c.must("save_structure", {{"book", {{"id", book_id}, {"title", "A Large Book"}, {"chapters", std::move(chapters)}}}});

  // The history: what made the outline, then versions until the entry count
  // is reached; the newest version of most paragraphs is their live text.
  std::int64_t seq = 0;
  Json batch = Json::array();
  auto add = [&](Json entry) {
    entry["seq"] = ++seq;
    entry["at"] = iso_at(seq);
    batch.push_back(std::move(entry));
    if (batch.size() == 1000) {
      c.must("append_entries", {{"entries", std::move(batch)}});
      batch = Json::array();
    }
  };
  // Each thing made where the outline has it, with its title, so the log
  // replays to the book.
  for (std::size_t i = 0; i < chapter_ids.size(); ++i) {
    add({{"kind", "chapter.created"}, {"id", chapter_ids[i]}, {"title", "Chapter " + std::to_string(i + 1)},
         {"index", static_cast<int>(i)}});
  }
  for (std::size_t i = 0, in_chapter = 0; i < scene_ids.size(); ++i) {
    in_chapter = i > 0 && scene_chapter[i] == scene_chapter[i - 1] ? in_chapter + 1 : 0;
    add({{"kind", "scene.created"}, {"id", scene_ids[i]}, {"chapterId", chapter_ids[scene_chapter[i]]},
         {"title", in_chapter == 0 ? "" : "Scene"}, {"index", static_cast<int>(in_chapter)}});
  }
  auto placed = [&](Json entry, std::size_t i) {
    entry["id"] = paragraphs[i].first;
    entry["sceneId"] = scene_ids[places[i].scene];
    entry["index"] = places[i].index;
    entry["after"] = places[i].index ? Json(paragraphs[i - 1].first) : Json(nullptr);
    return entry;
  };
  auto parents_of = [&](std::size_t i) {
    return i % 20 == 0 && i > 0 ? Json::array({paragraphs[i - 1].first}) : Json::array();
  };
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    add(placed({{"kind", "paragraph.created"}, {"parents", parents_of(i)}}, i));
  }
  std::int64_t reserved = 100 + 20;  // stars and drafts at the end
  std::int64_t versions = shape.entries - seq - reserved;
  for (std::int64_t v = 0; v < versions; ++v) {
    std::size_t i = static_cast<std::size_t>(v % static_cast<std::int64_t>(paragraphs.size()));
    bool last_round = v >= versions - static_cast<std::int64_t>(paragraphs.size());
    // One paragraph in twenty is left ahead of its last version.
    std::string text = last_round && i % 20 != 0 ? paragraphs[i].second : sentence(rng, 25);
    add({{"kind", "paragraph.version"}, {"id", paragraphs[i].first}, {"text", std::move(text)}});
  }
  for (int s = 0; s < 100; ++s) add({{"kind", "version.starred"}, {"version", 1000 + s * 97}});
  for (int d = 0; d < 20; ++d) add({{"kind", "draft.made"}, {"name", "Draft " + std::to_string(d + 1)}});
  // A paragraph moved to the top of the book and back, or cut and put back.
  for (int k = 0; k + 1 < shape.churn; k += 2) {
    std::size_t i = 1 + static_cast<std::size_t>(k) * 7919 % (paragraphs.size() - 1);
    if (k / 2 % 2) {
      add({{"kind", "paragraph.moved"}, {"id", paragraphs[i].first}, {"sceneId", scene_ids[0]}, {"index", 0}, {"after", nullptr}});
      add(placed({{"kind", "paragraph.moved"}}, i));
    } else {
      add(placed({{"kind", "paragraph.removed"}}, i));
      add(placed({{"kind", "paragraph.created"}, {"text", paragraphs[i].second}, {"parents", parents_of(i)}}, i));
    }
  }
  if (!batch.empty()) c.must("append_entries", {{"entries", std::move(batch)}});
  c.must("book_close", Json::object());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace quirel::bench
