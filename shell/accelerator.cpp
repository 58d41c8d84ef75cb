/*
 * Turns texts such as "Shift + Alt + K" into a platform Accelerator: modifier flags plus one key
 * code name. parse_accelerator splits the text at '+' and trims Unicode white space from each
 * part. It tries each part as a modifier with add_modifier, and otherwise as the key with
 * parse_key, which looks it up in kKeyNames. Both helpers see upper_ascii output, so matching
 * ignores ASCII case. Failures come back as Result errors that carry a message for the user.
 */
#include "shell/accelerator.hpp"

#include "config/app_config.hpp"
#include "platform/utf8.hpp"

#include <array>

namespace zolt::shell {

namespace {

struct KeyName {
  // This must be upper case, because lookups compare it with upper_ascii output; a lower-case name
  // could never match.
  std::string_view name;  // upper case
  std::string_view key;
};

// Several names can map to one key. "DOWN" and "ARROWDOWN" both give "ArrowDown", and "NUM5" and
// "NUMPAD5" both give "Numpad5". The lookup is a linear scan that returns the first match.
constexpr auto kKeyNames = std::to_array<KeyName>({
    {"A", "KeyA"}, {"B", "KeyB"}, {"C", "KeyC"}, {"D", "KeyD"}, {"E", "KeyE"}, {"F", "KeyF"}, {"G", "KeyG"},
    {"H", "KeyH"}, {"I", "KeyI"}, {"J", "KeyJ"}, {"K", "KeyK"}, {"L", "KeyL"}, {"M", "KeyM"}, {"N", "KeyN"},
    {"O", "KeyO"}, {"P", "KeyP"}, {"Q", "KeyQ"}, {"R", "KeyR"}, {"S", "KeyS"}, {"T", "KeyT"}, {"U", "KeyU"},
    {"V", "KeyV"}, {"W", "KeyW"}, {"X", "KeyX"}, {"Y", "KeyY"}, {"Z", "KeyZ"},
    {"KEYA", "KeyA"}, {"KEYB", "KeyB"}, {"KEYC", "KeyC"}, {"KEYD", "KeyD"}, {"KEYE", "KeyE"},
    {"KEYF", "KeyF"}, {"KEYG", "KeyG"}, {"KEYH", "KeyH"}, {"KEYI", "KeyI"}, {"KEYJ", "KeyJ"},
    {"KEYK", "KeyK"}, {"KEYL", "KeyL"}, {"KEYM", "KeyM"}, {"KEYN", "KeyN"}, {"KEYO", "KeyO"},
    {"KEYP", "KeyP"}, {"KEYQ", "KeyQ"}, {"KEYR", "KeyR"}, {"KEYS", "KeyS"}, {"KEYT", "KeyT"},
    {"KEYU", "KeyU"}, {"KEYV", "KeyV"}, {"KEYW", "KeyW"}, {"KEYX", "KeyX"}, {"KEYY", "KeyY"},
    {"KEYZ", "KeyZ"},
    {"0", "Digit0"}, {"1", "Digit1"}, {"2", "Digit2"}, {"3", "Digit3"}, {"4", "Digit4"},
    {"5", "Digit5"}, {"6", "Digit6"}, {"7", "Digit7"}, {"8", "Digit8"}, {"9", "Digit9"},
    {"DIGIT0", "Digit0"}, {"DIGIT1", "Digit1"}, {"DIGIT2", "Digit2"}, {"DIGIT3", "Digit3"},
    {"DIGIT4", "Digit4"}, {"DIGIT5", "Digit5"}, {"DIGIT6", "Digit6"}, {"DIGIT7", "Digit7"},
    {"DIGIT8", "Digit8"}, {"DIGIT9", "Digit9"},
    {"F1", "F1"}, {"F2", "F2"}, {"F3", "F3"}, {"F4", "F4"}, {"F5", "F5"}, {"F6", "F6"}, {"F7", "F7"},
    {"F8", "F8"}, {"F9", "F9"}, {"F10", "F10"}, {"F11", "F11"}, {"F12", "F12"}, {"F13", "F13"},
    {"F14", "F14"}, {"F15", "F15"}, {"F16", "F16"}, {"F17", "F17"}, {"F18", "F18"}, {"F19", "F19"},
    {"F20", "F20"}, {"F21", "F21"}, {"F22", "F22"}, {"F23", "F23"}, {"F24", "F24"},
    {"BACKQUOTE", "Backquote"}, {"`", "Backquote"}, {"BACKSLASH", "Backslash"}, {"\\", "Backslash"},
    {"BRACKETLEFT", "BracketLeft"}, {"[", "BracketLeft"}, {"BRACKETRIGHT", "BracketRight"},
    {"]", "BracketRight"}, {"COMMA", "Comma"}, {",", "Comma"}, {"EQUAL", "Equal"}, {"=", "Equal"},
    {"MINUS", "Minus"}, {"-", "Minus"}, {"PERIOD", "Period"}, {".", "Period"}, {"QUOTE", "Quote"},
    {"'", "Quote"}, {"SEMICOLON", "Semicolon"}, {";", "Semicolon"}, {"SLASH", "Slash"}, {"/", "Slash"},
    {"BACKSPACE", "Backspace"}, {"CAPSLOCK", "CapsLock"}, {"ENTER", "Enter"}, {"SPACE", "Space"},
    {"TAB", "Tab"}, {"DELETE", "Delete"}, {"END", "End"}, {"HOME", "Home"}, {"INSERT", "Insert"},
    {"PAGEDOWN", "PageDown"}, {"PAGEUP", "PageUp"}, {"ARROWDOWN", "ArrowDown"}, {"DOWN", "ArrowDown"},
    {"ARROWLEFT", "ArrowLeft"}, {"LEFT", "ArrowLeft"}, {"ARROWRIGHT", "ArrowRight"},
    {"RIGHT", "ArrowRight"}, {"ARROWUP", "ArrowUp"}, {"UP", "ArrowUp"}, {"ESCAPE", "Escape"},
    {"ESC", "Escape"}, {"PRINTSCREEN", "PrintScreen"}, {"SCROLLLOCK", "ScrollLock"}, {"PAUSE", "Pause"},
    {"PAUSEBREAK", "Pause"},
    {"NUMLOCK", "NumLock"},
    {"NUMPAD0", "Numpad0"}, {"NUMPAD1", "Numpad1"}, {"NUMPAD2", "Numpad2"}, {"NUMPAD3", "Numpad3"},
    {"NUMPAD4", "Numpad4"}, {"NUMPAD5", "Numpad5"}, {"NUMPAD6", "Numpad6"}, {"NUMPAD7", "Numpad7"},
    {"NUMPAD8", "Numpad8"}, {"NUMPAD9", "Numpad9"},
    {"NUM0", "Numpad0"}, {"NUM1", "Numpad1"}, {"NUM2", "Numpad2"}, {"NUM3", "Numpad3"}, {"NUM4", "Numpad4"},
    {"NUM5", "Numpad5"}, {"NUM6", "Numpad6"}, {"NUM7", "Numpad7"}, {"NUM8", "Numpad8"}, {"NUM9", "Numpad9"},
    {"NUMPADADD", "NumpadAdd"}, {"NUMADD", "NumpadAdd"}, {"NUMPADPLUS", "NumpadAdd"},
    {"NUMPLUS", "NumpadAdd"}, {"NUMPADDECIMAL", "NumpadDecimal"}, {"NUMDECIMAL", "NumpadDecimal"},
    {"NUMPADDIVIDE", "NumpadDivide"}, {"NUMDIVIDE", "NumpadDivide"}, {"NUMPADENTER", "NumpadEnter"},
    {"NUMENTER", "NumpadEnter"}, {"NUMPADEQUAL", "NumpadEqual"}, {"NUMEQUAL", "NumpadEqual"},
    {"NUMPADMULTIPLY", "NumpadMultiply"}, {"NUMMULTIPLY", "NumpadMultiply"},
    {"NUMPADSUBTRACT", "NumpadSubtract"}, {"NUMSUBTRACT", "NumpadSubtract"},
    {"AUDIOVOLUMEDOWN", "AudioVolumeDown"}, {"VOLUMEDOWN", "AudioVolumeDown"},
    {"AUDIOVOLUMEUP", "AudioVolumeUp"}, {"VOLUMEUP", "AudioVolumeUp"},
    {"AUDIOVOLUMEMUTE", "AudioVolumeMute"}, {"VOLUMEMUTE", "AudioVolumeMute"},
    {"MEDIAPLAY", "MediaPlay"}, {"MEDIAPAUSE", "MediaPause"}, {"MEDIAPLAYPAUSE", "MediaPlayPause"},
    {"MEDIASTOP", "MediaStop"}, {"MEDIATRACKNEXT", "MediaTrackNext"},
    {"MEDIATRACKPREV", "MediaTrackPrevious"}, {"MEDIATRACKPREVIOUS", "MediaTrackPrevious"},
});

// Only a..z change. Every other byte, UTF-8 ones included, passes through unchanged and so matches
// no entry.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Adds the modifier the part names; false when it names none.
bool add_modifier(platform::Accelerator& accelerator, std::string_view upper) {
  if (upper == "ALT" || upper == "OPTION") {
    accelerator.alt = true;
  } else if (upper == "CTRL" || upper == "CONTROL" || upper == "CMDORCTRL" || upper == "CMDORCONTROL" ||
             upper == "COMMANDORCTRL" || upper == "COMMANDORCONTROL") {
    accelerator.control = true;
  } else if (upper == "SHIFT") {
    accelerator.shift = true;
  } else if (upper == "SUPER" || upper == "CMD" || upper == "COMMAND") {
    accelerator.super = true;
  } else {
    return false;
  }
  // A repeated modifier just sets the same flag again, so "Ctrl+Ctrl+K" parses.
  return true;
}

Result<std::string> parse_key(std::string_view part) {
  const std::string upper = upper_ascii(part);
  for (const auto& entry : kKeyNames)
    if (entry.name == upper) return std::string(entry.key);
  // The message quotes the part as it was written, not upper-cased.
  return fail("Couldn't recognize \"" + std::string(part) +
              "\" as a valid key for hotkey, if you feel like it should be, please report this to " +
              std::string(config::kIssueTracker));
}

}  // namespace

Result<platform::Accelerator> parse_accelerator(std::string_view text) {
  const auto parts = platform::split_at(text, '+');
  platform::Accelerator accelerator;
  // With no '+' at all, the whole text is the key and is looked up untrimmed. So a lone modifier
  // such as "Shift" fails here as an unknown key.
  if (parts.size() == 1) {
    auto key = parse_key(text);
    if (!key) return fail(key.error());
    accelerator.key = std::move(*key);
    return accelerator;
  }
  const std::string invalid_format = "Invalid hotkey format: \"" + std::string(text) +
                                     "\", an hotkey should have the modifiers first and only one main key, "
                                     "for example: \"Shift + Alt + K\"";
  // The key check comes first, which enforces the order. In "K+Shift", K sets the key and "Shift"
  // then fails with invalid_format; the second key of "A+B" fails the same way.
  for (const auto raw : parts) {
    const auto part = platform::trim_unicode_white_space(raw);
    // Catches texts such as "Shift+", "+K" and "Ctrl++K", whose split gives an empty or
    // all-white-space part.
    if (part.empty()) return fail("Found empty token while parsing hotkey: " + std::string(text));
    if (!accelerator.key.empty()) return fail(invalid_format);
    // Each part is tried as a modifier first, so a modifier name never reaches the key table.
    if (add_modifier(accelerator, upper_ascii(part))) continue;
    auto key = parse_key(part);
    if (!key) return fail(key.error());
    accelerator.key = std::move(*key);
  }
  // Modifiers alone, as in "Shift+Alt", leave no key, so the text is refused.
  if (accelerator.key.empty()) return fail(invalid_format);
  return accelerator;
}

}  // namespace zolt::shell
