// Spelling for the page: which words of each paragraph are wrong, their
// respellings, adding a word to the user's dictionary, ignoring one for the
// run, and which words are ordinary dictionary words. All run on the task
// pool, holding the process's one checker in turn: making it reads the
// user's dictionary, which may be large, and the main thread never waits.
#include "base/text.h"
#include "commands/args.h"
#include "commands/router.h"
#include "spelling/checker.h"
#include "spelling/user_dictionary.h"

namespace quirel {

namespace {

// One paragraph of a batch. The id is not interpreted here, only handed back beside the findings
// so the page can match them up.
struct ToCheck {
  std::string id;
  std::string text;
};

// The batch is taken whole or refused whole: the first faulty item ends the reading with a refusal
// naming "batch". Keys other than id and text are ignored, and an empty array gives an empty
// batch.
Result<std::vector<ToCheck>> batch_arg(const Call& call) {
  QUIREL_ASSIGN(Json value, arg_value(call, "batch"));
  if (!value.is_array()) return args_error(call, "batch", wrong_type(value, "a sequence"));
  std::vector<ToCheck> batch;
  batch.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_object()) return args_error(call, "batch", wrong_type(item, "struct ToCheck"));
    ToCheck one;
    // Pairs each key with the member it fills. The id is read first, so an item with neither key
    // is refused for its missing id.
    for (auto [key, field] : {std::pair{"id", &one.id}, std::pair{"text", &one.text}}) {
      auto it = item.find(key);
      if (it == item.end()) return args_error(call, "batch", std::string("missing field `") + key + "`");
      auto text = text_of(*it);
      if (!text) return args_error(call, "batch", text.error().text());
      *field = std::move(*text);
    }
    batch.push_back(std::move(one));
  }
  return batch;
}

OrderedJson findings_json(const std::vector<spelling::Finding>& findings) {
  OrderedJson list = OrderedJson::array();
  for (const auto& f : findings) {
    OrderedJson o = OrderedJson::object();
    o["start"] = f.start;
    o["length"] = f.length;
    o["action"] = f.action;
    // Always empty here; respellings are asked for separately, word by word, through
    // spell_suggest.
    o["replacement"] = "";
    list.push_back(std::move(o));
  }
  return list;
}

// Answers one entry per item, in the order sent, even when there is no checker. The batch is read
// before the checker is held, so a malformed call never takes a turn at it.
void spell_check(Context& ctx, Call& call) {
  auto batch = batch_arg(call);
  if (!batch) return call.reply.fail(batch.error());
  auto held = ctx.spelling.hold(ctx.folders.roaming);
  spelling::Checker* checker = held.checker;
  OrderedJson answer = OrderedJson::array();
  for (const ToCheck& item : *batch) {
    OrderedJson one = OrderedJson::object();
    one["id"] = item.id;
    bool blank = trim_white_space(item.text).empty();
    // A blank text or a missing checker gives an empty list, not a failure. Trimming only decides
    // blankness: the checker gets the text as it was sent.
    one["wrong"] = checker && !blank ? findings_json(checker->check(item.text)) : OrderedJson::array();
    answer.push_back(std::move(one));
  }
  call.reply.ok(std::move(answer));
}

// Without a checker the answer is an empty list, the same as having nothing to suggest.
void spell_suggest(Context& ctx, Call& call) {
  auto word = arg_text(call, "word");
  if (!word) return call.reply.fail(word.error());
  auto held = ctx.spelling.hold(ctx.folders.roaming);
  call.reply.ok(held.checker ? OrderedJson(held.checker->suggest(*word)) : OrderedJson::array());
}

// A line break or NUL would put more than one line into the dictionary file.
bool single_word(std::string_view word) {
  // The length 3 is given because the set holds a NUL: built from the bare literal, the view would
  // stop there and a NUL in the word would pass.
  return !word.empty() && word.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

// Unlike the other spelling commands, this one fails when there is no checker, since there is no
// dictionary to put the word in. That is tested before the word itself, so it is the refusal given
// even for an empty word.
void spell_add(Context& ctx, Call& call) {
  auto word = arg_text(call, "word");
  if (!word) return call.reply.fail(word.error());
  auto held = ctx.spelling.hold(ctx.folders.roaming);
  spelling::Checker* checker = held.checker;
  if (!checker) return call.reply.fail(Error::message("No dictionary installed on this computer."));
  // Trimmed before the test, so spaces around a word do not count against it and are not stored.
  // The view points into *word, hence the copy made for add.
  std::string_view trimmed = trim_white_space(*word);
  if (!single_word(trimmed)) {
    return call.reply.fail(Error::message("Only a single word can be added to the dictionary."));
  }
  reply_unit(call.reply, checker->add(std::string(trimmed)));
}

// Succeeds without a checker too: with nothing marking words as wrong, there is nothing to ignore.
void spell_ignore(Context& ctx, Call& call) {
  auto word = arg_text(call, "word");
  if (!word) return call.reply.fail(word.error());
  auto held = ctx.spelling.hold(ctx.folders.roaming);
  if (held.checker) held.checker->ignore(*word);
  call.reply.ok(nullptr);
}

// Answers the subset of the words that are ordinary, in the order sent and with duplicates kept.
// Without a checker no word can be vouched for, so the list is empty.
void spell_ordinary(Context& ctx, Call& call) {
  auto words = arg_text_list(call, "words");
  if (!words) return call.reply.fail(words.error());
  OrderedJson answer = OrderedJson::array();
  auto held = ctx.spelling.hold(ctx.folders.roaming);
  spelling::Checker* checker = held.checker;
  if (!checker) return call.reply.ok(std::move(answer));
  for (const std::string& word : *words) {
    std::string_view trimmed = trim_white_space(word);
    // A word on a user's list is left out before the dictionary is asked, so it is not reported as
    // ordinary even if the dictionary has it too.
    if (trimmed.empty() || checker->in_any_users_list(trimmed)) continue;
    // The lookup uses the trimmed form but the answer carries the word as sent, so the page can
    // match it against its own list.
    if (checker->ordinary(trimmed)) answer.push_back(word);
  }
  call.reply.ok(std::move(answer));
}

// Runs::task starts each call on the pool by itself, outside the window's book queue, so these
// calls neither wait for book work nor keep the order they were sent in.
constexpr Command kTable[] = {
    {"spell_add", spell_add, Runs::task},         {"spell_check", spell_check, Runs::task},
    {"spell_ignore", spell_ignore, Runs::task},   {"spell_ordinary", spell_ordinary, Runs::task},
    {"spell_suggest", spell_suggest, Runs::task},
};

}  // namespace

const std::span<const Command> kSpellCommands = kTable;

}  // namespace quirel
