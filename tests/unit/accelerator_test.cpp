/*
 * Checks parse_accelerator against fixed tables of inputs and expected results. keys builds the
 * expected Accelerator with its modifier flags in the order control, shift, alt, super. One test
 * covers modifier aliases, mixed case, whitespace around tokens and punctuation keys. Another puts
 * every main key name after "Ctrl+" and compares only the key. A third compares exact error texts
 * for empty tokens, misplaced modifiers and unknown keys.
 */
#include "shell/accelerator.hpp"

#include <gtest/gtest.h>

namespace zolt::shell {
namespace {

using platform::Accelerator;

Accelerator keys(std::string key, bool control = false, bool shift = false, bool alt = false, bool super = false) {
  // The parameter order differs from the field order, e.g. keys("KeyQ", false, false, true) sets
  // only alt.
  return Accelerator{.alt = alt, .control = control, .shift = shift, .super = super, .key = std::move(key)};
}

TEST(ParseAccelerator, ReadsModifiersAndOneMainKey) {
  // The long alias chain, with Shift repeated, is accepted and ends with all four flags set. Lone
  // digits map to Digit keys, and Num or Numpad prefixes map to Numpad keys.
  const std::pair<const char*, Accelerator> cases[] = {
      {"CmdOrCtrl+Shift+N", keys("KeyN", true, true)},
      {"ctrl + shift + k", keys("KeyK", true, true)},
      {"F9", keys("F9")},
      {"f24", keys("F24")},
      {"\u3000Alt\t+\u00a0q ", keys("KeyQ", false, false, true)},
      {"Option+Super+Cmd+Command+Control+CommandOrControl+CmdOrControl+CommandOrCtrl+Shift+Shift+Z",
       keys("KeyZ", true, true, true, true)},
      {"sHiFt+KeyA", keys("KeyA", false, true)},
      {"digit7", keys("Digit7")},
      {"Ctrl+0", keys("Digit0", true)},
      {"`", keys("Backquote")},
      {"Ctrl+\\", keys("Backslash", true)},
      {"[", keys("BracketLeft")},
      {"Ctrl+]", keys("BracketRight", true)},
      {",", keys("Comma")},
      {"=", keys("Equal")},
      {"Alt+-", keys("Minus", false, false, true)},
      {".", keys("Period")},
      {"'", keys("Quote")},
      {";", keys("Semicolon")},
      {"/", keys("Slash")},
      {"Up", keys("ArrowUp")},
      {"arrowleft", keys("ArrowLeft")},
      {"Esc", keys("Escape")},
      {"PauseBreak", keys("Pause")},
      {"Num5", keys("Numpad5")},
      {"NumPlus", keys("NumpadAdd")},
      {"NumpadPlus", keys("NumpadAdd")},
      {"numenter", keys("NumpadEnter")},
      {"VolumeUp", keys("AudioVolumeUp")},
      {"VolumeMute", keys("AudioVolumeMute")},
      {"MediaTrackPrev", keys("MediaTrackPrevious")},
      {"MediaPlayPause", keys("MediaPlayPause")},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_accelerator(text);
    // ASSERT stops before *parsed is read when parsing failed, and names the failing text.
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, expected) << text;
  }
}

TEST(ParseAccelerator, KnowsEveryMainKeyName) {
  // Upper-case spellings such as "KEYA" and "DIGIT7" check that key names match without regard to
  // case.
  std::vector<std::pair<std::string, std::string>> names;
  for (char c = 'A'; c <= 'Z'; ++c) {
    names.emplace_back(std::string(1, c), std::string("Key") + c);
    names.emplace_back(std::string("KEY") + c, std::string("Key") + c);
  }
  for (int d = 0; d <= 9; ++d) {
    names.emplace_back(std::to_string(d), "Digit" + std::to_string(d));
    names.emplace_back("DIGIT" + std::to_string(d), "Digit" + std::to_string(d));
    names.emplace_back("NUMPAD" + std::to_string(d), "Numpad" + std::to_string(d));
    names.emplace_back("NUM" + std::to_string(d), "Numpad" + std::to_string(d));
  }
  for (int f = 1; f <= 24; ++f) names.emplace_back("F" + std::to_string(f), "F" + std::to_string(f));
  const std::pair<const char*, const char*> rest[] = {
      {"BACKQUOTE", "Backquote"}, {"BACKSLASH", "Backslash"}, {"BRACKETLEFT", "BracketLeft"},
      {"BRACKETRIGHT", "BracketRight"}, {"COMMA", "Comma"}, {"EQUAL", "Equal"}, {"MINUS", "Minus"},
      {"PERIOD", "Period"}, {"QUOTE", "Quote"}, {"SEMICOLON", "Semicolon"}, {"SLASH", "Slash"},
      {"BACKSPACE", "Backspace"}, {"CAPSLOCK", "CapsLock"}, {"ENTER", "Enter"}, {"SPACE", "Space"},
      {"TAB", "Tab"}, {"DELETE", "Delete"}, {"END", "End"}, {"HOME", "Home"}, {"INSERT", "Insert"},
      {"PAGEDOWN", "PageDown"}, {"PAGEUP", "PageUp"}, {"ARROWDOWN", "ArrowDown"}, {"DOWN", "ArrowDown"},
      {"ARROWRIGHT", "ArrowRight"}, {"RIGHT", "ArrowRight"}, {"LEFT", "ArrowLeft"}, {"ARROWUP", "ArrowUp"},
      {"ESCAPE", "Escape"}, {"PRINTSCREEN", "PrintScreen"}, {"SCROLLLOCK", "ScrollLock"}, {"PAUSE", "Pause"},
      {"NUMLOCK", "NumLock"}, {"NUMPADADD", "NumpadAdd"}, {"NUMADD", "NumpadAdd"},
      {"NUMPADDECIMAL", "NumpadDecimal"}, {"NUMDECIMAL", "NumpadDecimal"}, {"NUMPADDIVIDE", "NumpadDivide"},
      {"NUMDIVIDE", "NumpadDivide"}, {"NUMPADEQUAL", "NumpadEqual"}, {"NUMEQUAL", "NumpadEqual"},
      {"NUMPADMULTIPLY", "NumpadMultiply"}, {"NUMMULTIPLY", "NumpadMultiply"},
      {"NUMPADSUBTRACT", "NumpadSubtract"}, {"NUMSUBTRACT", "NumpadSubtract"},
      {"AUDIOVOLUMEDOWN", "AudioVolumeDown"}, {"VOLUMEDOWN", "AudioVolumeDown"},
      {"AUDIOVOLUMEUP", "AudioVolumeUp"}, {"AUDIOVOLUMEMUTE", "AudioVolumeMute"}, {"MEDIAPLAY", "MediaPlay"},
      {"MEDIAPAUSE", "MediaPause"}, {"MEDIASTOP", "MediaStop"}, {"MEDIATRACKNEXT", "MediaTrackNext"},
      {"MEDIATRACKPREVIOUS", "MediaTrackPrevious"},
  };
  for (const auto& [name, key] : rest) names.emplace_back(name, key);
  for (const auto& [name, key] : names) {
    // Every name follows a modifier, so it must parse as the main key rather than as the whole
    // input.
    auto parsed = parse_accelerator("Ctrl+" + name);
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(parsed->key, key) << name;
  }
}

TEST(ParseAccelerator, RefusesWithTheParserTexts) {
  // Expected texts are built by helpers, so each case only supplies the input or the offending
  // token.
  auto format = [](const std::string& t) {
    return "Invalid hotkey format: \"" + t +
           "\", an hotkey should have the modifiers first and only one main key, for example: \"Shift + Alt + K\"";
  };
  auto unknown = [](const std::string& k) {
    return "Couldn't recognize \"" + k +
           "\" as a valid key for hotkey, if you feel like it should be, please report this to "
           "https://zoltmarigold.dev/issues";
  };
  // Empty-token errors quote the whole input, while unknown-key errors quote only the token. An
  // unknown key is reported before the one-main-key rule ("Ctrl+ Foo +A"). A lone token is taken
  // as the main key with its spaces kept (" F9", "Ctrl"), and "" counts as unknown rather than
  // empty. "Plus" is refused even though NumPlus works.
  const std::pair<std::string, std::string> cases[] = {
      {"Ctrl+", "Found empty token while parsing hotkey: Ctrl+"},
      {"+K", "Found empty token while parsing hotkey: +K"},
      {"Ctrl+ +K", "Found empty token while parsing hotkey: Ctrl+ +K"},
      {"K+", "Found empty token while parsing hotkey: K+"},
      {"+", "Found empty token while parsing hotkey: +"},
      {"K+Ctrl", format("K+Ctrl")},
      {"Ctrl+A+B", format("Ctrl+A+B")},
      {"Ctrl+A+", "Found empty token while parsing hotkey: Ctrl+A+"},
      {"Ctrl+Shift", format("Ctrl+Shift")},
      {"Ctrl+Foo", unknown("Foo")},
      {"Ctrl+ Foo +A", unknown("Foo")},
      {" F9", unknown(" F9")},
      {"F9 ", unknown("F9 ")},
      {"Ctrl", unknown("Ctrl")},
      {"", unknown("")},
      {"F25", unknown("F25")},
      {"Ctrl+Plus", unknown("Plus")},
      {"Ctrl+Meta+K", unknown("Meta")},
      {"Ctrl+\xC5\xBF", unknown("\xC5\xBF")},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse_accelerator(text);
    // ASSERT_FALSE ensures error() is only read from a failed result.
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), error) << text;
  }
}

}  // namespace
}  // namespace zolt::shell
