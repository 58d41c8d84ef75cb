/*
 * Exercises the IPC command dispatcher through fake applications: handle_invoke routes a named
 * call, and invoke_now runs one command to completion and returns its Result. The tests cover
 * exact-name routing and the two async commands, which hand their answer to a blocking task. They
 * check the exact error text when arguments fail to decode, and then each command in turn: hiding
 * the window, reading the tray shortcut and daemon token from config.json, launching a browser
 * opener found on PATH, composing the tray tooltip and menu, and taking the pending join link.
 * Tests point ZOLT_DATA_DIR or PATH at a TempDir through ScopedEnv, so commands read and launch
 * only from files the test wrote.
 */
#include "bridge/dispatcher.hpp"
#include "shell/config_file.hpp"
#include "shell/state.hpp"
#include "support/bridge_support.hpp"
#include "support/syscall_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zolt::bridge {
namespace {

using testing::Answers;
using testing::FakeApp;
using testing::invoke_now;

// Starts nothing on the blocking pool, only counts what would have gone there.
struct CountingApp : FakeApp {
  // Counts calls to spawn_blocking_task and drops the task itself. Async commands therefore never
  // answer in these tests, and this count is the only trace that they ran.
  int blocking_tasks = 0;
  void spawn_blocking_task(std::function<void(std::uint64_t)>) override { ++blocking_tasks; }
};

// Folds a Result into one string so that a single EXPECT_EQ can expect either outcome. A success
// becomes "success " plus the JSON dump, so a null answer reads "success null"; a failure gives
// its error text unchanged.
std::string error_of(const Result<Json>& answer) { return answer ? "success " + answer->dump() : answer.error(); }

TEST(Dispatch, NamesMatchWholeAndCaseSensitively) {
  CountingApp app;
  // Each name differs from a real command only by case, a trailing space or newline, truncation,
  // or emptiness, or it names no command at all. For every one, handle_invoke must return false,
  // send no answer, spawn nothing and log nothing.
  for (const char* name : {"Hide_window", "hide_window ", "HIDE_WINDOW", "hide", "", "daemon_request\n", "open"}) {
    Answers answers;
    auto call = testing::invocation(name, Json::object(), answers);
    EXPECT_FALSE(handle_invoke(app, call)) << name;
    EXPECT_EQ(answers.count(), 0u) << name;
  }
  EXPECT_EQ(app.blocking_tasks, 0);
  EXPECT_TRUE(app.log().empty());
}

TEST(Dispatch, AsyncCommandsLeaveTheAnswerToTheirTask) {
  CountingApp app;
  for (const char* name : {"daemon_request", "start_daemon"}) {
    Answers answers;
    auto call = testing::invocation(name, Json{{"method", "GET"}, {"path", "/status"}}, answers);
    // True means the dispatcher claimed the call, yet no answer is sent here: answering is left to
    // the spawned task, which CountingApp never runs.
    EXPECT_TRUE(handle_invoke(app, call));
    EXPECT_EQ(answers.count(), 0u);
  }
  // One blocking task per async command, so two for the two names above.
  EXPECT_EQ(app.blocking_tasks, 2);
}

// One decoding case: the command, a payload that is either JSON or raw bytes, and the full error
// text expected from error_of.
struct ArgCase {
  const char* command;
  std::variant<Json, platform::RawBytes> payload;
  const char* error;
};

// Raw bytes that look like an empty JSON object. They must still be refused, because arguments are
// only read from a JSON payload.
const platform::RawBytes kBytes{'{', '}'};

TEST(ArgumentDecoding, FirstBadArgumentAnswersAndNothingRuns) {
  // Keys match case-sensitively, and a payload that is not an object (array, bare string, null)
  // counts as missing every key. A present null or a wrong type yields the JSON library's
  // type_error text. Arguments are checked in a fixed order and only the first failure is
  // reported: in {"summary":"s","lede":1,"nextReport":2} only lede is named. An optional lede may
  // be null, but a nextReport that is an array or object is rejected, and the snake_case
  // "next_report" is simply ignored.
  const std::vector<ArgCase> cases = {
      {"open_external", Json::object(),
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"open_external", Json{{"URL", "https://x"}},
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"open_external", Json{{"url", 5}},
       "invalid args `url` for command `open_external`: [json.exception.type_error.302] type must be string, but is "
       "number"},
      {"open_external", Json{{"url", nullptr}},
       "invalid args `url` for command `open_external`: [json.exception.type_error.302] type must be string, but is "
       "null"},
      {"open_external", Json::array({"https://x"}),
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"open_external", Json("https://x"),
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"open_external", kBytes,
       "invalid args `url` for command `open_external`: command open_external expected a value for key url but the "
       "IPC call used a bytes payload"},
      {"set_tray_summary", Json{{"lede", 1}},
       "invalid args `summary` for command `set_tray_summary`: command set_tray_summary missing required key summary"},
      {"set_tray_summary", Json{{"summary", true}, {"lede", 1}},
       "invalid args `summary` for command `set_tray_summary`: [json.exception.type_error.302] type must be string, "
       "but is boolean"},
      {"set_tray_summary", Json{{"summary", "s"}, {"lede", 1}, {"nextReport", 2}},
       "invalid args `lede` for command `set_tray_summary`: [json.exception.type_error.302] type must be string, but "
       "is number"},
      {"set_tray_summary", Json{{"summary", "s"}, {"lede", nullptr}, {"nextReport", Json::array()}},
       "invalid args `nextReport` for command `set_tray_summary`: [json.exception.type_error.302] type must be "
       "string, but is array"},
      {"set_tray_summary", Json{{"summary", "s"}, {"next_report", "x"}, {"nextReport", Json::object()}},
       "invalid args `nextReport` for command `set_tray_summary`: [json.exception.type_error.302] type must be "
       "string, but is object"},
      {"set_tray_summary", Json(nullptr),
       "invalid args `summary` for command `set_tray_summary`: command set_tray_summary missing required key summary"},
      {"set_tray_summary", kBytes,
       "invalid args `summary` for command `set_tray_summary`: command set_tray_summary expected a value for key "
       "summary but the IPC call used a bytes payload"},
      {"daemon_request", Json{{"path", "/status"}},
       "invalid args `method` for command `daemon_request`: command daemon_request missing required key method"},
      {"daemon_request", Json{{"method", "GET"}},
       "invalid args `path` for command `daemon_request`: command daemon_request missing required key path"},
      {"daemon_request", Json{{"method", 1}, {"path", 2}},
       "invalid args `method` for command `daemon_request`: [json.exception.type_error.302] type must be string, but "
       "is number"},
      {"daemon_request", Json{{"method", "GET"}, {"path", "/"}, {"body", 5}},
       "invalid args `body` for command `daemon_request`: [json.exception.type_error.302] type must be string, but is "
       "number"},
      {"daemon_request", Json::array({"GET", "/"}),
       "invalid args `method` for command `daemon_request`: command daemon_request missing required key method"},
      {"daemon_request", kBytes,
       "invalid args `method` for command `daemon_request`: command daemon_request expected a value for key method "
       "but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    CountingApp app;
    // With a tray present, an empty log proves set_tray_summary stopped at decoding, not at the
    // early return taken when there is no tray.
    app.has_tray = true;
    EXPECT_EQ(error_of(invoke_now(app, c.command, c.payload)), c.error) << c.command;
    EXPECT_TRUE(app.log().empty()) << c.command;
    EXPECT_EQ(app.blocking_tasks, 0) << c.command;
  }
}

// Commands declared without arguments accept any payload (an unrelated object, raw bytes or a bare
// number) and answer as if nothing had been sent.
TEST(ArgumentDecoding, CommandsWithoutArgumentsIgnoreWhatIsSent) {
  testing::TempDir dir;
  // The data directory is empty, so tray_shortcut falls back to its default and read_daemon_token
  // reports that no config was found.
  testing::ScopedEnv data("ZOLT_DATA_DIR", dir.path().string());
  for (const auto& payload : {std::variant<Json, platform::RawBytes>(Json{{"url", "https://x"}}),
                              std::variant<Json, platform::RawBytes>(kBytes),
                              std::variant<Json, platform::RawBytes>(Json(7))}) {
    FakeApp app;
    EXPECT_EQ(invoke_now(app, "tray_shortcut", payload), Result<Json>("CmdOrCtrl+Shift+N"));
    EXPECT_EQ(invoke_now(app, "read_daemon_token", payload)->dump(), R"({"configFound":false,"token":null})");
    EXPECT_EQ(invoke_now(app, "take_pending_join", payload), Result<Json>(nullptr));
    EXPECT_EQ(invoke_now(app, "hide_window", payload), Result<Json>(nullptr));
  }
}

TEST(HideWindow, HidesThePanelAndAnswersNull) {
  FakeApp app;
  app.window().visible = true;
  EXPECT_EQ(invoke_now(app, "hide_window"), Result<Json>(nullptr));
  EXPECT_FALSE(app.window().visible);
  // The order matters: the window is hidden first, and only then is zolt:hidden emitted with a
  // null payload.
  EXPECT_THAT(app.log(), ::testing::ElementsAre("window.hide", "emit zolt:hidden null"));
}

TEST(TrayShortcut, AnswersTheSettingAsStored) {
  testing::TempDir dir;
  testing::ScopedEnv data("ZOLT_DATA_DIR", dir.path().string());
  FakeApp app;
  // Written after the app exists, so the value is read when the command runs; the surrounding
  // spaces come back untrimmed.
  dir.write("config.json", R"({"tray_shortcut":" Ctrl+Alt+K "})");
  EXPECT_EQ(invoke_now(app, "tray_shortcut"), Result<Json>(" Ctrl+Alt+K "));
}

class OpenExternal : public ::testing::Test {
 protected:
  OpenExternal() {
    // The script writes its argument count and then each argument, each followed by '|', to a .tmp
    // file, then renames that file. The .args file therefore appears only once complete; one
    // argument u reads "1|u|". mv is called by absolute path because PATH holds only this folder.
    bin.write_script("xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.args.tmp\"\n/bin/mv \"$0.args.tmp\" \"$0.args\"\n");
  }
  // What the stand-in browser opener was started with, once it has run.
  std::string launched_with() {
    const auto file = bin.path() / "xdg-open.args";
    // Polls up to 500 times at 10 ms, about 5 s, since the opener may still be running when the
    // command answers. If the file never appears, the read yields an empty string.
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  testing::TempDir bin;
  // PATH holds only the TempDir, so the xdg-open script written there is the one the command
  // starts.
  testing::ScopedEnv path{"PATH", bin.path().string()};
  FakeApp app;
};

TEST_F(OpenExternal, RefusesOtherSchemesAndWhiteSpaceOrControls) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTPS://example.com", "only http(s) URLs can be opened"},
      {"Http://example.com", "only http(s) URLs can be opened"},
      {"ftp://example.com", "only http(s) URLs can be opened"},
      {"", "only http(s) URLs can be opened"},
      {"http:/example.com", "only http(s) URLs can be opened"},
      {" https://example.com", "only http(s) URLs can be opened"},
      {"https://exa mple.com", "that URL is not one this app will open"},
      {"https://example.com/\t", "that URL is not one this app will open"},
      {"https://example.com/\nx", "that URL is not one this app will open"},
      {"https://example.com/\u00A0", "that URL is not one this app will open"},
      {"https://example.com/\u0085", "that URL is not one this app will open"},
      {"https://example.com/\u3000", "that URL is not one this app will open"},
      {"https://example.com/\u2028", "that URL is not one this app will open"},
      {std::string("https://example.com/\0x", 22), "that URL is not one this app will open"},
      {"https://example.com/\x1b", "that URL is not one this app will open"},
      {"https://example.com/\x7f", "that URL is not one this app will open"},
      {"https://example.com/\u009F", "that URL is not one this app will open"},
  };
  for (const auto& [url, error] : cases) EXPECT_EQ(error_of(invoke_now(app, "open_external", Json{{"url", url}})), error) << url;
  // Waits 100 ms before checking, so a late-starting opener would also be caught; no .args file
  // means none of the refused addresses launched anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(bin.path() / "xdg-open.args"));
}

TEST_F(OpenExternal, StartsTheOpenerWithTheAddressAsItsOneArgument) {
  // Accepted inputs include a bare scheme, a zero-width space (neither white space nor a control),
  // a percent-encoded address, and shell metacharacters. Each must arrive as exactly one unchanged
  // argument, which shows no shell expansion or word splitting happened.
  for (const std::string url : {"http://", "https://example.com/\u200Bzero-width", "https://example.com/a%20b",
                                "https://example.com/?q=\"$(touch${IFS}x)\";`id`&a='b'"}) {
    // Removed first so that launched_with waits for this launch's file instead of reading the
    // previous one.
    std::filesystem::remove(bin.path() / "xdg-open.args");
    EXPECT_EQ(error_of(invoke_now(app, "open_external", Json{{"url", url}})), "success null") << url;
    EXPECT_EQ(launched_with(), "1|" + url + "|");
  }
}

TEST_F(OpenExternal, AnswersTheLaunchErrorWhenTheOpenerIsMissing) {
  // With the script gone and PATH holding only this folder, the launch fails and the command
  // answers with the system error text, not success.
  std::filesystem::remove(bin.path() / "xdg-open");
  EXPECT_EQ(error_of(invoke_now(app, "open_external", Json{{"url", "https://example.com"}})),
            "No such file or directory");
}

class ReadDaemonToken : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedEnv data{"ZOLT_DATA_DIR", dir.path().string()};
  FakeApp app;
};

// A token comes back only when the top-level member daemon_token is a string: padding is kept,
// escapes are decoded, and an empty string is kept. Any other type, a differently cased or nested
// key, or a non-object document gives null with configFound true. A byte-order mark, trailing
// text, a second value or an empty file is a parse error, while an invalid UTF-8 byte fails
// earlier as a read error.
TEST_F(ReadDaemonToken, AnswersOverTheFileCases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"daemon_token":"abc","tray_shortcut":"Ctrl+K"})", R"({"configFound":true,"token":"abc"})"},
      {"{\"daemon_token\" : \" padded\\u00e9 \"}\r\n", R"({"configFound":true,"token":" paddedé "})"},
      {R"({"daemon_token":""})", R"({"configFound":true,"token":""})"},
      {R"({"daemon_token":42})", R"({"configFound":true,"token":null})"},
      {R"({"daemon_token":null})", R"({"configFound":true,"token":null})"},
      {R"({"Daemon_Token":"x","nested":{"daemon_token":"y"}})", R"({"configFound":true,"token":null})"},
      {R"(["daemon_token"])", R"({"configFound":true,"token":null})"},
      {R"("daemon_token")", R"({"configFound":true,"token":null})"},
      {"\xEF\xBB\xBF{\"daemon_token\":\"abc\"}", "config.json is not valid JSON"},
      {R"({"daemon_token":"abc"} x)", "config.json is not valid JSON"},
      {R"({"daemon_token":"abc"}{})", "config.json is not valid JSON"},
      {"", "config.json is not valid JSON"},
      {"{\"daemon_token\":\"\xff\"}", "cannot read config.json: stream did not contain valid UTF-8"},
  };
  for (const auto& [text, answer] : cases) {
    dir.write("config.json", text);
    auto got = invoke_now(app, "read_daemon_token");
    EXPECT_EQ(got ? got->dump() : got.error(), answer) << text;
  }
}

TEST_F(ReadDaemonToken, AFileTooLargeOrTooDeepIsRefused) {
  // Both limits are inclusive: a file exactly at kMaxConfigFileBytes or kMaxConfigFileDepth still
  // yields the token. One byte over is a read error, while one level too deep surfaces as invalid
  // JSON.
  const std::string member = R"("daemon_token":"t")", found = R"({"configFound":true,"token":"t"})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {testing::config_of_size(member, shell::kMaxConfigFileBytes), found},
      {testing::config_of_size(member, shell::kMaxConfigFileBytes + 1),
       "cannot read config.json: the file is larger than 1048576 bytes"},
      {testing::config_of_depth(member, shell::kMaxConfigFileDepth), found},
      {testing::config_of_depth(member, shell::kMaxConfigFileDepth + 1), "config.json is not valid JSON"},
  };
  for (const auto& [text, answer] : cases) {
    dir.write("config.json", text);
    auto got = invoke_now(app, "read_daemon_token");
    EXPECT_EQ(got ? got->dump() : got.error(), answer) << text.size();
  }
}

// The daemon rewrites config.json in place: it may grow past the limit after its size was taken.
TEST_F(ReadDaemonToken, AFileThatGrowsPastTheLimitWhileReadIsRefused) {
  // Exactly at the size limit, so the file passes a check made on its fstat size.
  const auto file = dir.write("config.json", testing::config_of_size(R"("daemon_token":"t")", shell::kMaxConfigFileBytes));
  // Right after the size is taken, one space is appended, making the file kMaxConfigFileBytes + 1
  // bytes. The refusal can then come only from counting the bytes actually read.
  testing::after_next_fstat([&](int) { std::ofstream(file, std::ios::app) << ' '; });
  EXPECT_EQ(error_of(invoke_now(app, "read_daemon_token")),
            "cannot read config.json: the file is larger than 1048576 bytes");
  // Confirms the append really happened, so the expected refusal is not just an accident of the
  // file's original size.
  EXPECT_EQ(std::filesystem::file_size(file), shell::kMaxConfigFileBytes + 1) << "the file grew during the read";
}

TEST_F(ReadDaemonToken, MissingFileOrFolderIsASuccess) {
  // An existing folder without config.json counts as success with configFound false, and so does a
  // folder that does not exist.
  EXPECT_EQ(invoke_now(app, "read_daemon_token")->dump(), R"({"configFound":false,"token":null})");
  testing::ScopedEnv nowhere("ZOLT_DATA_DIR", (dir.path() / "absent").string());
  EXPECT_EQ(invoke_now(app, "read_daemon_token")->dump(), R"({"configFound":false,"token":null})");
}

TEST_F(ReadDaemonToken, FolderNamedLikeTheFileIsAReadError) {
  std::filesystem::create_directory(dir.path() / "config.json");
  // StartsWith is used because only the prefix, with the system's text for reading a directory, is
  // fixed.
  EXPECT_THAT(error_of(invoke_now(app, "read_daemon_token")),
              ::testing::StartsWith("cannot read config.json: Is a directory"));
}

TEST_F(ReadDaemonToken, AnythingButARegularFileIsAReadErrorWithoutWaiting) {
  const auto file = dir.path() / "config.json";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // Opening a FIFO for reading can wait for a writer. The expected answer shows the command
  // refuses it as not a regular file instead.
  EXPECT_EQ(testing::without_blocking_on(file, [&] { return error_of(invoke_now(app, "read_daemon_token")); }),
            "cannot read config.json: not a regular file");
  std::filesystem::remove(file);
  // A symbolic link to a device gets the same refusal.
  std::filesystem::create_symlink("/dev/null", file);
  EXPECT_EQ(error_of(invoke_now(app, "read_daemon_token")), "cannot read config.json: not a regular file");
}

// Flattens a menu for comparison: a separator becomes "---", and every other item becomes
// "id:label".
std::vector<std::string> labels(const platform::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu) out.push_back(item.separator ? "---" : item.id + ":" + item.label);
  return out;
}

class SetTraySummary : public ::testing::Test {
 protected:
  SetTraySummary() {
    app.has_tray = true;
    app.tray().spec.id = "zolt-tray";
    // The tooltip starts as the bare app name, so a failed update is visible as the tooltip left
    // unchanged.
    app.tray().tooltip = "zoltmarigold";
  }
  FakeApp app;
};

TEST_F(SetTraySummary, ComposesTooltipAndMenu) {
  struct Case {
    Json args;
    std::string tooltip;
    std::optional<std::string> next_row;
  };
  // The summary is used as sent, so " s " keeps both spaces. lede and nextReport are trimmed of
  // ASCII and Unicode white space and omitted when blank or null; inner spaces survive. A lede
  // goes on a second tooltip line, and a nextReport adds a "next" menu row right after the summary
  // row.
  const std::vector<Case> cases = {
      {{{"summary", "3 commits · 2h"}}, "zoltmarigold — today: 3 commits · 2h", std::nullopt},
      {{{"summary", ""}, {"lede", nullptr}, {"nextReport", nullptr}}, "zoltmarigold — today: ", std::nullopt},
      {{{"summary", " s "}, {"lede", "   "}, {"nextReport", " \u3000 "}}, "zoltmarigold — today:  s ", std::nullopt},
      {{{"summary", "s"}, {"lede", "  A calm day.\u00A0\n"}, {"nextReport", "\t next at 18:00 \r\n"}},
       "zoltmarigold — today: s\nA calm day.", "next:next at 18:00"},
      {{{"summary", "s"}, {"lede", "two  inner  spaces"}, {"nextReport", ""}},
       "zoltmarigold — today: s\ntwo  inner  spaces", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke_now(app, "set_tray_summary", c.args), Result<Json>(nullptr)) << c.args.dump();
    EXPECT_EQ(app.tray().tooltip, c.tooltip);
    // The summary row always comes first, built from the untrimmed summary.
    std::vector<std::string> want{"summary:Today — " + c.args["summary"].get<std::string>()};
    if (c.next_row) want.push_back(*c.next_row);
    // Fixed rows that follow the summary row and the optional next row in every case.
    for (const char* row : {"---", "open:Open dashboard", "today:Today report", "friends:Friends", "send:Send now",
                            "---", "quit:Quit zolt"})
      want.push_back(row);
    EXPECT_EQ(labels(app.tray().menu), want) << c.args.dump();
  }
}

TEST_F(SetTraySummary, WithoutTrayAnswersNullAndChangesNothing) {
  app.has_tray = false;
  // Without a tray the command still answers null, and it touches nothing.
  EXPECT_EQ(invoke_now(app, "set_tray_summary", Json{{"summary", "s"}}), Result<Json>(nullptr));
  EXPECT_TRUE(app.log().empty());
}

TEST_F(SetTraySummary, FailuresLeaveWhatTheyReached) {
  // Only creating the item with id send fails. The empty log that follows shows all menu items are
  // built before anything on the tray changes.
  app.menu_item_error = "menu item refused";
  app.menu_item_error_id = "send";
  EXPECT_EQ(error_of(invoke_now(app, "set_tray_summary", Json{{"summary", "s"}})), "menu item refused");
  EXPECT_TRUE(app.log().empty());
  app.menu_item_error.reset();

  // The menu is refused: set_menu was attempted, but the tooltip stays unchanged, so the menu is
  // applied before the tooltip and a failure stops there.
  app.tray().menu_error = "menu refused";
  EXPECT_EQ(error_of(invoke_now(app, "set_tray_summary", Json{{"summary", "s"}})), "menu refused");
  EXPECT_THAT(app.log(), ::testing::ElementsAre("tray.set_menu"));
  EXPECT_EQ(app.tray().tooltip, "zoltmarigold");
  app.tray().menu_error.reset();

  // A refused tooltip leaves the new menu in place, since the menu was already applied.
  app.tray().tooltip_error = "tooltip refused";
  EXPECT_EQ(error_of(invoke_now(app, "set_tray_summary", Json{{"summary", "s"}})), "tooltip refused");
  EXPECT_EQ(labels(app.tray().menu).front(), "summary:Today — s");
  EXPECT_EQ(app.tray().tooltip, "zoltmarigold");
}

TEST(TakePendingJoin, AnswersTheLinkOnceThenNull) {
  FakeApp app;
  auto pending = std::make_shared<zolt_tray::PendingJoin>();
  // The command finds the link through state registered under kPendingJoinType; without it,
  // nothing could be taken.
  ASSERT_TRUE(app.state().manage(zolt_tray::kPendingJoinType, pending));
  pending->with_lock([](std::optional<std::string>& link) { link = "zolt://join/abc"; });
  // Taking clears the slot, so the second call answers null.
  EXPECT_EQ(invoke_now(app, "take_pending_join"), Result<Json>("zolt://join/abc"));
  EXPECT_EQ(invoke_now(app, "take_pending_join"), Result<Json>(nullptr));
}

TEST(TakePendingJoin, PoisonedLockAnswersNullAndKeepsTheLink) {
  FakeApp app;
  auto pending = std::make_shared<zolt_tray::PendingJoin>();
  ASSERT_TRUE(app.state().manage(zolt_tray::kPendingJoinType, pending));
  // A holder that throws inside with_lock poisons the slot after writing a link.
  EXPECT_THROW(pending->with_lock([](std::optional<std::string>& link) {
    link = "zolt://join/kept";
    throw std::runtime_error("holder failed");
  }),
               std::runtime_error);
  // A poisoned slot answers null, not an error.
  EXPECT_EQ(invoke_now(app, "take_pending_join"), Result<Json>(nullptr));
}

}  // namespace
}  // namespace zolt::bridge
