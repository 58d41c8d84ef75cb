/*
 * Tests the tray. It covers build_tray_menu's rows for each summary and next-report text,
 * on_tray_menu's action for each item id, and create_tray's spec and failures. It also checks the
 * embedded tray and window icons against the committed PNG files. Row reduces a menu item to the
 * four fields compared, and menu_with appends the fixed tail that follows the head rows in every
 * menu. The last test checks that decode_png refuses empty, signature-only, truncated and altered
 * input.
 */
#include "config/app_config.hpp"
#include "config/tray_icon_png.hpp"
#include "config/window_icon_png.hpp"
#include "support/fake_app.hpp"
#include "platform/png.hpp"
#include "shell/tray.hpp"
#include "shell/tray_menu.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace zolt::shell {
namespace {

using testing::FakeApp;

// A value-compared copy of the item fields the tests check, so whole menus compare with one
// EXPECT_EQ.
struct Row {
  std::string id, label;
  bool enabled, separator;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const platform::Menu& menu) {
  std::vector<Row> out;
  for (const auto& item : menu) out.push_back({item.id, item.label, item.enabled, item.separator});
  return out;
}

std::vector<Row> menu_with(std::vector<Row> head) {
  // The tail is a separator, the four open, panel and send items, a second separator, then Quit.
  for (Row r : std::vector<Row>{{"", "", true, true},
                                {"open", "Open dashboard", true, false},
                                {"today", "Today report", true, false},
                                {"friends", "Friends", true, false},
                                {"send", "Send now", true, false},
                                {"", "", true, true},
                                {"quit", "Quit zolt", true, false}})
    head.push_back(r);
  return head;
}

TEST(BuildTrayMenu, RowsFollowTheSummaryAndNextReport) {
  struct Case {
    const char* name;
    std::optional<std::string> summary, next;
    std::vector<Row> head;
  };
  // The summary row is always present and disabled: it shows … when there is no summary yet and
  // the text untouched otherwise. The next row is trimmed of ASCII and Unicode whitespace at both
  // ends and left out when nothing remains.
  const Case cases[] = {
      {"start-up", std::nullopt, std::nullopt, {{"summary", "Today — …", false, false}}},
      {"empty summary keeps its space", "", std::nullopt, {{"summary", "Today — ", false, false}}},
      {"summary untrimmed", " 3 commits ", std::nullopt, {{"summary", "Today —  3 commits ", false, false}}},
      {"next trimmed, inner text kept", "x", "\n next  at 18:00 \t\u3000",
       {{"summary", "Today — x", false, false}, {"next", "next  at 18:00", false, false}}},
      {"blank next gives no row", "x", " \u00a0\n", {{"summary", "Today — x", false, false}}},
      {"empty next gives no row", "x", "", {{"summary", "Today — x", false, false}}},
      {"underscores as written", "a_b", "_n_", {{"summary", "Today — a_b", false, false}, {"next", "_n_", false, false}}},
  };
  for (const auto& c : cases) {
    FakeApp app;
    auto menu = build_tray_menu(app, c.summary, c.next);
    ASSERT_TRUE(menu) << c.name;
    EXPECT_EQ(rows(*menu), menu_with(c.head)) << c.name;
  }
}

TEST(BuildTrayMenu, FirstFailedItemIsTheResult) {
  // Each error text is tagged with the failing id, so every case shows that item's error is
  // returned unchanged.
  for (const char* id : {"summary", "next", "open", "quit"}) {
    FakeApp app;
    app.menu_item_error = std::string("no item ") + id;
    app.menu_item_error_id = id;
    auto menu = build_tray_menu(app, "s", "n");
    ASSERT_FALSE(menu) << id;
    EXPECT_EQ(menu.error(), std::string("no item ") + id);
  }
}

TEST(OnTrayMenu, EachItemDoesItsAction) {
  // Ids match exactly, so differently cased ids and the disabled summary row do nothing. send
  // shows the today panel before asking for delivery.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"open", {"window.show", "window.focus", "emit zolt:shown null"}},
      {"today", {"window.show", "window.focus", "emit zolt:shown null", "emit zolt:panel \"today\""}},
      {"friends", {"window.show", "window.focus", "emit zolt:shown null", "emit zolt:panel \"friends\""}},
      {"send",
       {"window.show", "window.focus", "emit zolt:shown null", "emit zolt:panel \"today\"", "emit zolt:send-now null"}},
      {"quit", {"exit 0"}},
      {"Quit", {}},
      {"OPEN", {}},
      {"summary", {}},
      {"", {}},
  };
  for (const auto& [id, expected] : cases) {
    FakeApp app;
    on_tray_menu(app, id);
    EXPECT_EQ(app.log(), expected) << id;
  }
}

TEST(OnTrayMenu, SendStillAsksForDeliveryWhenEmissionsFail) {
  FakeApp app;
  app.emit_error = "no pages";
  on_tray_menu(app, "send");
  // Failed emits are still logged, so the last line shows send-now was asked for even though
  // emitting fails.
  EXPECT_EQ(app.log().back(), "emit zolt:send-now null");
}

TEST(CreateTray, BuildsTheIconWithItsMenuTooltipAndHandler) {
  FakeApp app;
  ASSERT_TRUE(create_tray(app));
  const auto& spec = app.tray().spec;
  EXPECT_EQ(spec.id, "zolt-tray");
  EXPECT_EQ(spec.tooltip, "zoltmarigold");
  EXPECT_EQ(rows(spec.menu), menu_with({{"summary", "Today — …", false, false}}));
  const auto png = config::tray_icon_png();
  // The icon field is compared with the embedded PNG bytes themselves.
  EXPECT_EQ(spec.icon.rgba, std::vector<std::uint8_t>(png.begin(), png.end()));
  ASSERT_TRUE(spec.on_menu);
  spec.on_menu(app, "quit");
  EXPECT_EQ(app.log().back(), "exit 0");
}

TEST(CreateTray, EachFailureIsTheResult) {
  {
    FakeApp app;
    app.menu_item_error = "menu broke";
    app.menu_item_error_id = "send";
    EXPECT_EQ(create_tray(app).error(), "menu broke");
    // A menu or image failure happens before anything is logged.
    EXPECT_TRUE(app.log().empty());
  }
  {
    FakeApp app;
    app.image_error = "bad image";
    EXPECT_EQ(create_tray(app).error(), "bad image");
    EXPECT_TRUE(app.log().empty());
  }
  {
    FakeApp app;
    app.tray_error = "no tray";
    EXPECT_EQ(create_tray(app).error(), "no tray");
  }
}

TEST(TrayIcon, IsA32By32WhiteImageDrawnInAlpha) {
  const auto png = config::tray_icon_png();
  std::ifstream file(std::string(TESTS_DIR) + "/../config/tray_icon.png", std::ios::binary);
  const std::vector<std::uint8_t> committed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(committed, std::vector<std::uint8_t>(png.begin(), png.end()));

  auto image = platform::decode_png(png);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 32);
  EXPECT_EQ(image->height, 32);
  ASSERT_EQ(image->rgba.size(), 32u * 32u * 4u);
  std::size_t opaque = 0, clear = 0;
  for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
    // ANDing red, green and blue gives 0xFF only when all three are 0xFF, so every pixel is white
    // and the shape lives in alpha alone.
    EXPECT_EQ(image->rgba[i] & image->rgba[i + 1] & image->rgba[i + 2], 0xFF);
    opaque += image->rgba[i + 3] == 0xFF;
    clear += image->rgba[i + 3] == 0;
  }
  // Over 100 of the 1024 pixels must be fully opaque, and over 400 fully clear.
  EXPECT_GT(opaque, 100u);
  EXPECT_GT(clear, 400u);
  EXPECT_EQ(image->rgba[3], 0) << "corners are transparent";
}

std::vector<std::uint8_t> committed_file(const std::string& name) {
  std::ifstream file(std::string(TESTS_DIR) + "/../config/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(WindowIcon, IsThe256PixelProgramIconAsRawRgba) {
  const auto png = config::window_icon_png();
  EXPECT_EQ(committed_file("icons/128x128@2x.png"), std::vector<std::uint8_t>(png.begin(), png.end()));
  const platform::Image icon = config::window_icon();
  EXPECT_EQ(icon.width, 256);
  EXPECT_EQ(icon.height, 256);
  // 256 × 256 pixels × 4 bytes = 262144.
  ASSERT_EQ(icon.rgba.size(), 262144u);
  EXPECT_EQ(icon.rgba[3], 0) << "corners are transparent";
  // Row 128, column 128 starts at (128 × 256 + 128) × 4 = 131584, and its alpha is 3 bytes further
  // on.
  const std::size_t middle = (128 * 256 + 128) * 4;
  EXPECT_EQ(icon.rgba[middle + 3], 0xFF);
  for (const auto& [name, size] : {std::pair{"icons/32x32.png", 32}, std::pair{"icons/128x128.png", 128}}) {
    auto smaller = platform::decode_png(committed_file(name));
    ASSERT_TRUE(smaller) << name << ": " << smaller.error();
    EXPECT_EQ(std::pair(smaller->width, smaller->height), std::pair(size, size)) << name;
  }
}

TEST(DecodePng, RefusesBrokenInput) {
  const auto png = config::tray_icon_png();
  EXPECT_FALSE(platform::decode_png({}));
  // The first 8 bytes are only the PNG signature, with no chunks after it.
  EXPECT_FALSE(platform::decode_png(png.first(8)));
  std::vector<std::uint8_t> truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  EXPECT_FALSE(platform::decode_png(truncated));
  std::vector<std::uint8_t> corrupt(png.begin(), png.end());
  // Flipping every bit of byte 60 alters the file's contents, and the altered file must also be
  // refused.
  corrupt[60] ^= 0xFF;
  EXPECT_FALSE(platform::decode_png(corrupt));
}

}  // namespace
}  // namespace zolt::shell
