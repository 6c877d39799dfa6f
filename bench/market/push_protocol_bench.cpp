// Incoming push traffic through the protocol session without a socket: text messages of several
// publication lines, split, parsed, dispatched and turned into data objects for the page.
// Prints messages and publications per second and the bytes handled per second.
#include <chrono>
#include <cstdio>
#include <string>

#include "market/push_protocol.h"

using namespace quorvel;
using json = nlohmann::json;

namespace {

// Counts what the session hands on; keeps nothing.
class CountingOutput final : public PushOutput {
 public:
  bool write(const json&) override { return true; }
  PushEnd emit(const json& data) override {
    bytes += data.dump().size();
    ++emitted;
    return std::nullopt;
  }
  void log(std::string_view, const json&) override {}
  std::size_t emitted = 0;
  std::size_t bytes = 0;
};

// One text message of `lines` publications, each carrying `rows` odds rows.
std::string message(int lines, int rows, int& offset) {
  std::string text;
  for (int line = 0; line < lines; ++line) {
    json data = json::array();
    for (int row = 0; row < rows; ++row) {
      data.push_back({{"event_id", "e" + std::to_string(row)},
                      {"period", "FT"},
                      {"line", "-0.25"},
                      {"home", 0.95},
                      {"away", 0.93},
                      {"source", "crown"}});
    }
    const json push = {
        {"push", {{"channel", "source:crown"}, {"pub", {{"data", data}, {"offset", ++offset}}}}}};
    text += push.dump();
    text += '\n';
  }
  return text;
}

void run(const char* label, int lines, int rows, int messages) {
  DesiredChannels desired{{"source:crown", "g1"}};
  RecoveryPositions positions{{"source:crown", {{"epoch", "E"}, {"offset", 0}}}};
  CountingOutput out;
  const auto start = std::chrono::steady_clock::now();
  PushSession session(desired, positions, out, start, start);
  int offset = 0;
  const std::string text = message(lines, rows, offset);

  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < messages; ++i) {
    if (session.handle_text(text, started)) {
      std::printf("%s: the session ended\n", label);
      return;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%-34s %7d msgs  %9.0f msgs/s  %9.0f pubs/s  %7.1f MB/s in  %7.1f MB/s to page\n",
              label, messages, messages / seconds, out.emitted / seconds,
              static_cast<double>(text.size()) * messages / seconds / 1e6,
              static_cast<double>(out.bytes) / seconds / 1e6);
}

}  // namespace

int main() {
  run("1 publication of 1 row", 1, 1, 200000);
  run("1 publication of 100 rows", 1, 100, 5000);
  run("20 publications of 10 rows", 20, 10, 5000);
  run("1 publication of 10,000 rows (1 MB)", 1, 10000, 50);
  return 0;
}
