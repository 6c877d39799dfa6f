// The diagnostics log on disk: the line format, the size limit and rotation, per-process files,
// silent failures; and what of the page's diagnostics survives the filter.
#include "market/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "market/diagnostics_filter.h"
#include "support/child_process.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file as raw bytes, so comparisons are byte for byte; a missing file reads as an
// empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream truncates the file, writes the bytes and closes at the end of the
// statement, so the content is on disk before the next step.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Splits on line feeds and drops them; the final line feed does not add an empty element, so the
// count equals the number of rendered lines.
std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test gets a fresh temporary folder. `folder_` is not created up front, so tests that seed
// files create it themselves. `files_` holds the three file names for process id 4242.
class DiagnosticsLog : public ::testing::Test {
 protected:
  testing::TempDir temp_;
  fs::path folder_ = fs::path(temp_.path()) / "diagnostics";
  DiagnosticsFiles files_ = diagnostics_files(folder_, 4242);

  // The timestamp is fixed at 7 and the process id at 4242, so an appended line equals
  // `render_diagnostics_line(7, event, details)` byte for byte.
  void append(const json& details, std::string_view event = "e") {
    append_diagnostics_line(folder_, 4242, 7, event, details);
  }
  // Details whose line, as rendered, is exactly `bytes` long (line feed included).
  static json details_of_line_length(std::size_t bytes) {
    // `base` is the length of the line with an empty pad, and each 'x' adds exactly one byte. For
    // example, if `base` is 40, a 100-byte line gets 60 x's. `bytes` must be at least `base`.
    const std::size_t base = render_diagnostics_line(7, "e", {{"pad", ""}}).size();
    return {{"pad", std::string(bytes - base, 'x')}};
  }
};

// Keys are sorted by byte value at every level, so "Upper" comes before "alpha". The output has no
// spaces and ends in a line feed, and non-ASCII text stays raw UTF-8.
TEST_F(DiagnosticsLog, LineIsCompactJsonWithKeysInByteOrder) {
  const json details = {{"zeta", 1}, {"alpha", {{"y", 2.5}, {"b", "盘口"}}}, {"Upper", true}};
  EXPECT_EQ(
      render_diagnostics_line(1700000000123, "board_http", details),
      "{\"at_ms\":1700000000123,\"details\":{\"Upper\":true,\"alpha\":{\"b\":\"盘口\",\"y\":2.5},"
      "\"zeta\":1},\"event\":\"board_http\"}\n");
  // A byte sequence that is not UTF-8 is replaced instead of failing the line.
  EXPECT_EQ(render_diagnostics_line(0, "e", {{"t", "a\xff"}}),
            "{\"at_ms\":0,\"details\":{\"t\":\"a\xef\xbf\xbd\"},\"event\":\"e\"}\n");
}

TEST_F(DiagnosticsLog, AppendsUnderTheDataFolderNamedByProcessId) {
  AppHandle app;
  app.data_dir = fs::path(temp_.path()) / "nested" / "data";  // missing parents are created
  // The real clock is used, so the test brackets the append with `before` and `after` instead of
  // checking one exact value.
  const auto before = unix_ms_now();
  append_diagnostics(app, "worker_started", {{"context", "3"}});
  append_diagnostics(app, "worker_stopped", json::object());
  const auto after = unix_ms_now();

  // Lines go under `<data_dir>/diagnostics/market-<pid>.jsonl`, keyed by the real process id.
  const auto path =
      app.data_dir / "diagnostics" / ("market-" + std::to_string(::getpid()) + ".jsonl");
  const auto lines = lines_of(path);
  ASSERT_EQ(lines.size(), 2u);
  const json first = json::parse(lines[0]);
  EXPECT_GE(first.at("at_ms").get<std::uint64_t>(), before);
  EXPECT_LE(first.at("at_ms").get<std::uint64_t>(), after);
  EXPECT_EQ(first.at("details"), json({{"context", "3"}}));
  EXPECT_EQ(json::parse(lines[1]).at("event"), "worker_stopped");
  // The folder is created with owner-only read, write and execute, and no group or other bits.
  EXPECT_EQ(fs::status(app.data_dir / "diagnostics").permissions() & fs::perms::all,
            fs::perms::owner_all);
}

TEST_F(DiagnosticsLog, FillsTheFileToTheLimitThenRotates) {
  const json line = details_of_line_length(100);
  fs::create_directories(folder_);
  // Prefilling leaves exactly 100 bytes of room, so the 100-byte line lands exactly on the limit;
  // the limit is inclusive.
  write_file(files_.current, std::string(kDiagnosticsLimit - 100, 'a'));
  append(line);  // reaches the limit exactly: appended
  EXPECT_EQ(fs::file_size(files_.current), kDiagnosticsLimit);
  EXPECT_FALSE(fs::exists(files_.previous));

  // Here limit − 99 + 100 = limit + 1, so this append must rotate before writing.
  write_file(files_.current, std::string(kDiagnosticsLimit - 99, 'b'));
  append(line);  // one byte over: the files move first and the line starts a new file
  EXPECT_EQ(read_file(files_.current), render_diagnostics_line(7, "e", line));
  EXPECT_EQ(read_file(files_.previous), std::string(kDiagnosticsLimit - 99, 'b'));

  // Two more rotations: the oldest content falls off, three files at most.
  write_file(files_.current, std::string(kDiagnosticsLimit, 'c'));
  // Current ('c') becomes previous and the old previous ('b') becomes oldest.
  append(line);
  write_file(files_.current, std::string(kDiagnosticsLimit, 'd'));
  // This second rotation pushes 'c' to oldest and 'd' to previous, and the 'b' content is
  // discarded.
  append(line);
  EXPECT_EQ(read_file(files_.oldest), std::string(kDiagnosticsLimit, 'c'));
  EXPECT_EQ(read_file(files_.previous), std::string(kDiagnosticsLimit, 'd'));
  EXPECT_EQ(read_file(files_.current), render_diagnostics_line(7, "e", line));
  // Exactly three files exist: current, previous and oldest.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 3);
}

TEST_F(DiagnosticsLog, LineOverTheLimitIsDroppedWithoutCreatingAnything) {
  // A line longer than the limit could not fit even an empty file, so it is dropped before the
  // folder is made.
  append(details_of_line_length(kDiagnosticsLimit + 1));
  EXPECT_FALSE(fs::exists(folder_));
  // A line of exactly the limit fits an empty file.
  append(details_of_line_length(kDiagnosticsLimit));
  EXPECT_EQ(fs::file_size(files_.current), kDiagnosticsLimit);
}

TEST_F(DiagnosticsLog, FailedRotationDropsTheLineAndLeavesTheFilesAsTheyWere) {
  fs::create_directories(files_.oldest / "blocker");  // a folder with content cannot be unlinked
  write_file(files_.current, std::string(kDiagnosticsLimit, 'a'));
  write_file(files_.previous, "older\n");
  // Removing `oldest` fails, so the rotation stops before anything moves and this line is not
  // written.
  append({{"n", 1}});
  EXPECT_EQ(fs::file_size(files_.current), kDiagnosticsLimit);
  EXPECT_EQ(read_file(files_.previous), "older\n");

  // With the blocker gone, a retry runs the whole rotation: previous moves to oldest, and current
  // moves to previous.
  fs::remove_all(files_.oldest);  // the next line tries again from the start
  append({{"n", 2}});
  EXPECT_EQ(read_file(files_.oldest), "older\n");
  // The new current file holds only the second line, which parses as a single JSON document.
  EXPECT_EQ(json::parse(read_file(files_.current)).at("details"), json({{"n", 2}}));
}

TEST_F(DiagnosticsLog, UnwritablePlacesAreIgnored) {
  AppHandle app;  // no data folder
  // No exception may escape when the data folder is empty.
  append_diagnostics(app, "e", json::object());
  write_file(fs::path(temp_.path()) / "file", "x");
  app.data_dir = fs::path(temp_.path()) / "file";  // the folder cannot be made under a file
  append_diagnostics(app, "e", json::object());
  // The failed attempt must not overwrite or alter the file that sits where the folder would go.
  EXPECT_EQ(read_file(app.data_dir), "x");
}

TEST_F(DiagnosticsLog, ProcessesKeepSeparateFileSets) {
  const DiagnosticsFiles other = diagnostics_files(folder_, 17);
  // This append creates the folder, so the next call does nothing.
  append_diagnostics_line(folder_, 17, 1, "first", json::object());
  fs::create_directories(folder_);
  write_file(files_.current, std::string(kDiagnosticsLimit, 'a'));
  append({{"n", 1}});  // rotates this process's files only
  EXPECT_TRUE(fs::exists(files_.previous));
  EXPECT_EQ(lines_of(other.current).size(), 1u);
  EXPECT_FALSE(fs::exists(other.previous));
  // File names follow `market-<pid>.jsonl` for current and `market-<pid>.2.jsonl` for oldest, so
  // different process ids never share a set.
  EXPECT_EQ(other.current.filename(), "market-17.jsonl");
  EXPECT_EQ(files_.oldest.filename(), "market-4242.2.jsonl");
}

TEST_F(DiagnosticsLog, ConcurrentLinesNeverInterleave) {
  std::vector<std::thread> writers;
  // Six threads each write 200 lines, for 1200 lines in total. Each line is padded to about 300
  // bytes, so a partial write would corrupt a line.
  for (int w = 0; w < 6; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 200; ++i) append({{"pad", std::string(300, 'a' + w)}, {"i", i}});
    });
  }
  for (auto& writer : writers) writer.join();
  const auto lines = lines_of(files_.current);
  ASSERT_EQ(lines.size(), 1200u);
  // Each line must parse on its own, which shows no thread's bytes landed inside another's line.
  // Only the first 80 bytes are printed on failure.
  for (const auto& line : lines) EXPECT_TRUE(json::accept(line)) << line.substr(0, 80);
}

// --- The page's diagnostics ---

TEST(PageDiagnostics, FilterKeepsKnownKeysOfTheirKind) {
  struct Case {
    json value;
    bool kept;
  };
  // Numbers with a magnitude up to 9007199254740991 are kept, along with floats, zero and null.
  // One past that bound is dropped, whether integer or float. Strings, booleans, arrays and
  // objects are dropped under a number key.
  const Case numbers[] = {
      {9007199254740991, true},
      {-9007199254740991, true},
      {12.5, true},
      {nullptr, true},
      {0, true},
      {9007199254740992, false},
      {-9007199254740992, false},
      {9007199254740992.0, false},
      {"ok", false},
      {true, false},
      {json::array(), false},
      {json::object(), false},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.value.dump());
    // Only `request_ms` is checked; `result` rides along with the same value.
    const json kept = filter_diagnostic_details({{"request_ms", c.value}, {"result", c.value}});
    EXPECT_EQ(kept.contains("request_ms"), c.kept);
    if (c.kept) {
      EXPECT_EQ(kept.at("request_ms"), c.value);
    }
  }
  // A null is kept under `error_kind`, while `live_state` does not survive.
  EXPECT_EQ(filter_diagnostic_details({{"error_kind", nullptr}, {"live_state", "up"}}),
            json({{"error_kind", nullptr}}));
  // Only `full` and `changed` survive; the other entries are dropped.
  EXPECT_EQ(filter_diagnostic_details({{"full", true},
                                       {"changed", false},
                                       {"loaded", 1},
                                       {"liji_stale", nullptr},
                                       {"note", "x"}}),
            json({{"changed", false}, {"full", true}}));
}

TEST(PageDiagnostics, WrittenDetailsAreFilteredWithHistoryAndContext) {
  // Details are filtered, and `context` is set to the argument, so the page's "99" becomes "4".
  const auto written = page_diagnostic_details(
      "board_check",
      {{"tick_gap_ms", 512}, {"note", "x"}, {"loaded", 1}, {"full", true}, {"context", "99"}}, "4");
  ASSERT_TRUE(written.ok());
  // The dump shows sorted keys and no `note` or `loaded`.
  EXPECT_EQ(written.value().dump(), R"({"context":"4","full":true,"tick_gap_ms":512})");

  struct Case {
    json history;
    json expected;  // null: no "history" key
  };
  // The first twelve of twenty entries survive, each reduced to its known keys (`apply_ms`).
  json twenty = json::array();
  json first_twelve = json::array();
  for (int i = 0; i < 20; ++i) {
    twenty.push_back({{"apply_ms", i}, {"note", i}});
    if (i < 12) first_twelve.push_back({{"apply_ms", i}});
  }
  // In the third case, entries 1 to 11 are ten numbers and "x", and `apply_ms` 12 is the twelfth.
  // `apply_ms` 13 is the thirteenth, so it is never looked at. A non-array history removes the
  // key, and a nested `history` inside an entry is filtered away.
  const Case cases[] = {
      {twenty, first_twelve},
      {json::array({1, {{"apply_ms", 3}}}), json::array({{{"apply_ms", 3}}})},
      // Entries that are not objects count among the twelve looked at.
      {json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "x", {{"apply_ms", 12}}, {{"apply_ms", 13}}}),
       json::array({{{"apply_ms", 12}}})},
      {json::array(), json::array()},
      {"x", nullptr},
      {json::array({{{"history", json::array()}, {"full", false}}}),
       json::array({{{"full", false}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.history.dump());
    const auto result = page_diagnostic_details("clock_interrupted", {{"history", c.history}}, "4");
    ASSERT_TRUE(result.ok());
    if (c.expected.is_null()) {
      EXPECT_FALSE(result.value().contains("history"));
    } else {
      EXPECT_EQ(result.value().at("history"), c.expected);
    }
  }
}

// The page's own list of what it writes, which its tests hold against what it sends.
json page_diagnostic_list() {
  // The list is read from the source tree, so native code and the page are held to one file. A
  // missing or malformed file makes `json::parse` throw and fails the test.
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/web/src/feed/diagnosticKeys.json");
  return json::parse(in);
}

template <class List>
std::vector<std::string> sorted(const List& list) {
  // Copying into strings and sorting makes the comparisons below independent of order.
  std::vector<std::string> out(list.begin(), list.end());
  std::sort(out.begin(), out.end());
  return out;
}

// The page's whole vocabulary as the page lists it: every event it may write is accepted, every
// key is kept with its kind, and the native lists hold nothing more.
TEST(PageDiagnostics, EveryPageEventAndEveryKeptKey) {
  const json listed = page_diagnostic_list();
  const auto events = listed.at("events").get<std::vector<std::string>>();
  const auto numeric = listed.at("numberKeys").get<std::vector<std::string>>();
  const auto boolean = listed.at("booleanKeys").get<std::vector<std::string>>();
  // The counts pin the list's size, so growing the page's list needs a matching change here.
  ASSERT_EQ(events.size(), 11u);
  ASSERT_EQ(numeric.size() + boolean.size(), 41u);
  for (const auto& event : events) EXPECT_TRUE(is_page_diagnostic_event(event)) << event;

  // `unknown_ms` and `note` are extra keys that must not survive.
  json details = {{"unknown_ms", 1}, {"note", true}};
  json expected = json::object();
  // Every listed number key gets 7 and every boolean key gets `true`, so the filtered result must
  // equal `expected` exactly.
  for (const auto& key : numeric) details[key] = expected[key] = 7;
  for (const auto& key : boolean) details[key] = expected[key] = true;
  EXPECT_EQ(filter_diagnostic_details(details), expected);

  // Comparing sorted copies shows the native lists hold exactly the page's entries: nothing
  // missing and nothing extra.
  EXPECT_EQ(sorted(kPageDiagnosticEvents), sorted(events));
  EXPECT_EQ(sorted(kPageNumberKeys), sorted(numeric));
  EXPECT_EQ(sorted(kPageBooleanKeys), sorted(boolean));
}

TEST(PageDiagnostics, EventThenDetailsAreChecked) {
  struct Case {
    std::string event;
    json details;
    std::optional<errors::Row> error;
  };
  // Event names must match exactly, including case, and an empty name is refused; `board_http` is
  // not among the page's events. Details must be an object; an empty object is accepted. The last
  // case shows the event is checked first: a bad event with null details reports the event error.
  const Case cases[] = {
      {"board_display_unavailable", json::object(), std::nullopt},
      {"board_request_failed", json::object(), std::nullopt},
      {"Board_check", json::object(), errors::diagnostic_event_invalid},
      {"board_http", json::object(), errors::diagnostic_event_invalid},
      {"", json::object(), errors::diagnostic_event_invalid},
      {"board_check", nullptr, errors::diagnostic_details_invalid},
      {"board_check", json::array(), errors::diagnostic_details_invalid},
      {"board_check", "text", errors::diagnostic_details_invalid},
      {"unknown", nullptr, errors::diagnostic_event_invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event + " " + c.details.dump());
    const auto result = page_diagnostic_details(c.event, c.details, "1");
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error->make());
    } else {
      EXPECT_TRUE(result.ok());
    }
  }
}

}  // namespace
}  // namespace quorvel
