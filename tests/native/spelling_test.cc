// The spelling commands over the real Hunspell dictionaries. Each test's
// harness has its own checker, made by its first spelling command from the
// test's own configuration folder and dictionary path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "spelling/checker.h"
#include "spelling/user_dictionary.h"
#include "support/db_fixture.h"
#include "support/harness.h"
#include "support/scoped_env.h"

namespace quirel {
namespace {

using testing::Harness;
using testing::Outcome;
using testing::TempDir;

struct Spelling : ::testing::Test {
  Harness h;
  testing::ScopedEnv env;
  void SetUp() override {
    env.set("DICPATH", std::nullopt);
    env.set("LC_ALL", "C");
  }
  Outcome call(const std::string& name, Json args) {
    Outcome out;
    std::thread([&] { out = h.call(name, std::move(args)); }).join();
    return out;
  }
  std::string dic(const std::string& tag) { return spelling::dictionary_path(h.ctx.folders.roaming, tag); }
  void write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

Json wrong(std::size_t start, std::size_t length, const char* action) {
  return Json{{"start", start}, {"length", length}, {"action", action}, {"replacement", ""}};
}

TEST_F(Spelling, CheckFindsUnknownAndRepeatedWordsInUtf16Units) {
  struct Case {
    std::string text;
    Json wrong;
  } cases[] = {
      {"This is is fine.", Json::array({wrong(8, 2, "delete")})},
      {"This Is is fine.", Json::array({wrong(8, 2, "delete")})},
      {"the\n the cat", Json::array({wrong(5, 3, "delete")})},
      {"the, the cat", Json::array()},
      {"   \t", Json::array()},
      {"", Json::array()},
      {"\xF0\x9F\x98\x80 Helo there", Json::array({wrong(3, 4, "suggest")})},
      {"don\xE2\x80\x99t stop, won't we", Json::array()},
      {"well-known zzqx-thing", Json::array({wrong(11, 10, "suggest")})},
      {"R2D2 abc123 4th 42 42", Json::array()},
      // Words of a script the English dictionary does not write are not its
      // to judge, not even as a repeat; a Latin word with a stray Cyrillic
      // letter still is, and so are the words after them.
      {"\xD9\x82\xD8\xA7\xD9\x84\xD8\xAA \xD8\xA7\xD9\x84\xD9\x81\xD8\xAA\xD8\xA7\xD8\xA9", Json::array()},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D Helo",
       Json::array({wrong(10, 4, "suggest")})},
      {"\xE7\x94\xBA\xE3\x81\xAF\xE3\x81\xBE\xE3\x81\xA0\xE7\x9C\xA0\xE3\x81\xA3\xE3\x81\xA6\xE3\x81\x84\xE3\x81\x9F"
       "\xE3\x80\x82",
       Json::array()},
      {"H\xD0\xB5llo there", Json::array({wrong(0, 5, "suggest")})},
  };
  Json batch = Json::array();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    batch.push_back({{"id", std::to_string(i)}, {"text", cases[i].text}});
  Outcome out = call("spell_check", {{"batch", batch}});
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_EQ(out.value.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(out.value[i]["id"], std::to_string(i));
    EXPECT_EQ(Json::parse(out.value[i]["wrong"].dump()), cases[i].wrong) << cases[i].text;
  }
  // Keys in the answer's own order.
  EXPECT_EQ(out.value[0].dump(), R"({"id":"0","wrong":[{"start":8,"length":2,"action":"delete","replacement":""}]})");
}

TEST_F(Spelling, TheDictionaryInUseDecidesWhichScriptsAreJudged) {
  // A Hebrew dictionary of two words, its letters named on its TRY line.
  TempDir folder;
  write((folder.path() / "he_IL.aff").string(), "SET UTF-8\nTRY \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xD7\x90\n");
  write((folder.path() / "he_IL.dic").string(), "2\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n\xD7\x90\xD7\x9D\n");
  env.set("DICPATH", folder.path().string());
  env.set("LC_ALL", "he_IL.UTF-8");
  // "שלום שלום אמ Teh": the repeat and the unknown Hebrew word are flagged,
  // the English word is not this dictionary's to judge.
  Outcome out = call("spell_check", {{"batch",
                                      {{{"id", "a"},
                                        {"text",
                                         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D "
                                         "\xD7\x90\xD7\x9E Teh"}}}}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(Json::parse(out.value[0]["wrong"].dump()), Json::array({wrong(5, 4, "delete"), wrong(10, 2, "suggest")}));
}

TEST_F(Spelling, MalformedBatchIsRefused) {
  EXPECT_EQ(call("spell_check", {{"batch", {{{"id", "a"}}}}}).error,
            "invalid args `batch` for command `spell_check`: missing field `text`");
  EXPECT_EQ(call("spell_check", {{"batch", {{{"id", 1}, {"text", "x"}}}}}).error,
            "invalid args `batch` for command `spell_check`: invalid type: integer `1`, expected a string");
}

TEST_F(Spelling, SuggestionsStopAtEight) {
  Outcome out = call("spell_suggest", {{"word", "Helo"}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value.size(), 8u);
  EXPECT_TRUE(std::find(out.value.begin(), out.value.end(), "Help") != out.value.end()) << out.value.dump();
  EXPECT_EQ(call("spell_suggest", {{"word", ""}}).value, OrderedJson::array());
}

TEST_F(Spelling, AddedWordIsWrittenOnceAndKnownToTheNextChecker) {
  ASSERT_TRUE(call("spell_add", {{"word", " Quirelish "}}).ok);
  ASSERT_TRUE(call("spell_add", {{"word", "Quirelish"}}).ok);
  EXPECT_EQ(testing::file_bytes(dic("en-US")), "Quirelish\n");
  Json batch = {{{"id", "p"}, {"text", "Quirelish prose"}}};
  EXPECT_EQ(call("spell_check", {{"batch", batch}}).value[0]["wrong"], OrderedJson::array());

  for (const char* bad : {"", "   ", "two\nlines", "cr\rhere"}) {
    EXPECT_EQ(call("spell_add", {{"word", bad}}).error, "Only a single word can be added to the dictionary.");
  }
  EXPECT_EQ(call("spell_add", {{"word", std::string("nul\0x", 5)}}).error,
            "Only a single word can be added to the dictionary.");
  EXPECT_EQ(testing::file_bytes(dic("en-US")), "Quirelish\n");
}

TEST_F(Spelling, AddingKeepsTheFilesEncodingAndEndsItsLastLine) {
  const std::string bom16 = "\xFF\xFE";
  auto utf16 = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  write(dic("en-US"), bom16 + utf16("Zorblat\r\nQuux"));
  ASSERT_TRUE(call("spell_add", {{"word", "Frimble"}}).ok);
  EXPECT_EQ(testing::file_bytes(dic("en-US")), bom16 + utf16("Zorblat\r\nQuux\r\nFrimble\r\n"));

  write(dic("en-US"), "\xEF\xBB\xBFZorblat");
  ASSERT_TRUE(call("spell_add", {{"word", "Frimble"}}).ok);
  ASSERT_TRUE(call("spell_add", {{"word", "Zorblat"}}).ok);
  EXPECT_EQ(testing::file_bytes(dic("en-US")), "\xEF\xBB\xBFZorblat\nFrimble\n");
}

std::string not_a_list(const std::string& path) {
  return "The word list \u201C" + path + "\u201D is not a file, so no word can be added to it.";
}

TEST_F(Spelling, FailedWriteAddsNothing) {
  // A folder where the file should be: the add is refused, naming the list.
  std::filesystem::create_directories(dic("en-US"));
  Outcome out = call("spell_add", {{"word", "Frimble"}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, not_a_list(dic("en-US")));
}

// A pipe in the word list's place is never waited on: adding is refused,
// naming the list, and every spelling command still answers at once, the
// dictionary's words known.
TEST_F(Spelling, AWordListThatIsAPipeHoldsNothingUp) {
  std::filesystem::create_directories(std::filesystem::path(dic("en-US")).parent_path());
  ASSERT_EQ(::mkfifo(dic("en-US").c_str(), 0600), 0);
  ASSERT_TRUE(call("spell_check", {{"batch", {{{"id", "p"}, {"text", "Hello"}}}}}).ok);
  auto answered_within_a_second = [&](const std::string& name, Json args) {
    auto answer = std::make_shared<std::optional<Answer>>();
    auto m = std::make_shared<std::mutex>();
    auto cv = std::make_shared<std::condition_variable>();
    Call c;
    c.name = name;
    c.args = std::move(args);
    c.window = "main";
    c.reply = Reply([=](Answer a) {
      std::lock_guard g(*m);
      *answer = std::move(a);
      cv->notify_all();
    });
    EXPECT_TRUE(route(h.ctx, std::move(c)));
    std::unique_lock lock(*m);
    if (cv->wait_for(lock, std::chrono::seconds(1), [&] { return answer->has_value(); })) return std::move(**answer);
    ADD_FAILURE() << name << " did not answer within a second";
    // A reader lets a write held up on the pipe go on, so the test ends.
    int reader = ::open(dic("en-US").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    cv->wait(lock, [&] { return answer->has_value(); });
    if (reader >= 0) ::close(reader);
    return std::move(**answer);
  };
  Answer added = answered_within_a_second("spell_add", {{"word", "Frimble"}});
  EXPECT_FALSE(added.ok);
  EXPECT_EQ(added.error, not_a_list(dic("en-US")));
  Answer checked = answered_within_a_second("spell_check", {{"batch", {{{"id", "p"}, {"text", "Hello Zorblat"}}}}});
  ASSERT_TRUE(checked.ok) << checked.error;
  EXPECT_EQ(Json::parse(checked.value.dump())[0]["wrong"], Json::array({wrong(6, 7, "suggest")}));
}

TEST_F(Spelling, IgnoredWordsLastOnlyAsLongAsTheChecker) {
  Json batch = {{{"id", "p"}, {"text", "Zorblat"}}};
  EXPECT_TRUE(call("spell_ignore", {{"word", "Zorblat"}}).ok);
  EXPECT_EQ(call("spell_check", {{"batch", batch}}).value[0]["wrong"], OrderedJson::array());
  // Ignoring is the checker's; the dictionary still calls it unusual.
  EXPECT_EQ(call("spell_ordinary", {{"words", {"Zorblat"}}}).value, OrderedJson::array());
  EXPECT_FALSE(std::filesystem::exists(dic("en-US")));
  Harness next;  // the next run of the program
  next.ctx.folders.roaming = h.ctx.folders.roaming;
  EXPECT_EQ(next.call("spell_check", {{"batch", batch}}).value[0]["wrong"].size(), 1u);
}

TEST_F(Spelling, OrdinaryWordsAreAnsweredAsGivenLessTheUsersOwn) {
  write(dic("en-GB"), "\xFF\xFE" + std::string("H\0o\0u\0s\0e\0\r\0\n\0", 14));
  write(dic("fr-FR"), "\xEF\xBB\xBF# garden\n  Window  \n");
  Outcome out = call("spell_ordinary", {{"words", {"table", "table ", "   ", "house", "WINDOW", "garden", "Zorblat"}}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, OrderedJson({"table", "table ", "garden"}));

  // Another program's words count from the next call; a list taken away
  // takes its words with it.
  write(dic("de-DE"), "Table\n");
  EXPECT_EQ(call("spell_ordinary", {{"words", {"table", "garden"}}}).value, OrderedJson({"garden"}));
  std::filesystem::remove(dic("fr-FR"));
  EXPECT_EQ(call("spell_ordinary", {{"words", {"table", "window"}}}).value, OrderedJson({"window"}));
}

TEST_F(Spelling, DictionaryFilesReadAlikeInBothEncodings) {
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("# note\r\n caf")) utf16 += std::string{c, '\0'};
  utf16 += std::string("\xE9\0\r\0\n\0", 6) + "x";  // é, then an odd last byte
  std::string utf8 = "\xEF\xBB\xBF\xEF\xBB\xBF# note\r\n caf\xC3\xA9\r\n";
  EXPECT_EQ(spelling::dictionary_words(utf16), std::vector<std::string>{"caf\xC3\xA9"});
  EXPECT_EQ(spelling::dictionary_words(utf8), std::vector<std::string>{"caf\xC3\xA9"});
  EXPECT_EQ(spelling::dictionary_words("ok\n\xFF\n"), (std::vector<std::string>{"ok", "\xEF\xBF\xBD"}));
}

TEST_F(Spelling, LanguageComesFromTheLocale) {
  struct Case {
    std::optional<std::string> all, messages, lang;
    std::string tag;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "en-US"},
      {"C", "de_DE.UTF-8", std::nullopt, "en-US"},
      {"", "de_DE.UTF-8", "fr_FR", "de-DE"},
      {std::nullopt, std::nullopt, "en_GB.UTF-8@euro", "en-GB"},
      {"POSIX", std::nullopt, std::nullopt, "en-US"},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv e;
    e.set("LC_ALL", c.all);
    e.set("LC_MESSAGES", c.messages);
    e.set("LANG", c.lang);
    EXPECT_EQ(spelling::user_language(), c.tag);
  }
  env.set("LC_ALL", "en_GB.UTF-8");
  ASSERT_TRUE(call("spell_add", {{"word", "Frimble"}}).ok);
  EXPECT_TRUE(std::filesystem::exists(dic("en-GB")));
  // A language without a dictionary falls back to American English, and a
  // tag can never name a file outside the dictionary folders.
  // The language is the checker's, chosen when it is made: a later run.
  env.set("LC_ALL", "../../etc/passwd");
  Harness next;
  next.ctx.folders.roaming = h.ctx.folders.roaming;
  ASSERT_TRUE(next.call("spell_add", {{"word", "Frimble"}}).ok);
  EXPECT_TRUE(std::filesystem::exists(dic("en-US")));
}

TEST_F(Spelling, WithoutADictionaryOnlyAddingFails) {
  TempDir empty;
  env.set("DICPATH", empty.path().string());
  Outcome check = call("spell_check", {{"batch", {{{"id", "a"}, {"text", "Teh cat"}}}}});
  EXPECT_EQ(check.value.dump(), R"([{"id":"a","wrong":[]}])");
  EXPECT_EQ(call("spell_suggest", {{"word", "Helo"}}).value, OrderedJson::array());
  EXPECT_EQ(call("spell_ordinary", {{"words", {"table"}}}).value, OrderedJson::array());
  Outcome ignore = call("spell_ignore", {{"word", "Teh"}});
  EXPECT_TRUE(ignore.ok);
  EXPECT_EQ(ignore.value, nullptr);
  EXPECT_EQ(call("spell_add", {{"word", "Teh"}}).error, "No dictionary installed on this computer.");

  // A dictionary that appears later is found by the next command.
  env.set("DICPATH", empty.path().string() + ":/usr/share/hunspell");
  EXPECT_TRUE(call("spell_add", {{"word", "Teh"}}).ok);
}

TEST_F(Spelling, UsersWordsLiveInTheDesktopsSharedListAndTheOldOnesMoveThereOnce) {
  const std::string config = h.ctx.folders.roaming;
  EXPECT_EQ(dic("en-US"), config + "/enchant/en_US.dic");
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("Zorblat\r\nFrimble\r\n")) utf16 += std::string{c, '\0'};
  const std::string old = spelling::old_dictionary_path(config, "en-US");
  write(old, utf16);
  write(dic("en-US"), "Frimble\n");  // another program's word, already there
  Json batch = {{{"id", "p"}, {"text", "Zorblat Frimble quux"}}};
  EXPECT_EQ(call("spell_check", {{"batch", batch}}).value[0]["wrong"].size(), 1u);  // only quux
  EXPECT_EQ(testing::file_bytes(dic("en-US")), "Frimble\nZorblat\n");
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_EQ(testing::file_bytes(old + ".moved"), utf16);

  // Added words go to the shared list, in its own form.
  ASSERT_TRUE(call("spell_add", {{"word", "Caf\xC3\xA9"}}).ok);
  EXPECT_EQ(testing::file_bytes(dic("en-US")), "Frimble\nZorblat\nCaf\xC3\xA9\n");
  // A lower-case word stands for its capitalised forms, as the engine's own do.
  ASSERT_TRUE(call("spell_add", {{"word", "glimmerous"}}).ok);
  EXPECT_EQ(call("spell_check", {{"batch", {{{"id", "q"}, {"text", "Glimmerous, GLIMMEROUS"}}}}}).value[0]["wrong"],
            OrderedJson::array());
}

// An added word is known in the case forms the dictionary takes its own
// words in, in the run that added it and in the next.
TEST_F(Spelling, AddedWordsAreKnownInCapitalsAndCapitalised) {
  ASSERT_TRUE(call("spell_add", {{"word", "Kessick"}}).ok);
  ASSERT_TRUE(call("spell_add", {{"word", "McKay"}}).ok);
  ASSERT_TRUE(call("spell_add", {{"word", "glimmerous"}}).ok);
  const std::string text = "Kessick, KESSICK, kessick, kESSICK, McKay, MCKAY, Mckay, mckay, Glimmerous, GLIMMEROUS";
  const Json flagged =
      Json::array({wrong(18, 7, "suggest"), wrong(27, 7, "suggest"), wrong(50, 5, "suggest"), wrong(57, 5, "suggest")});
  Json batch = {{{"id", "p"}, {"text", text}}};
  EXPECT_EQ(Json::parse(call("spell_check", {{"batch", batch}}).value[0]["wrong"].dump()), flagged);
  Harness next;
  next.ctx.folders.roaming = h.ctx.folders.roaming;
  Outcome later;
  std::thread([&] { later = next.call("spell_check", {{"batch", batch}}); }).join();
  EXPECT_EQ(Json::parse(later.value[0]["wrong"].dump()), flagged);
}

// An add appends the word to the file in place, flushed, rather than
// writing the whole list again; a word another program wrote meanwhile is
// not added twice.
TEST_F(Spelling, AddingAppendsToTheListInPlace) {
  write(dic("en-US"), "Zorblat\n");
  ASSERT_TRUE(call("spell_add", {{"word", "Frimble"}}).ok);
  const auto inode = spelling::stamp_of(dic("en-US")).inode;
  ASSERT_TRUE(call("spell_add", {{"word", "Quibbet"}}).ok);
  EXPECT_EQ(spelling::stamp_of(dic("en-US")).inode, inode);
  std::ofstream(dic("en-US"), std::ios::binary | std::ios::app) << "Wuggle\n";
  ASSERT_TRUE(call("spell_add", {{"word", "Wuggle"}}).ok);
  ASSERT_TRUE(call("spell_add", {{"word", "Frimble"}}).ok);
  EXPECT_EQ(testing::file_bytes(dic("en-US")), "Zorblat\nFrimble\nQuibbet\nWuggle\n");
  EXPECT_EQ(spelling::stamp_of(dic("en-US")).inode, inode);
}

// A large dictionary is read off the main thread: a spelling command waiting
// for it leaves every other command answered at once, and itself answers
// with the dictionary's words known.
TEST_F(Spelling, ALargeDictionaryKeepsNoOtherCommandWaiting) {
  std::string words;
  for (int i = 0; words.size() < (14u << 20); ++i) words += "zq" + std::to_string(i) + "word\n";
  write(dic("en-US"), words + "Zorblat\n");
  std::mutex m;
  std::condition_variable cv;
  std::optional<Answer> spelt;
  {
    auto held = h.ctx.spelling.hold(h.ctx.folders.roaming);  // as if still reading
    ASSERT_NE(held.checker, nullptr);
    Call c;
    c.name = "spell_check";
    c.args = {{"batch", {{{"id", "p"}, {"text", "Zorblat zq7word quux"}}}}};
    c.window = "main";
    c.reply = Reply([&](Answer a) {
      std::lock_guard g(m);
      spelt = std::move(a);
      cv.notify_all();
    });
    ASSERT_TRUE(route(h.ctx, std::move(c)));
    Outcome about = h.call("about");
    EXPECT_TRUE(about.ok) << about.error;
    std::lock_guard g(m);
    EXPECT_FALSE(spelt.has_value());
  }
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return spelt.has_value(); });
  ASSERT_TRUE(spelt->ok) << spelt->error;
  EXPECT_EQ(Json::parse(spelt->value.dump())[0]["wrong"], Json::array({wrong(16, 4, "suggest")}));
}

}  // namespace
}  // namespace quirel
