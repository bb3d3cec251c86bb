// Spelling a 20,000-word chapter: one `spell_check` batch of its 400
// paragraphs through the router, against the floor of asking the bare
// engine about the same words; with the first call (the dictionary loaded)
// and `spell_suggest` for a short and a long word; and making the checker
// with a 14 MB user dictionary, against adding the same words to the engine
// one by one (how it was read before); and adding a word to a small list
// and to the 14 MB one, against writing the 14 MB list whole (how every add
// was made before).
//
//   spell_check_bench [Google Benchmark flags]
//
// The system's en-US dictionary is used; the user's dictionary lives in a
// temporary folder removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "large_book.h"
#include "spell_engine.h"
#include "spelling/checker.h"
#include "spelling/user_dictionary.h"
#include "spelling/words.h"

namespace quirel::bench {
namespace {

const char* const kWords[] = {
    "the",     "harbour", "tide",       "came",   "over",    "stones",  "and",    "nobody",  "on",     "quay",
    "looked",  "up",      "while",      "gulls",  "turned",  "above",   "nets",   "drying",  "in",     "wind",
    "she",     "carried", "letter",     "from",   "her",     "mother",  "folded", "twice",   "pocket", "coat",
    "morning", "light",   "fell",       "across", "water",   "boats",   "rocked", "against", "ropes",  "slowly",
    "it's",    "north",   "well-known", "quiet",  "evening", "lantern", "bridge", "whisper", "story",  "remembered",
};

// 400 paragraphs of 50 words: about one word in fifty misspelt, a repeat now
// and then, and an emoji before a word in some.
std::vector<std::string> chapter() {
  std::mt19937_64 rng(7);
  std::vector<std::string> paragraphs;
  for (int p = 0; p < 400; ++p) {
    std::string text;
    std::string last;
    for (int w = 0; w < 50; ++w) {
      std::string word = kWords[rng() % std::size(kWords)];
      if (rng() % 50 == 0) word.insert(word.size() / 2, "q");  // misspelt
      if (rng() % 200 == 0 && !last.empty()) word = last;      // repeated
      if (rng() % 100 == 0) text += "\xF0\x9F\x8C\x8A ";       // 🌊
      text += word;
      text += w == 49 ? "." : " ";
      last = word;
    }
    paragraphs.push_back(std::move(text));
  }
  return paragraphs;
}

std::string g_folder;
Caller* g = nullptr;
std::vector<std::string> g_chapter;
Json g_batch;

void BM_SpellCheckRouter(benchmark::State& state) {
  std::size_t wrong = 0;
  for (auto _ : state) {
    Answer a = g->call("spell_check", Json{{"batch", g_batch}});
    if (!a.ok) return state.SkipWithError(a.error.c_str());
    for (const auto& item : a.value) wrong += item["wrong"].size();
  }
  benchmark::DoNotOptimize(wrong);
}
BENCHMARK(BM_SpellCheckRouter)->Unit(benchmark::kMillisecond);

// The floor: the same words split the same way, each asked of the engine.
void BM_SpellCheckBareEngine(benchmark::State& state) {
  auto engine = platform::load_spell_engine("en-US");
  if (!engine) return state.SkipWithError("no en-US dictionary");
  std::size_t unknown = 0;
  for (auto _ : state) {
    for (const std::string& text : g_chapter) {
      for (const spelling::Word& w : spelling::words_of(text)) unknown += engine->known(w.text) ? 0 : 1;
    }
  }
  benchmark::DoNotOptimize(unknown);
}
BENCHMARK(BM_SpellCheckBareEngine)->Unit(benchmark::kMillisecond);

void BM_SpellSuggest(benchmark::State& state, const char* word) {
  for (auto _ : state) {
    Answer a = g->call("spell_suggest", Json{{"word", word}});
    if (!a.ok) return state.SkipWithError(a.error.c_str());
    benchmark::DoNotOptimize(a.value.size());
  }
}
BENCHMARK_CAPTURE(BM_SpellSuggest, helo, "Helo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SpellSuggest, long_word, "Antidisestablishmentarianismically")->Unit(benchmark::kMillisecond);

// A user dictionary of 14 MB, made once.
std::string g_big_config;
std::vector<std::string> g_big_words;

void make_big_dictionary() {
  g_big_config = g_folder + "/big";
  std::string text;
  std::mt19937_64 rng(11);
  while (text.size() < (14u << 20)) {
    std::string w = kWords[rng() % std::size(kWords)];
    w += std::to_string(rng() % 1000000);
    g_big_words.push_back(w);
    text += w + "\n";
  }
  std::filesystem::create_directories(g_big_config + "/enchant");
  std::FILE* f = std::fopen(spelling::dictionary_path(g_big_config, "en-US").c_str(), "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void BM_CheckerWith14MBDictionary(benchmark::State& state) {
  for (auto _ : state) {
    auto checker = spelling::make_checker(g_big_config);
    if (!checker) return state.SkipWithError("no en-US dictionary");
    benchmark::DoNotOptimize(checker.get());
  }
}
BENCHMARK(BM_CheckerWith14MBDictionary)->Unit(benchmark::kMillisecond)->Iterations(3);

// Before: the file's words added to the engine one at a time.
void BM_EngineAddingTheSameWords(benchmark::State& state) {
  for (auto _ : state) {
    auto engine = platform::load_spell_engine("en-US");
    if (!engine) return state.SkipWithError("no en-US dictionary");
    for (const std::string& w : spelling::read_dictionary(spelling::dictionary_path(g_big_config, "en-US"))) {
      engine->add(w);
    }
  }
}
BENCHMARK(BM_EngineAddingTheSameWords)->Unit(benchmark::kMillisecond)->Iterations(1);

// Adding a word to the user's dictionary through the checker, with a list
// of a few words and with the 14 MB list; and, as before, the list read and
// written whole with the word (as every add did). Each add is flushed to
// disk, so the figures hold the disk's flush too.
void add_words(benchmark::State& state, const std::string& config) {
  auto checker = spelling::make_checker(config);
  if (!checker) return state.SkipWithError("no en-US dictionary");
  int n = 0;
  for (auto _ : state) {
    Status added = checker->add("Frimblewort" + std::to_string(n++));
    if (!added) return state.SkipWithError(added.error().text().c_str());
  }
}
void BM_AddToASmallList(benchmark::State& state) {
  const std::string config = g_folder + "/small";
  std::filesystem::create_directories(config + "/enchant");
  std::FILE* f = std::fopen(spelling::dictionary_path(config, "en-US").c_str(), "wb");
  if (f) {
    std::fputs("Zorblat\nQuux\n", f);
    std::fclose(f);
  }
  add_words(state, config);
}
BENCHMARK(BM_AddToASmallList)->Unit(benchmark::kMillisecond)->Iterations(20);
void BM_AddToThe14MBList(benchmark::State& state) { add_words(state, g_big_config); }
BENCHMARK(BM_AddToThe14MBList)->Unit(benchmark::kMillisecond)->Iterations(20);
// Before: the whole list read, the word looked for, and the list written again.
void BM_AddToThe14MBListRewritingIt(benchmark::State& state) {
  const std::string path = spelling::dictionary_path(g_big_config, "en-US");
  int n = 0;
  for (auto _ : state) {
    Status added = spelling::add_to_dictionary(path, {"Quobblewick" + std::to_string(n++)});
    if (!added) return state.SkipWithError(added.error().text().c_str());
  }
}
BENCHMARK(BM_AddToThe14MBListRewritingIt)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quirel::bench

int main(int argc, char** argv) {
  using namespace quirel;
  using namespace quirel::bench;
  char folder[] = "/tmp/quirel-spell-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  g_folder = folder;
  benchmark::Initialize(&argc, argv);
  {
    Caller caller(g_folder);
    caller.ctx.folders.roaming = g_folder;
    g = &caller;
    g_chapter = chapter();
    make_big_dictionary();
    g_batch = Json::array();
    for (std::size_t i = 0; i < g_chapter.size(); ++i)
      g_batch.push_back({{"id", std::to_string(i)}, {"text", g_chapter[i]}});
    // The first call loads the dictionary: timed once, by itself.
    auto start = std::chrono::steady_clock::now();
    Answer first = caller.call("spell_check", Json{{"batch", g_batch}});
    auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("first spell_check (dictionary loaded): %.1f ms%s\n", took, first.ok ? "" : " (failed)");
    benchmark::RunSpecifiedBenchmarks();
    g = nullptr;
  }
  std::filesystem::remove_all(g_folder);
  benchmark::Shutdown();
  return 0;
}
