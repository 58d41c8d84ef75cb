/*
 * Turns an Accelerator into an X key code and modifier mask, grabs that combination passively on
 * the X root window, and reports its presses and releases to the handler. A GDK filter on the root
 * window sees the grabbed key events before GTK does, matches them against the single stored grab,
 * and swallows the ones it reports. At most one shortcut is grabbed at a time, and registering
 * another replaces it. The lock variants keep Caps Lock and Num Lock from changing what the
 * combination is.
 */
#include "platform/linux/x11_shortcut.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would shadow zolt::Status

#include <array>

namespace zolt::platform::gtk {

namespace {

// Pairs a canonical key name with the X keysym it is grabbed as, for the names that the arithmetic
// in keysym_of does not cover.
struct KeySym {
  std::string_view key;
  ::KeySym sym;
};

constexpr auto kKeySyms = std::to_array<KeySym>({
    {"Backquote", XK_grave}, {"Backslash", XK_backslash}, {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright}, {"Comma", XK_comma}, {"Equal", XK_equal}, {"Minus", XK_minus},
    {"Period", XK_period}, {"Quote", XK_apostrophe}, {"Semicolon", XK_semicolon}, {"Slash", XK_slash},
    {"Backspace", XK_BackSpace}, {"CapsLock", XK_Caps_Lock}, {"Enter", XK_Return}, {"Space", XK_space},
    {"Tab", XK_Tab}, {"Delete", XK_Delete}, {"End", XK_End}, {"Home", XK_Home}, {"Insert", XK_Insert},
    {"PageDown", XK_Page_Down}, {"PageUp", XK_Page_Up}, {"ArrowDown", XK_Down}, {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right}, {"ArrowUp", XK_Up}, {"Escape", XK_Escape}, {"PrintScreen", XK_Print},
    {"ScrollLock", XK_Scroll_Lock}, {"Pause", XK_Pause}, {"NumLock", XK_Num_Lock},
    {"NumpadAdd", XK_KP_Add}, {"NumpadDecimal", XK_KP_Decimal}, {"NumpadDivide", XK_KP_Divide},
    {"NumpadEnter", XK_KP_Enter}, {"NumpadEqual", XK_KP_Equal}, {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadSubtract", XK_KP_Subtract}, {"AudioVolumeDown", XF86XK_AudioLowerVolume},
    {"AudioVolumeUp", XF86XK_AudioRaiseVolume}, {"AudioVolumeMute", XF86XK_AudioMute},
    {"MediaPlay", XF86XK_AudioPlay}, {"MediaPause", XF86XK_AudioPause}, {"MediaPlayPause", XF86XK_AudioPlay},
    {"MediaStop", XF86XK_AudioStop}, {"MediaTrackNext", XF86XK_AudioNext}, {"MediaTrackPrevious", XF86XK_AudioPrev},
});

::KeySym keysym_of(std::string_view key) {
  // These rely on the keysyms of each run being consecutive. "KeyN" gives XK_a + ('N' - 'A') =
  // XK_a + 13, which is XK_n, and "Digit7" gives XK_0 + 7.
  if (key.size() == 4 && key.starts_with("Key")) return XK_a + (key[3] - 'A');
  if (key.size() == 6 && key.starts_with("Digit")) return XK_0 + (key[5] - '0');
  if (key.size() == 7 && key.starts_with("Numpad")) return XK_KP_0 + (key[6] - '0');
  // "F9" gives stoi("9") = 9, so XK_F1 + 8 = XK_F9. Any other name falls through to the linear
  // table search, where the first match wins.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') return XK_F1 + (std::stoi(std::string(key.substr(1))) - 1);
  for (const auto& entry : kKeySyms)
    if (entry.key == key) return entry.sym;
  // NoSymbol makes register_shortcut report that the key has no key code.
  return NoSymbol;
}

// Alt is taken as Mod1 and Super as Mod4.
unsigned modifier_mask(const Accelerator& a) {
  return (a.shift ? ShiftMask : 0u) | (a.control ? ControlMask : 0u) | (a.alt ? Mod1Mask : 0u) |
         (a.super ? Mod4Mask : 0u);
}

// Only these bits of an event's state are compared with the grab, so lock bits and pointer buttons
// in that state do not matter.
constexpr unsigned kModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// Caps Lock and Num Lock must not change what the combination is.
constexpr std::array<unsigned, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

class X11Shortcuts final : public ShortcutFacility {
 public:
  // With detectable auto-repeat, a held key repeats as presses with no releases between them, and
  // held_ in on_x_event collapses those into one Pressed.
  X11Shortcuts(App& app, ShortcutHandler handler, GdkDisplay* display)
      : app_(app),
        handler_(std::move(handler)),
        display_(display),
        xdisplay_(gdk_x11_display_get_xdisplay(display)),
        root_(gdk_get_default_root_window()) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(xdisplay_, True, &supported);
    // The grab is made on the root window, so its key events arrive there, where this filter sees
    // them.
    gdk_window_add_filter(root_, on_x_event, this);
  }

  ~X11Shortcuts() override {
    gdk_window_remove_filter(root_, on_x_event, this);
    // The filter is removed before the ungrab, so no event can reach the facility while it is
    // being torn down.
    if (grabbed_) ungrab(keycode_, mods_);
  }
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  Status register_shortcut(const Accelerator& shortcut) override {
    const ::KeySym sym = keysym_of(shortcut.key);
    const KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay_, sym);
    // A key code of 0 covers both an unknown key name and a keysym that the current keyboard map
    // lacks.
    if (keycode == 0) return fail("the key " + shortcut.key + " has no key code in the current keyboard map");
    const unsigned mods = modifier_mask(shortcut);
    // XGrabKey reports errors asynchronously. Popping the trap waits for the server and gives the
    // error code, for example when another client already holds the combination.
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned lock : kLockVariants)
      XGrabKey(xdisplay_, keycode, mods | lock, DefaultRootWindow(xdisplay_), False, GrabModeAsync, GrabModeAsync);
    if (const int code = gdk_x11_display_error_trap_pop(display_)) {
      // Releases whichever lock variants were grabbed, so a failed registration leaves no partial
      // grab behind.
      ungrab(keycode, mods);
      return fail(error_text(code));
    }
    // The previous grab is dropped only after the new one is in place, so a failed registration
    // leaves the old shortcut working.
    if (grabbed_) ungrab(keycode_, mods_);
    shortcut_ = shortcut;
    keycode_ = keycode;
    mods_ = mods;
    grabbed_ = true;
    return {};
  }

 private:
  // Errors are ignored here, including those for variants that were never grabbed.
  void ungrab(KeyCode keycode, unsigned mods) {
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned lock : kLockVariants) XUngrabKey(xdisplay_, keycode, mods | lock, DefaultRootWindow(xdisplay_));
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  std::string error_text(int code) const {
    // The buffer is zero-filled, so the text stays terminated even when XGetErrorText writes
    // nothing.
    std::array<char, 256> text{};
    XGetErrorText(xdisplay_, code, text.data(), static_cast<int>(text.size()));
    return text.data();
  }

  // Held keys repeat as presses only (detectable auto-repeat); the first press counts.
  static GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer self) {
    auto* facility = static_cast<X11Shortcuts*>(self);
    const auto* event = static_cast<XEvent*>(native);
    if (!facility->grabbed_ || (event->type != KeyPress && event->type != KeyRelease)) return GDK_FILTER_CONTINUE;
    if (event->xkey.keycode != facility->keycode_) return GDK_FILTER_CONTINUE;
    if (event->type == KeyPress) {
      // The modifiers must match exactly. A press with extra modifiers, or a repeat while the key
      // is already held, passes on to GDK.
      if ((event->xkey.state & kModifiers) != facility->mods_ || facility->held_) return GDK_FILTER_CONTINUE;
      facility->held_ = true;
      facility->handler_(facility->app_, facility->shortcut_, ShortcutState::Pressed);
    } else {
      // A release is matched on the key alone, so letting go of the modifiers first still ends the
      // press. A release with no reported press passes on to GDK.
      if (!facility->held_) return GDK_FILTER_CONTINUE;
      facility->held_ = false;
      facility->handler_(facility->app_, facility->shortcut_, ShortcutState::Released);
    }
    // Swallowing the event keeps GDK from also handling the grabbed key.
    return GDK_FILTER_REMOVE;
  }

  App& app_;
  ShortcutHandler handler_;
  GdkDisplay* display_;
  Display* xdisplay_;
  GdkWindow* root_;
  Accelerator shortcut_;
  KeyCode keycode_ = 0;
  unsigned mods_ = 0;
  // held_ is true between a reported Pressed and its Released.
  bool grabbed_ = false, held_ = false;
};

}  // namespace

Result<std::unique_ptr<ShortcutFacility>> create_x11_shortcuts(App& app, ShortcutHandler handler) {
  GdkDisplay* display = gdk_display_get_default();
  // A non-X11 display is refused here, because the grab is an Xlib passive key grab.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return fail("the display is not an X11 display");
  return std::make_unique<X11Shortcuts>(app, std::move(handler), display);
}

}  // namespace zolt::platform::gtk
