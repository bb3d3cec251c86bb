// The Lore panel's two-second look (`world_state`) against a small and a
// big world file, beside reading the whole world (`world_read`) and the floor
// of reading the same rows with bare SQLite: the look must cost the same for
// any size of world. Reading worlds of 40,000, 80,000 and 160,000 family-tree
// and same-as rows shows whether those grow in a straight line too.
//
//   world_state_bench [Google Benchmark flags]
//
// The worlds are made with bare SQLite in a temporary folder and removed at
// the end. Sagery is looked for under that folder only, so nothing of this
// machine is started.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "large_book.h"
#include "support/world_tables.h"

namespace quirel::bench {
namespace {

// Multiplied together, the two numbers give the rows of the details table: {20, 3} makes 60 of
// them.
struct WorldShape {
  int entries;
  int details_per_entry;
};

constexpr WorldShape kSmall{20, 3};
constexpr WorldShape kMid{5000, 4};   // 20,000 details
constexpr WorldShape kBig{50000, 8};  // 400,000 details

// Ends the process at the first SQL error, so a caller goes on only when the whole script has run.
void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "world: %s\n", error ? error : "?");
    std::exit(1);
  }
}

// The tables and the first meta rows are written before BEGIN, all entries and details inside one
// transaction. Without it each insert would commit on its own, 450,000 commits for kBig.
void make_world(const std::string& path, WorldShape shape) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  exec(db, quirel::testing::world_tables() +
               "INSERT INTO meta VALUES ('format', 'sagery-world'), ('world_id', 'W'), ('name', 'Bench');"
               "BEGIN;");
  sqlite3_stmt* entry = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO entries VALUES (?1, 'person', ?2, '', '[]', 'A summary of some length.', ?3,"
                     " NULL, '[]', 'W', ?4, 'day', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'c', 'e', NULL,"
                     " '', '', '[]')",
                     -1, &entry, nullptr);
  sqlite3_stmt* detail = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO details VALUES (?1, ?2, 'trait', 'a value of a few words', NULL, ?3, 'W', ?4,"
                     " 'day', NULL, NULL)",
                     -1, &detail, nullptr);
  // One text shared by every entry gives the rows some weight: 400 bytes over 50,000 entries is 20
  // MB in the big world.
  const std::string body(400, 'x');
  for (int e = 0; e < shape.entries; ++e) {
    // Ids are built from the loop counters alone: entry 7 is "e7" and its third detail "e7d2",
    // which no other pair of counters can spell.
    std::string id = "e" + std::to_string(e);
    std::string name = "Name " + std::to_string(e);
    sqlite3_bind_text(entry, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(entry, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(entry, 3, body.c_str(), -1, SQLITE_TRANSIENT);
    // The LL widens the product to 64 bits: the last entry of kBig gives 49,999 * 86400 =
    // 4,319,913,600, too much for a 32-bit int.
    sqlite3_bind_int64(entry, 4, e * 86400LL);
    sqlite3_step(entry);
    // A stepped statement must be reset before it can be bound and run again. Old bindings survive
    // the reset, but the next turn overwrites every one.
    sqlite3_reset(entry);
    for (int d = 0; d < shape.details_per_entry; ++d) {
      std::string did = id + "d" + std::to_string(d);
      sqlite3_bind_text(detail, 1, did.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(detail, 2, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(detail, 3, d);
      // Details count up from their entry's own number, so detail 3 of entry 2 gets 172,803.
      sqlite3_bind_int64(detail, 4, e * 86400LL + d);
      sqlite3_step(detail);
      sqlite3_reset(detail);
    }
  }
  // Both statements go before the close, since sqlite3_close refuses with SQLITE_BUSY while one is
  // still alive.
  sqlite3_finalize(entry);
  sqlite3_finalize(detail);
  exec(db, "COMMIT;");
  sqlite3_close(db);
}

// A small world with `rows` meta rows, half "tree:" and half "same:".
void make_meta_world(const std::string& path, int rows) {
  // The entries stay at twenty whatever `rows` is, so differences between these worlds come from
  // the meta table alone.
  make_world(path, kSmall);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  exec(db, "BEGIN;");
  sqlite3_stmt* put = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO meta VALUES (?1, ?2)", -1, &put, nullptr);
  for (int i = 0; i < rows; ++i) {
    bool tree = i % 2 == 0;
    // Even numbers make a "tree:" row and odd ones a "same:" row pointing at the next id: i = 1
    // stores "same:e1" with "e2". Keys never repeat, as i is part of each. From i = 20 on, the ids
    // name no entry of the small world.
    std::string key = (tree ? "tree:e" : "same:e") + std::to_string(i);
    std::string value = tree ? R"({"parents":["e1","e2"],"note":"a line"})" : "e" + std::to_string(i + 1);
    sqlite3_bind_text(put, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
  exec(db, "COMMIT;");
  sqlite3_close(db);
}

// Borrowed from main, which sets it before the benchmarks run and clears it while the Caller still
// lives. The benchmark library calls plain functions, so the Caller reaches them through this
// global.
Caller* g = nullptr;
std::string g_small, g_mid, g_big;
std::string g_meta_folder;

std::string meta_world(std::int64_t rows) { return g_meta_folder + "/Meta" + std::to_string(rows) + ".sagery"; }

// 2 picks the big world, 1 the middle one and any other number the small one. The reference is to
// a global, so it may be kept for a whole benchmark.
const std::string& world_of(std::int64_t size) { return size == 2 ? g_big : size == 1 ? g_mid : g_small; }

// Called ahead of the timed loop, so neither request counts in the measured time.
void connect(const std::string& world) {
  g->must("world_forget", {{"clearLinks", false}});
  g->must("world_connect", {{"path", world}});
}

void BM_WorldState(benchmark::State& state) {
  connect(world_of(state.range(0)));
  for (auto _ : state) {
    auto answer = g->call("world_state", Json::object());
    // An answer can be ok and still report no world, and timing that would measure the wrong
    // thing. `found` is read only after `ok` has held.
    if (!answer.ok || !answer.value["found"].get<bool>()) state.SkipWithError("world_state did not find the world");
    benchmark::DoNotOptimize(answer);
  }
}

void BM_WorldRead(benchmark::State& state) {
  connect(world_of(state.range(0)));
  for (auto _ : state) {
    auto answer = g->call("world_read", Json::object());
    if (!answer.ok) state.SkipWithError(answer.error.c_str());
    benchmark::DoNotOptimize(answer);
  }
}

void BM_WorldReadMetaRows(benchmark::State& state) {
  const std::string path = meta_world(state.range(0));
  // The library may call this function several times while it settles the iteration count. The
  // file is made on the first call and found on later ones, and a size that is filtered out is
  // never built.
  if (!std::filesystem::exists(path)) make_meta_world(path, static_cast<int>(state.range(0)));
  connect(path);
  for (auto _ : state) {
    auto answer = g->call("world_read", Json::object());
    if (!answer.ok) state.SkipWithError(answer.error.c_str());
    benchmark::DoNotOptimize(answer);
  }
}

// The floor: the same rows read with bare SQLite, no checks and no JSON.
void BM_WorldReadBare(benchmark::State& state) {
  const std::string& path = world_of(state.range(0));
  const char* const kRows[] = {"SELECT * FROM meta", "SELECT * FROM entries",
                               "SELECT * FROM details ORDER BY entry_id, position", "SELECT * FROM connections"};
  for (auto _ : state) {
    // Opening and closing are part of each timed turn, so every turn starts with an empty SQLite
    // page cache.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::size_t bytes = 0;
    for (const char* sql : kRows) {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
      while (sqlite3_step(s) == SQLITE_ROW) {
        for (int i = 0, n = sqlite3_column_count(s); i < n; ++i) {
          // Every column is fetched and feeds the sum, so no read can be dropped: an integer 7
          // adds 1, a 400-byte body adds 400 and a NULL adds 0.
          if (sqlite3_column_type(s, i) == SQLITE_INTEGER) bytes += sqlite3_column_int64(s, i) & 1;
          else bytes += static_cast<std::size_t>(sqlite3_column_bytes(s, i));
        }
      }
      sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    benchmark::DoNotOptimize(bytes);
  }
}

// The arguments are those of world_of. Wall-clock time is reported because the CPU time of this
// thread would leave out any waiting, such as for the disk.
BENCHMARK(BM_WorldState)->ArgName("size")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WorldRead)->ArgName("size")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each count is twice the one before, so a cost that grows in a straight line shows as a time that
// about doubles.
BENCHMARK(BM_WorldReadMetaRows)
    ->ArgName("rows")
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WorldReadBare)->ArgName("size")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quirel::bench

int main(int argc, char** argv) {
  using namespace quirel::bench;
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/quirel-world-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string dir = folder;
  ::setenv("QUIREL_SETUP_ROOT", (dir + "/root").c_str(), 1);
  ::unsetenv("QUIREL_DEV_LORE");
  g_small = dir + "/Small.sagery";
  g_mid = dir + "/Mid.sagery";
  g_big = dir + "/Big.sagery";
  g_meta_folder = dir;
  make_world(g_small, kSmall);
  make_world(g_mid, kMid);
  make_world(g_big, kBig);
  {
    // The inner scope ends the Caller before the folder is removed, so its destructor still finds
    // its files in place.
    Caller caller(dir);
    g = &caller;
    caller.must("book_create", {{"path", dir + "/b.quirel"}, {"title", "Bench"}});
    caller.must("book_open", {{"path", dir + "/b.quirel"}});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g = nullptr;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
