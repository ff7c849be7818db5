/*
 * Feeds terminal byte strings to a key decoder and compares the ASCII and scan code pairs that
 * come out. The decoder keeps bytes between calls: an unfinished escape sequence stays pending
 * until later bytes complete it or Timeout turns it into plain keys. So the order of Feed, Pending
 * and Timeout matters on one decoder, and the tests check Pending around each step.
 */
#include <gtest/gtest.h>

#include "host/terminal/terminal_keys.h"

namespace {

using Keys = std::vector<std::pair<int, int>>;  // (ASCII, scan code)

// Returns only the strokes this one Feed call completes. The decoder comes by reference, so bytes
// it holds back carry over to the next call.
Keys Decode(host::TerminalKeyDecoder& decoder, std::string_view bytes) {
  std::vector<pc::KeyStroke> strokes;
  decoder.Feed(bytes, strokes);
  Keys keys;
  for (const auto& k : strokes) keys.emplace_back(k.ascii, k.scan);
  return keys;
}

TEST(TerminalKeys, SequencesBecomeThePcsKeys) {
  const struct {
    const char* name;
    std::string bytes;
    Keys keys;
  } cases[] = {
      {"letter", "a", {{'a', 0x1E}}},
      {"capital", "A", {{'A', 0x1E}}},
      {"digit and its shift", "1!", {{'1', 0x02}, {'!', 0x02}}},
      {"space", " ", {{' ', 0x39}}},
      {"punctuation", "/?`~\\", {{'/', 0x35}, {'?', 0x35}, {'`', 0x29}, {'~', 0x29}, {'\\', 0x2B}}},
      {"Enter", "\r", {{13, 0x1C}}},
      {"Backspace", "\x7f", {{8, 0x0E}}},
      {"Tab", "\t", {{9, 0x0F}}},
      {"Ctrl-C", "\x03", {{3, 0x2E}}},
      {"Up", "\x1b[A", {{0, 0x48}}},
      {"Down in application mode", "\x1bOB", {{0, 0x50}}},
      {"Right with Ctrl", "\x1b[1;5C", {{0, 0x4D}}},
      {"Left", "\x1b[D", {{0, 0x4B}}},
      {"Home and End", "\x1b[H\x1b[4~", {{0, 0x47}, {0, 0x4F}}},
      {"Insert, Delete", "\x1b[2~\x1b[3~", {{0, 0x52}, {0, 0x53}}},
      {"Page Up, Page Down", "\x1b[5~\x1b[6~", {{0, 0x49}, {0, 0x51}}},
      {"F1 as xterm sends it", "\x1bOP", {{0, 0x3B}}},
      {"F1 on the Linux console", "\x1b[[A", {{0, 0x3B}}},
      {"F5, F10", "\x1b[15~\x1b[21~", {{0, 0x3F}, {0, 0x44}}},
      {"F11, F12", "\x1b[23~\x1b[24~", {{0, 0x85}, {0, 0x86}}},
      {"Escape twice then Down", "\x1b\x1b[B", {{27, 0x01}, {0, 0x50}}},
      {"Alt-X", "\x1bx", {{0, 0x2D}}},
      {"Escape then a digit",
       "\x1b"
       "5",
       {{27, 0x01}, {'5', 0x06}}},
      {"a paste mark is no key", "\x1b[200~", {}},
      {"a letter beyond ASCII is no key", "\xc3\xa9q", {{'q', 0x10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each row, so bytes left over from one case cannot change the next.
    host::TerminalKeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes), c.keys);
    EXPECT_FALSE(decoder.Pending());
  }
}

TEST(TerminalKeys, ALoneEscapeIsAKeyOnceNoMoreBytesCome) {
  host::TerminalKeyDecoder decoder;
  // Escape also begins every arrow and function key sequence, so Feed alone cannot yet call it a
  // key.
  EXPECT_EQ(Decode(decoder, "\x1b"), Keys{});
  EXPECT_TRUE(decoder.Pending());
  std::vector<pc::KeyStroke> keys;
  decoder.Timeout(keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ascii, 27);
  EXPECT_EQ(keys[0].scan, 0x01);
  EXPECT_FALSE(decoder.Pending());
}

TEST(TerminalKeys, ASequenceSplitAcrossReadsIsOneKey) {
  host::TerminalKeyDecoder decoder;
  // The x comes out at once while the Escape and bracket are held. With 2 and then 4~ they make
  // the F12 sequence, 0x86.
  EXPECT_EQ(Decode(decoder, "x\x1b["), (Keys{{'x', 0x2D}}));
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(Decode(decoder, "2"), Keys{});
  EXPECT_EQ(Decode(decoder, "4~"), (Keys{{0, 0x86}}));
  EXPECT_FALSE(decoder.Pending());
}

TEST(TerminalKeys, AnUnfinishedSequenceAtATimeoutIsTheKeysTyped) {
  host::TerminalKeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\x1b["), Keys{});
  std::vector<pc::KeyStroke> keys;
  decoder.Timeout(keys);
  // The size must hold before the strokes are indexed, so this check ends the test on failure.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].ascii, 27);
  EXPECT_EQ(keys[1].ascii, '[');
  EXPECT_EQ(keys[1].scan, 0x1A);
}

}  // namespace
