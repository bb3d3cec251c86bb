// Opening and saving a large book through the router, against the floor of
// reading the same rows with bare SQLite.
//
//   book_open_bench [--book=PATH] [Google Benchmark flags]
//
// Without --book the large book is made in a temporary folder first (through
// the real write path) and removed at the end; with it, the book at PATH is
// used, and made there when missing. The saving benchmarks write to it.
// Opening is also timed, side by side, on the same book with 10,000 and with
// 100,000 more moves and cuts in its history (PATH with -10000 and -100000
// before its extension), and on a small book whose outline kept beside its
// log holds 5,000 and 20,000 creations waiting for a scene never made.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <map>

#include "large_book.h"

namespace quirel::bench {
namespace {

std::string g_path;
Caller* g = nullptr;
constexpr int kChurns[] = {10000, 100000};
constexpr int kWaiting[] = {5000, 20000};
std::string g_folder;
std::string waiting_path(int count) { return g_folder + "/waiting-" + std::to_string(count) + ".quirel"; }
std::string churned_path(int churn) {
  std::string stem = g_path.size() > 7 && g_path.ends_with(".quirel") ? g_path.substr(0, g_path.size() - 7) : g_path;
  return stem + "-" + std::to_string(churn) + ".quirel";
}
Json g_outline;               // the book as book_open answered it
std::string g_paragraph;      // one paragraph of it, for the one-change saves
std::int64_t g_next_seq = 0;  // the next free history seq

// The statements opening runs to read the outline and the log head, with no
// checks, no records and no JSON: what reading the same rows costs at least.
const char* const kFloor[] = {
    "SELECT v FROM meta WHERE k = 'book_id'",
    "SELECT v FROM meta WHERE k = 'title'",
    "PRAGMA table_info(chapters)",
    "SELECT id, title, drop_cap, word_target FROM chapters ORDER BY position, rowid",
    "SELECT id, chapter_id, title FROM scenes ORDER BY chapter_id, position, rowid",
    "SELECT id, scene_id, text, parents, marks FROM paragraphs ORDER BY scene_id, position, rowid",
    "SELECT COALESCE(MAX(seq), 0) FROM log",
    "SELECT v FROM meta WHERE k = 'log_outline'",
    "SELECT kind, json_extract(entry, '$.version') FROM log WHERE kind IN ('version.starred', 'version.unstarred') "
    "ORDER BY seq",
    "SELECT p.id FROM paragraphs p WHERE p.text <> '' AND p.text IS NOT (SELECT json_extract(l.entry, '$.text') "
    "FROM log l WHERE l.paragraph_id = p.id AND l.kind = 'paragraph.version' ORDER BY l.seq DESC LIMIT 1)",
    "SELECT seq, at, kind, json_extract(entry, '$.name'), json_extract(entry, '$.draft') FROM log "
    "WHERE kind IN ('draft.made', 'draft.renamed', 'draft.removed') ORDER BY seq",
    "SELECT DISTINCT json_extract(entry, '$.id') FROM log WHERE kind = 'chapter.created'",
    "SELECT DISTINCT json_extract(entry, '$.id') FROM log WHERE kind = 'scene.created'",
};

std::size_t bare_read(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::size_t bytes = 0;
  std::string sink;
  for (const char* sql : kFloor) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int i = 0, n = sqlite3_column_count(s); i < n; ++i) {
        if (sqlite3_column_type(s, i) == SQLITE_INTEGER) {
          bytes += static_cast<std::size_t>(sqlite3_column_int64(s, i) & 1);
        } else if (const unsigned char* t = sqlite3_column_text(s, i)) {
          sink.assign(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
          bytes += sink.size();
        }
      }
    }
    sqlite3_finalize(s);
  }
  sqlite3_close_v2(db);
  return bytes;
}

std::int64_t total_changes() {
  auto guard = g->ctx.open.with_book("main");
  return guard ? guard->db().total_changes() : -1;
}

void must_ok(benchmark::State& state, const Answer& a) {
  if (!a.ok) state.SkipWithError(a.error.c_str());
}

// Timed until the answer is in hand; freeing it afterwards is the bridge's
// business once the page has it, so it happens outside the timing. The
// argument is the number of extra moves and cuts in the book's history.
// A longer history is opened in a window of its own, so "main" keeps the
// book the saving benchmarks write to.
void BM_BookOpen(benchmark::State& state) {
  std::size_t size = 0;
  std::string path = state.range(0) ? churned_path(static_cast<int>(state.range(0))) : g_path;
  std::string window = state.range(0) ? "open-" + std::to_string(state.range(0)) : "main";
  for (auto _ : state) {
    auto a = std::make_unique<Answer>(g->call("book_open", {{"path", path}}, window));
    state.PauseTiming();
    must_ok(state, *a);
    size = a->value.dump().size();
    a.reset();
    state.ResumeTiming();
  }
  state.counters["answer_bytes"] = static_cast<double>(size);
}

// A small book whose kept outline holds `count` paragraph creations waiting
// for a scene that is never made, in the form this program keeps them.
void make_waiting_book(const std::string& path, const std::string& data, int count) {
  {
    Caller c(data);
    c.must("book_create", {{"path", path}, {"title", "Waiting"}});
    OrderedJson opened = c.must("book_open", {{"path", path}});
    Json kept = {{"chapters", Json::array()}, {"seq", opened["log"]["lastSeq"].get<std::int64_t>()}};
    for (const auto& ch : opened["book"]["chapters"]) {
      Json scenes = Json::array();
      for (const auto& sc : ch["scenes"]) {
        Json ids = Json::array();
        for (const auto& p : sc["paragraphs"]) ids.push_back(p["id"].get<std::string>());
        scenes.push_back({{"id", sc["id"].get<std::string>()}, {"title", sc["title"].get<std::string>()}, {"paragraphs", std::move(ids)}});
      }
      kept["chapters"].push_back({{"id", ch["id"].get<std::string>()}, {"title", ch["title"].get<std::string>()}, {"scenes", std::move(scenes)}});
    }
    Json waiting = Json::array();
    std::mt19937_64 rng(count);
    std::string previous;
    for (int i = 0; i < count; ++i) {
      std::string id = uuid_like(rng);
      waiting.push_back({{"id", id}, {"sceneId", "a-scene-never-made"}, {"index", i}, {"after", previous.empty() ? Json(nullptr) : Json(previous)}});
      previous = id;
    }
    kept["waiting"] = std::move(waiting);
    c.must("book_close", Json::object());
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* put = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO meta (k, v) VALUES ('log_outline', ?1)", -1, &put, nullptr);
    std::string text = kept.dump();
    sqlite3_bind_text(put, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(put) != SQLITE_DONE) {
      std::fprintf(stderr, "planting the kept outline failed: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    sqlite3_finalize(put);
    sqlite3_close_v2(db);
  }
}

// Timed as BM_BookOpen; the argument is the number of creations waiting.
void BM_BookOpenWaiting(benchmark::State& state) {
  std::size_t waiting = 0;
  std::string path = waiting_path(static_cast<int>(state.range(0)));
  std::string window = "waiting-" + std::to_string(state.range(0));
  for (auto _ : state) {
    auto a = std::make_unique<Answer>(g->call("book_open", {{"path", path}}, window));
    state.PauseTiming();
    must_ok(state, *a);
    if (a->ok) waiting = a->value["log"]["shape"].value("waiting", OrderedJson::array()).size();
    a.reset();
    state.ResumeTiming();
  }
  // What opening read back, so a run that lost the list is seen.
  state.counters["waiting"] = static_cast<double>(waiting);
}

void BM_BareRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bare_read(g_path));
}

void BM_SaveText(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    must_ok(state, g->call("save_text", {{"paragraphId", g_paragraph}, {"text", n++ % 2 ? "A live line." : "A live line, typed on."}}));
  }
}

// The outline as the page sends it: the whole book every time. The argument
// is built outside the timing; the bridge's reading of the request body is
// timed on its own below.
void save_structure(benchmark::State& state, bool one_change) {
  static std::int64_t changes_made = 0;  // across runs, so every save differs from the stored text
  std::int64_t written = 0, saves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Json book = g_outline;
    if (one_change) {
      book["chapters"][0]["scenes"][0]["paragraphs"][0]["text"] = "Changed " + std::to_string(++changes_made) + " times.";
    }
    Json args = {{"book", std::move(book)}};
    std::int64_t before = total_changes();
    state.ResumeTiming();
    must_ok(state, g->call("save_structure", std::move(args)));
    state.PauseTiming();
    written += total_changes() - before;
    ++saves;
    state.ResumeTiming();
  }
  state.counters["rows_written_per_save"] = saves ? static_cast<double>(written) / static_cast<double>(saves) : 0;
}

void BM_SaveStructureUnchanged(benchmark::State& state) { save_structure(state, false); }
void BM_SaveStructureOneChange(benchmark::State& state) { save_structure(state, true); }

void BM_SaveStructureReadBody(benchmark::State& state) {
  std::string body = Json({{"book", g_outline}}).dump();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(body));
  state.counters["body_bytes"] = static_cast<double>(body.size());
}

void BM_AppendEntries10(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Json entries = Json::array();
    for (int i = 0; i < 10; ++i) {
      std::int64_t seq = g_next_seq++;
      entries.push_back({{"seq", seq}, {"at", iso_at(seq)}, {"kind", "paragraph.version"}, {"id", g_paragraph}, {"text", "A live line."}});
    }
    Json args = {{"entries", std::move(entries)}};
    state.ResumeTiming();
    must_ok(state, g->call("append_entries", std::move(args)));
  }
}

// Commands run on the task pool, so this thread's CPU time says nothing of
// their cost: every benchmark counts wall-clock time, which also decides how
// many iterations it runs.
BENCHMARK(BM_BookOpen)->Arg(0)->Arg(kChurns[0])->Arg(kChurns[1])->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BookOpenWaiting)->Arg(kWaiting[0])->Arg(kWaiting[1])->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveStructureUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveStructureOneChange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveStructureReadBody)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendEntries10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time so the ratio of opening to its floor can be
// printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      if (!r.aggregate_name.empty()) name += "_" + r.aggregate_name;
      times[name] = r.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times;
};

}  // namespace
}  // namespace quirel::bench

int main(int argc, char** argv) {
  using namespace quirel::bench;
  using quirel::Json;
  using quirel::OrderedJson;
  std::string kept_book;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--book=", 7) == 0) {
      kept_book = argv[i] + 7;
    } else {
      args.push_back(argv[i]);
    }
  }
  int nargs = static_cast<int>(args.size());

  char folder[] = "/tmp/quirel-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  std::string data = std::string(folder) + "/data";
  std::filesystem::create_directories(data);
  g_path = kept_book.empty() ? std::string(folder) + "/large.quirel" : kept_book;
  auto make = [&](const std::string& path, int churn) {
    if (std::filesystem::exists(path)) return;
    Shape shape;
    shape.churn = churn;
    double seconds = make_large_book(path, data, shape);
    std::printf("made %s in %.1f s (%.1f MB)\n", path.c_str(), seconds,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  };
  make(g_path, 0);
  for (int churn : kChurns) make(churned_path(churn), churn);
  g_folder = folder;
  for (int count : kWaiting) make_waiting_book(waiting_path(count), data, count);

  int status = 0;
  {
    Caller caller(data);
    g = &caller;
    OrderedJson opened = caller.must("book_open", {{"path", g_path}});
    g_outline = Json(opened["book"]);
    g_paragraph = g_outline["chapters"][0]["scenes"][0]["paragraphs"][0]["id"];
    g_next_seq = opened["log"]["lastSeq"].get<std::int64_t>() + 1;
    std::printf("book: %zu chapters, log head lastSeq %lld, %zu unsettled\n", g_outline["chapters"].size(),
                static_cast<long long>(g_next_seq - 1), opened["log"]["unsettled"].size());

    benchmark::Initialize(&nargs, args.data());
    if (benchmark::ReportUnrecognizedArguments(nargs, args.data())) {
      status = 1;
    } else {
      RatioReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      auto pick = [&](const std::string& name) {
        auto median = reporter.times.find(name + "_median");
        return median != reporter.times.end() ? median : reporter.times.find(name);
      };
      auto open = pick("BM_BookOpen/0"), floor = pick("BM_BareRead");
      if (open != reporter.times.end() && floor != reporter.times.end() && floor->second > 0) {
        std::printf("book_open / bare read = %.2f\n", open->second / floor->second);
      }
      for (int churn : kChurns) {
        auto churned = pick("BM_BookOpen/" + std::to_string(churn));
        if (open != reporter.times.end() && churned != reporter.times.end() && open->second > 0) {
          std::printf("book_open with %d more moves and cuts / short log = %.2f\n", churn, churned->second / open->second);
        }
      }
      // Linear in the list: four times the creations waiting, about four times the time.
      auto fewer = pick("BM_BookOpenWaiting/" + std::to_string(kWaiting[0]));
      auto more = pick("BM_BookOpenWaiting/" + std::to_string(kWaiting[1]));
      if (fewer != reporter.times.end() && more != reporter.times.end() && fewer->second > 0) {
        std::printf("book_open with %d creations waiting / with %d = %.2f\n", kWaiting[1], kWaiting[0], more->second / fewer->second);
      }
    }
    benchmark::Shutdown();
    g = nullptr;
  }
  std::error_code ec;
  if (kept_book.empty()) std::filesystem::remove_all(folder, ec);
  return status;
}
