/*
 * Tests the global shortcut. on_shortcut toggles the panel on a press and ignores releases.
 * register_tray_shortcut reads tray_shortcut from config.json in the data folder, adds the
 * shortcut facility, registers the key and stores the handler. A failure to parse, to add the
 * facility or to register costs exactly one stderr line.
 */
#include "shell/shortcut.hpp"
#include "support/fake_app.hpp"
#include "support/bridge_support.hpp"

#include <gtest/gtest.h>

namespace zolt::shell {
namespace {

using platform::ShortcutState;
using testing::FakeApp;

const platform::Accelerator kCtrlShiftN{.control = true, .shift = true, .key = "KeyN"};

TEST(OnShortcut, TogglesByVisibilityAndFocus) {
  struct Case {
    const char* name;
    bool visible, focused;
    std::optional<std::string> query_error;
    ShortcutState state;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> shown{"window.show", "window.focus", "emit zolt:shown null"};
  const std::vector<std::string> hidden{"window.hide", "emit zolt:hidden null"};
  // Only a window that is both visible and focused is hidden. Any other state, or a failed query,
  // shows the panel, and a release does nothing at all.
  const Case cases[] = {
      {"hidden", false, false, std::nullopt, ShortcutState::Pressed, shown},
      {"visible, not focused", true, false, std::nullopt, ShortcutState::Pressed, shown},
      {"visible and focused", true, true, std::nullopt, ShortcutState::Pressed, hidden},
      {"focused but not visible", false, true, std::nullopt, ShortcutState::Pressed, shown},
      {"query fails", true, true, "no window system", ShortcutState::Pressed, shown},
      {"release while focused", true, true, std::nullopt, ShortcutState::Released, {}},
      {"release while hidden", false, false, std::nullopt, ShortcutState::Released, {}},
  };
  for (const auto& c : cases) {
    FakeApp app;
    app.window().visible = c.visible;
    app.window().focused = c.focused;
    app.window().query_error = c.query_error;
    on_shortcut(app, kCtrlShiftN, c.state);
    EXPECT_EQ(app.log(), c.expected) << c.name;
  }
}

TEST(OnShortcut, NoWindowDoesNothing) {
  FakeApp app;
  app.has_window = false;
  on_shortcut(app, kCtrlShiftN, ShortcutState::Pressed);
  EXPECT_TRUE(app.log().empty());
}

class RegisterTrayShortcut : public ::testing::Test {
 protected:
  std::string run(FakeApp& app) {
    ::testing::internal::CaptureStderr();
    register_tray_shortcut(app);
    return ::testing::internal::GetCapturedStderr();
  }
  testing::TempDir dir_;
  // The fresh folder has no config.json, so the default shortcut applies unless a test writes one.
  testing::ScopedEnv data_{"ZOLT_DATA_DIR", dir_.path().string()};
};

TEST_F(RegisterTrayShortcut, DefaultIsControlShiftN) {
  FakeApp app;
  EXPECT_EQ(run(app), "");
  EXPECT_EQ(app.shortcuts().registered, kCtrlShiftN);
  EXPECT_EQ(app.log(), (std::vector<std::string>{"shortcut.add", "shortcut.register KeyN"}));
  ASSERT_TRUE(app.shortcuts().handler);
  // Calling the stored handler on the fake's hidden window shows the panel, ending with the shown
  // event.
  app.shortcuts().handler(app, kCtrlShiftN, ShortcutState::Pressed);
  EXPECT_EQ(app.log().back(), "emit zolt:shown null");
}

TEST_F(RegisterTrayShortcut, UnparsableTextCostsOneLineAndNoFacility) {
  dir_.write("config.json", R"({"tray_shortcut":" F9"})");
  FakeApp app;
  // A single leading space is enough to make the text unparsable.
  EXPECT_EQ(run(app),
            "zolt tray: cannot parse tray_shortcut \" F9\": Couldn't recognize \" F9\" as a valid key for hotkey, "
            "if you feel like it should be, please report this to https://zoltmarigold.dev/issues\n");
  // Parsing comes first, so unparsable text never reaches the facility and nothing is logged.
  EXPECT_TRUE(app.log().empty());
}

TEST_F(RegisterTrayShortcut, FacilityFailureCostsOneLine) {
  FakeApp app;
  app.shortcut_facility_error = "not an X11 display";
  EXPECT_EQ(run(app), "zolt tray: global shortcut plugin unavailable: not an X11 display\n");
  // The add is attempted and logged, but no registration follows when it fails.
  EXPECT_EQ(app.log(), std::vector<std::string>{"shortcut.add"});
}

TEST_F(RegisterTrayShortcut, RegistrationFailureCostsOneLineAndKeepsTheFacility) {
  dir_.write("config.json", R"({"tray_shortcut":"ctrl + shift + k"})");
  FakeApp app;
  app.shortcuts().register_error = "BadAccess (attempt to access private resource denied)";
  EXPECT_EQ(run(app),
            "zolt tray: could not register \"ctrl + shift + k\" (already taken?): BadAccess (attempt to access "
            "private resource denied)\n");
  EXPECT_TRUE(app.has_shortcuts);
  // Lower case and spaces around + are accepted, and k becomes KeyK. The facility stays in place
  // after registration fails.
  EXPECT_EQ(app.log(), (std::vector<std::string>{"shortcut.add", "shortcut.register KeyK"}));
}

}  // namespace
}  // namespace zolt::shell
