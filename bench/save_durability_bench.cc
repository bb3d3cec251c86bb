// What making every answered save survive a power cut costs: one paragraph
// saved with the folder left unsynced after the journal goes (synchronous
// FULL, as books were kept before) and with it synced (EXTRA, as now), side
// by side, and a file written through its side file and renamed into place.
//
//   save_durability_bench [--folder=PATH] [--pairs=N] [Google Benchmark flags]
//
// The folder must be on a real disk (a tmpfs syncs nothing); by default a
// temporary folder under /tmp is made and removed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>
#include <string>

#include "base/files.h"
#include "book/write.h"
#include "db/book_file.h"
#include "db/uuid.h"

namespace quirel::bench {
namespace {

std::string g_folder;

// A one-paragraph book kept with the given `synchronous` setting.
Result<db::Connection> bench_book(const std::string& name, const char* synchronous) {
  QUIREL_ASSIGN(auto db, db::create_book(g_folder + "/" + name + ".quirel", db::new_uuid(), "Bench"));
  book::Book outline{db::new_uuid(), "Bench", {}};
  book::Chapter chapter;
  chapter.id = "c1";
  book::Scene scene;
  scene.id = "s1";
  book::Paragraph paragraph;
  paragraph.id = "p1";
  scene.paragraphs.push_back(paragraph);
  chapter.scenes.push_back(scene);
  outline.chapters.push_back(chapter);
  QUIREL_TRY(book::write_outline(db, outline));
  QUIREL_TRY(db.exec(std::string("PRAGMA synchronous = ") + synchronous));
  return db;
}

Status save_once(db::Connection& db) {
  static long n = 0;
  return book::save_paragraph_text(db, "p1", "A paragraph as it stands after save " + std::to_string(++n),
                                   std::nullopt);
}

void save_text(benchmark::State& state, const char* synchronous) {
  auto db = bench_book(std::string("save-") + synchronous, synchronous);
  if (!db) return state.SkipWithError(db.error().text().c_str());
  for (auto _ : state) {
    if (auto saved = save_once(*db); !saved) return state.SkipWithError(saved.error().text().c_str());
  }
}

// A disk shared with other work drifts by more than the difference looked
// for, so the paired figure saves once each way in turn and compares medians.
void paired_saves(int pairs) {
  auto full = bench_book("paired-full", "FULL");
  auto extra = bench_book("paired-extra", "EXTRA");
  if (!full || !extra) return;
  std::vector<double> before, after;
  auto timed = [](db::Connection& db, std::vector<double>& into) {
    auto start = std::chrono::steady_clock::now();
    (void)save_once(db);
    into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  for (int i = 0; i < pairs; ++i) {
    timed(*full, before);
    timed(*extra, after);
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  double b = median(before), a = median(after);
  std::printf("save, %d pairs: before (FULL) %.3f ms, after (EXTRA) %.3f ms, after / before = %.2f\n", pairs, b, a,
              a / b);
}

void BM_SaveTextFull(benchmark::State& state) { save_text(state, "FULL"); }
void BM_SaveTextExtra(benchmark::State& state) { save_text(state, "EXTRA"); }

void BM_ReplaceFile(benchmark::State& state) {
  const std::string path = g_folder + "/export.pdf";
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    if (auto written = replace_file(path, bytes); !written) return state.SkipWithError(written.error().text().c_str());
  }
}

BENCHMARK(BM_SaveTextFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTextExtra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceFile)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirel::bench

int main(int argc, char** argv) {
  using namespace quirel::bench;
  std::vector<char*> args;
  std::string kept;
  int pairs = 300;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--folder=", 9) == 0) {
      kept = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--pairs=", 8) == 0) {
      pairs = std::max(1, std::atoi(argv[i] + 8));
    } else {
      args.push_back(argv[i]);
    }
  }
  int nargs = static_cast<int>(args.size());
  char made[] = "/tmp/quirel-save-bench-XXXXXX";
  if (kept.empty() && !::mkdtemp(made)) return 1;
  g_folder = kept.empty() ? std::string(made) : kept;
  std::filesystem::create_directories(g_folder);

  benchmark::Initialize(&nargs, args.data());
  if (benchmark::ReportUnrecognizedArguments(nargs, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  paired_saves(pairs);
  benchmark::Shutdown();
  std::error_code ec;
  if (kept.empty()) std::filesystem::remove_all(g_folder, ec);
  return 0;
}
