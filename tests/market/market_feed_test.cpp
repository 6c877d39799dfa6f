// The acknowledgement ledger's limits and release rules, and the "market-feed" payload text.
#include <gtest/gtest.h>

#include "market/ack_ledger.h"
#include "market/market_feed.h"

namespace quorvel {
namespace {

// Each of the 255 one-byte reservations returns the next number, starting at 1, and the 256th
// still fits. The ledger then holds 256 entries, so even a zero-byte reservation is refused on
// count alone.
TEST(AckLedger, CountLimitIs256Entries) {
  AckLedger ledger;
  for (std::uint64_t i = 1; i <= 255; ++i) ASSERT_EQ(ledger.reserve(1), i);
  EXPECT_EQ(ledger.reserve(1), 256u);
  EXPECT_EQ(ledger.reserve(0), std::nullopt);
  EXPECT_EQ(ledger.last_issued(), 256u);  // a refusal changes nothing
  EXPECT_EQ(ledger.outstanding(), 256u);
}

// 4'194'300 + 5 = 4'194'305 is one byte past 4'194'304, so that reservation is refused. 4'194'300
// + 4 lands exactly on 4'194'304 and is accepted, which shows the byte limit is inclusive.
TEST(AckLedger, ByteLimitAllowsExactly4MiB) {
  AckLedger ledger;
  ASSERT_TRUE(ledger.reserve(4'194'300));
  EXPECT_EQ(ledger.reserve(5), std::nullopt);
  EXPECT_EQ(ledger.reserve(4), 2u);
  EXPECT_EQ(ledger.total_bytes(), 4'194'304u);
  EXPECT_EQ(ledger.reserve(1), std::nullopt);

  AckLedger empty;
  EXPECT_EQ(empty.reserve(4'194'305), std::nullopt);   // too big even alone
  EXPECT_EQ(empty.reserve(UINT64_MAX), std::nullopt);  // no overflow past the limit
  EXPECT_EQ(empty.reserve(1), 1u);                     // refusals used no number
}

// Ten entries of 100 bytes get numbers 1..10. Acknowledging 7 releases entries 1..7 in one call,
// which leaves 8..10, or 3 × 100 bytes.
TEST(AckLedger, AcknowledgeReleasesThePrefixAndIgnoresNumbersNotYetIssued) {
  AckLedger ledger;
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(ledger.reserve(100));
  ledger.acknowledge(7);
  EXPECT_EQ(ledger.outstanding(), 3u);
  EXPECT_EQ(ledger.total_bytes(), 300u);

  ledger.acknowledge(11);  // above the last issued: ignored whole
  EXPECT_EQ(ledger.outstanding(), 3u);
  ledger.acknowledge(0);
  ledger.acknowledge(5);  // already released
  EXPECT_EQ(ledger.outstanding(), 3u);
  EXPECT_EQ(ledger.total_bytes(), 300u);

  ledger.acknowledge(10);
  EXPECT_EQ(ledger.outstanding(), 0u);
  EXPECT_EQ(ledger.total_bytes(), 0u);
  EXPECT_EQ(ledger.reserve(1), 11u);  // numbers are never reused
}

// Numbers 1..44 are issued and released. The next 256 reservations fill the ledger with 45..300.
// issue_untracked still hands out 301 without adding an entry, and acknowledging 301 releases
// every entry up to it.
TEST(AckLedger, UntrackedNumberPassesAFullLedgerAndItsAckReleasesEverything) {
  AckLedger ledger;
  for (int i = 0; i < 44; ++i) ASSERT_TRUE(ledger.reserve(1));
  ledger.acknowledge(44);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(ledger.reserve(1));
  ASSERT_EQ(ledger.last_issued(), 300u);

  EXPECT_EQ(ledger.issue_untracked(), 301u);
  EXPECT_EQ(ledger.outstanding(), 256u);
  ledger.acknowledge(301);
  EXPECT_EQ(ledger.outstanding(), 0u);
  EXPECT_EQ(ledger.total_bytes(), 0u);
}

TEST(MarketFeed, PayloadKeepsTheEnvelopeOrderAndDataInByteOrder) {
  const nlohmann::json data = {
      {"type", "disconnected"}, {"reason", "界面处理积压，重新同步。"}, {"overloaded", true}};
  // The envelope keys come out in a fixed order: context, scopeId, sequence, data. The keys inside
  // data come out sorted by byte, the quote in the scope id is escaped, and the largest 64-bit
  // sequence is written in full.
  EXPECT_EQ(
      market_feed_payload("12", "http://127.0.0.1:47846|u\"1", 301, data),
      R"({"context":"12","scopeId":"http://127.0.0.1:47846|u\"1","sequence":301,)"
      R"("data":{"overloaded":true,"reason":"界面处理积压，重新同步。","type":"disconnected"}})");
  EXPECT_EQ(market_feed_payload("1", "s", 18446744073709551615u, {{"type", "connecting"}}),
            R"({"context":"1","scopeId":"s","sequence":18446744073709551615,)"
            R"("data":{"type":"connecting"}})");
}

TEST(MarketFeed, ChargedSizeIsTheCompactDataText) {
  // {"type":"connecting"} is 21 bytes: 2 braces, 6 for "type", 1 colon and 12 for "connecting".
  EXPECT_EQ(compact_json({{"type", "connecting"}})->size(), 21u);
  EXPECT_EQ(compact_json({{"b", {{"z", 1}, {"a", nullptr}}}, {"a", "é"}}),
            R"({"a":"é","b":{"a":null,"z":1}})");
  // A string holding invalid UTF-8 gives no text at all rather than a replaced character.
  EXPECT_EQ(compact_json({{"bad", "\xff"}}), std::nullopt);
}

// Keeps every emitted event name and payload in call order, so the test can count and inspect what
// was sent.
struct Recorder : EventEmitter {
  void emit(const std::string& event, std::string payload) override {
    events.emplace_back(event, std::move(payload));
  }
  std::vector<std::pair<std::string, std::string>> events;
};

TEST(MarketFeed, EmitSendsTheMarketFeedEventOrReportsFailure) {
  auto recorder = std::make_shared<Recorder>();
  AppHandle app;
  EXPECT_FALSE(emit_market_feed(app, "1", "s", 1, {{"type", "connecting"}}));  // no emitter
  app.events = recorder;
  EXPECT_TRUE(emit_market_feed(app, "1", "s", 1, {{"type", "connecting"}}));
  // A payload that cannot be written returns false before anything is emitted, so the recorder
  // still holds only the one earlier event.
  EXPECT_FALSE(emit_market_feed(app, "1", "s", 2, {{"type", "\xff"}}));
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].first, "market-feed");
}

}  // namespace
}  // namespace quorvel
