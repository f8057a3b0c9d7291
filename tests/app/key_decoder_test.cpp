/*
 * Checks that KeyDecoder turns raw terminal input bytes into KeyEvent values: UTF-8 characters,
 * control bytes, cursor and function key escape sequences, modified keys and Alt prefixes. Each
 * case builds a fresh decoder, feeds all its bytes and then flushes. Input cut off in the middle
 * of a sequence is tested separately, through pending() and through flush() on a held prefix.
 * Bytes that start nothing, or that break off a UTF-8 sequence, are expected to be dropped, while
 * an Esc left waiting becomes the Esc key.
 */
#include "app/terminal/key_decoder.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

using Keys = std::vector<KeyEvent>;

KeyEvent ch(char32_t c, uint8_t mods = 0) { return KeyEvent::character(c, mods); }
KeyEvent key(Key k, uint8_t mods = 0) { return KeyEvent::plain(k, mods); }
// Builds a function key event whose only non-zero fields are the kind and the number n, so fkey(5)
// compares equal to what the decoder yields for the F5 sequence.
KeyEvent fkey(uint8_t n) { return KeyEvent{Key::Function, 0, 0, n}; }

TEST(KeyDecoder, DecodesWholeInput) {
  struct Case {
    std::string_view bytes;
    Keys keys;
  } cases[] = {
      {"a", {ch(U'a')}},
      {"A", {ch(U'A')}},
      {"ä練", {ch(U'ä'), ch(U'練')}},
      {"\xF0\x9F\x98\x80", {ch(U'\U0001F600')}},
      {"\r", {key(Key::Enter)}},
      {"\n", {key(Key::Enter)}},
      {"\x7f", {key(Key::Backspace)}},
      {"\x08", {key(Key::Backspace)}},
      {"\t", {key(Key::Tab)}},
      {"\x03", {ch(U'c', kControl)}},
      {"\x01", {ch(U'a', kControl)}},
      {"\x1a", {ch(U'z', kControl)}},
      {"\x1b[A", {key(Key::Up)}},
      {"\x1b[B", {key(Key::Down)}},
      {"\x1b[C", {key(Key::Right)}},
      {"\x1b[D", {key(Key::Left)}},
      {"\x1bOA", {key(Key::Up)}},  // application cursor mode
      {"\x1bOD", {key(Key::Left)}},
      {"\x1b[1;5A", {key(Key::Up, kControl)}},
      {"\x1b[1;2B", {key(Key::Down, kShift)}},
      {"\x1b[H", {key(Key::Home)}},
      {"\x1b[F", {key(Key::End)}},
      {"\x1b[1~", {key(Key::Home)}},
      {"\x1b[2~", {key(Key::Insert)}},
      {"\x1b[3~", {key(Key::Delete)}},
      {"\x1b[4~", {key(Key::End)}},
      {"\x1b[5~", {key(Key::PageUp)}},
      {"\x1b[6~", {key(Key::PageDown)}},
      {"\x1b[Z", {key(Key::BackTab, kShift)}},
      {"\x1bOP", {fkey(1)}},
      {"\x1b[15~", {fkey(5)}},
      {"\x1b[24~", {fkey(12)}},
      // Keys with modifiers in the forms that tell Control+Shift+c from Control+c.
      {"\x1b[99;5u", {ch(U'c', kControl)}},
      {"\x1b[99;6u", {ch(U'c', kControl | kShift)}},
      {"\x1b[27;6;99~", {ch(U'c', kControl | kShift)}},
      {"\x1b[13u", {key(Key::Enter)}},
      {"\x1b[27u", {key(Key::Esc)}},
      {"\x1bx", {ch(U'x', kAlt)}},
      {"\x1b\x1b", {key(Key::Esc), key(Key::Esc)}},
      {"\x1b[200~", {key(Key::Unknown)}},
      {"\x1b[<0;3;4M", {key(Key::Unknown)}},  // a mouse report
      {"ab\x1b[Bc\r", {ch(U'a'), ch(U'b'), key(Key::Down), ch(U'c'), key(Key::Enter)}},
      {"\377a", {ch(U'a')}},  // a byte that starts nothing is dropped
      {"\303a", {ch(U'a')}},  // so is a broken sequence
  };
  // Flushing after the feed completes cases such as a lone Esc pair, so the expected list covers
  // everything the bytes yield. A new decoder for each case keeps held bytes from leaking from one
  // case into the next.
  for (const auto& c : cases) {
    KeyDecoder decoder;
    auto keys = decoder.feed(c.bytes);
    auto flushed = decoder.flush();
    keys.insert(keys.end(), flushed.begin(), flushed.end());
    EXPECT_EQ(keys, c.keys) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoder, NulIsControlSpace) {
  KeyDecoder decoder;
  // The explicit length is needed because a string_view built from the literal alone would stop at
  // the NUL and be empty.
  EXPECT_EQ(decoder.feed(std::string_view("\0", 1)), Keys{ch(U' ', kControl)});
}

TEST(KeyDecoder, HoldsBackCutSequencesUntilTheRestArrives) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.feed("a\x1b"), Keys{ch(U'a')});
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.feed("["), Keys{});
  EXPECT_EQ(decoder.feed("A"), Keys{key(Key::Up)});
  EXPECT_FALSE(decoder.pending());

  // A UTF-8 character split across feeds yields nothing until its last byte arrives: here two
  // bytes, then one, for a three-byte character.
  EXPECT_EQ(decoder.feed("\xC3"), Keys{});
  EXPECT_EQ(decoder.feed("\xA4"), Keys{ch(U'ä')});
  EXPECT_EQ(decoder.feed("\xE7\xB7"), Keys{});
  EXPECT_EQ(decoder.feed("\xB4"), Keys{ch(U'練')});
}

TEST(KeyDecoder, FlushTurnsALoneEscIntoTheEscKey) {
  struct Case {
    std::string_view held;
    Keys keys;
  } cases[] = {
      {"\x1b", {key(Key::Esc)}},
      {"\x1b[", {key(Key::Esc)}},  // the rest never came
      {"\x1b[1;", {key(Key::Esc)}},
      {"\x1bO", {key(Key::Esc)}},
      {"\xC3", {}},  // half a character is dropped
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(decoder.feed(c.held), Keys{});
    EXPECT_EQ(decoder.flush(), c.keys) << testing::PrintToString(std::string(c.held));
    // Flushing always empties the held bytes, whether it turned them into an Esc or dropped half a
    // character.
    EXPECT_FALSE(decoder.pending());
  }
}

}  // namespace
}  // namespace velk
