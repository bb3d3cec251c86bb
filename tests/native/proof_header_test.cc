/*
 * Checks how a reading copy's header is read from its database file. The file cases work in a
 * temporary folder, where write_copy or a plain stream makes the file, or none is made at all.
 * They then compare what proof::read returns: a header together with an open database, or an error
 * text. The last case drives parse_at_seq alone, with no file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "proof/copy_header.h"
#include "support/copy_file.h"
#include "support/harness.h"

namespace quirel {
namespace {

using testing::TempDir;
using testing::write_copy;

TEST(CopyHeader, ReadsEveryFieldOfACopy) {
  TempDir dir;
  std::string path = dir.file("Copy.proof");
  // at_seq goes in as the text "-5" and must come back as a number. The closing 2 is the number of
  // marks, which the header has to report.
  write_copy(path,
             {{"format", "quirel-proof"},
              {"schema_version", "3"},
              {"book_id", "b-1"},
              {"title", "Rain"},
              {"byline", "A. Writer"},
              {"draft", "Second"},
              {"reader", "Sam"},
              {"delivery", "d-1"},
              {"at_seq", "-5"},
              {"made", "2026-03-01T10:00:00+00:00"}},
             2);
  auto copy = proof::read(path);
  ASSERT_TRUE(copy) << copy.error().text();
  const auto& h = copy->header;
  EXPECT_EQ(h.book_id, "b-1");
  EXPECT_EQ(h.title, "Rain");
  EXPECT_EQ(h.byline, "A. Writer");
  EXPECT_EQ(h.draft, "Second");
  EXPECT_EQ(h.reader, "Sam");
  EXPECT_EQ(h.delivery, "d-1");
  EXPECT_EQ(h.made, "2026-03-01T10:00:00+00:00");
  EXPECT_EQ(h.at_seq, -5);
  EXPECT_EQ(h.marks, 2);
  EXPECT_TRUE(copy->db);
}

TEST(CopyHeader, AMissingRowOrTableReadsAsEmpty) {
  TempDir dir;
  std::string path = dir.file("bare.proof");
  // Only the format row is written, so the fields read below fall back to empty text or 0 instead
  // of failing the read.
  write_copy(path, {{"format", "quirel-proof"}}, 0, false);
  auto copy = proof::read(path);
  ASSERT_TRUE(copy) << copy.error().text();
  EXPECT_EQ(copy->header.book_id, "");
  EXPECT_EQ(copy->header.at_seq, 0);
  EXPECT_EQ(copy->header.marks, 0);
}

TEST(CopyHeader, RefusesWhatIsNoReadingCopy) {
  TempDir dir;
  std::string missing = dir.file("gone.proof");
  EXPECT_EQ(proof::read(missing).error().text(), missing + " not found.");
  // SQLite can create a missing file on opening, so this shows that a failed read leaves nothing
  // at the path.
  EXPECT_FALSE(std::filesystem::exists(missing));

  std::string book = dir.file("book.quirel");
  write_copy(book, {{"format", "quirel-book"}});
  EXPECT_EQ(proof::read(book).error().text(), "Not a reading copy \u2014 this file is a quirel-book.");

  std::string unnamed = dir.file("unnamed.proof");
  write_copy(unnamed, {{"title", "x"}});
  // Without a format row there is no kind to quote, so the general wording is used.
  EXPECT_EQ(proof::read(unnamed).error().text(), "Not a Quirel reading copy.");

  std::string text = dir.file("text.proof");
  std::ofstream(text) << "this is no database, only some words that fill the header page" << std::string(200, '.');
  EXPECT_EQ(proof::read(text).error().text(), "File is damaged or not a Quirel file. (file is not a database)");
}

TEST(CopyHeader, AtSeqIsASignedDecimalOrZero) {
  // The whole text must be a number. Both int64 limits are kept exactly, and one past the maximum
  // gives 0 rather than wrapping or stopping at the limit.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"-5", -5},
      {"+7", 7},
      {"42", 42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"7x", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {" 7", 0},
      {"+-7", 0},
  };
  for (auto [text, value] : cases) EXPECT_EQ(proof::parse_at_seq(text), value) << text;
}

}  // namespace
}  // namespace quirel
