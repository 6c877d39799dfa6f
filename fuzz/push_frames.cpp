// Text messages from the push service, handed to one session in turn. The input is split at NUL
// bytes into messages; a corpus entry usually opens with a connect reply so that subscribe replies
// and pushes reach the established session. Writes, data objects and log lines are written out
// as the connection writes them.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "market/diagnostics.h"
#include "market/market_feed.h"
#include "market/push_protocol.h"

namespace {

using namespace quorvel;
using nlohmann::json;

class TextOutput final : public PushOutput {
 public:
  bool write(const json& command) override { return compact_json(command).has_value(); }
  PushEnd emit(const json& data) override {
    if (!market_feed_payload("1", "scope", ++sequence_, data))
      return end_with(push_end::emit_failed);
    return std::nullopt;
  }
  void log(std::string_view event, const json& details) override {
    render_diagnostics_line(0, event, details);
  }

 private:
  std::uint64_t sequence_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono_literals;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  DesiredChannels desired{{"leads:all", "1"}, {"source:crown", "2"}, {"board:7", ""}};
  RecoveryPositions positions{{"source:crown", json{{"epoch", "E"}, {"offset", 41}}}};
  TextOutput out;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  PushSession session(desired, positions, out, t0 - 40ms, t0);
  if (session.send_connect("tok")) return 0;

  auto now = t0;
  for (;;) {
    const auto cut = input.find('\0');
    if (session.handle_text(input.substr(0, cut), now)) return 0;
    if (session.established() && session.run_subscription_passes()) return 0;
    if (cut == std::string_view::npos) return 0;
    input.remove_prefix(cut + 1);
    now += 5ms;
    // The page changes its channels now and then, so stale subscriptions get dropped.
    if (desired.size() > 1) desired.erase(desired.begin());
  }
}
