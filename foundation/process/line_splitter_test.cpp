/*
 * Feeds chunks to a fresh LineSplitter and compares the lines gathered over all pushes, then what
 * finish returns. Where the chunks are cut must not change the lines, so some cases cut through a
 * line, a CRLF pair or a UTF-8 character.
 */
#include "foundation/process/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::process {
namespace {

struct SplitCase {
  // Used as the test's name, so it must be unique and hold only letters, digits and underscores.
  const char* title;
  std::vector<QByteArray> chunks;
  std::vector<QByteArray> lines;
  std::optional<QByteArray> rest;
};

class LineSplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitterTest, JoinsChunksIntoWholeLines) {
  const SplitCase& c = GetParam();
  LineSplitter splitter;
  std::vector<QByteArray> lines;
  for (const QByteArray& chunk : c.chunks) {
    for (const QByteArray& line : splitter.push(chunk)) {
      lines.push_back(line);
    }
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(splitter.finish(), c.rest);
  // The first call emptied the partial line, so a second has nothing to return.
  EXPECT_EQ(splitter.finish(), std::nullopt);
}

// In crlf_split_between_chunks the empty chunk keeps the "\r" of "b\r" pending, so "\nc" adds no
// empty line and "c" is left for finish.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitterTest,
    ::testing::Values(SplitCase{"whole_lines", {"one\ntwo\n"}, {"one", "two"}, std::nullopt},
                      SplitCase{"lines_split_across_chunks", {"on", "e\ntw", "o\n"}, {"one", "two"}, std::nullopt},
                      SplitCase{"partial_last_line_waits", {"done\npart", "ial"}, {"done"}, QByteArray("partial")},
                      SplitCase{"crlf_endings", {"a\r\nb\r\n"}, {"a", "b"}, std::nullopt},
                      SplitCase{"crlf_split_between_chunks", {"a\r", "\nb\r", "", "\nc"}, {"a", "b"}, QByteArray("c")},
                      SplitCase{"lone_carriage_return", {"a\rb\n"}, {"a", "b"}, std::nullopt},
                      SplitCase{"empty_lines_kept", {"\n\nx\n"}, {"", "", "x"}, std::nullopt},
                      SplitCase{
                          "multibyte_character_split", {"\xd0", "\x9f\xd1\x80\n"}, {"\xd0\x9f\xd1\x80"}, std::nullopt},
                      SplitCase{"nothing", {}, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace zelk::process
