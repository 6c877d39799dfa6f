/*
 * Checks how asset requests are answered from an in-memory asset pack and which URIs count as the
 * app's own origin. The fixture writes a pack of four files, one of them carrying an inline script
 * hash, and opens it as the store each test reads from. HTML answers carry a content security
 * policy, extended by a page's own hashes, while other types carry none. The origin tests cover
 * the app scheme and both page sources, including near-miss hosts, ports and schemes.
 */
#include "shell/asset_scheme.h"

#include <gtest/gtest.h>

#include "assets/asset_pack.h"
#include "config/app_config.h"

namespace quorvel::shell {
namespace {

// Builds an AssetFile from the bytes of the text, with the hashes that the file's inline scripts
// need in its policy.
AssetFile file(std::string key, std::string text, std::vector<std::string> hashes = {}) {
  return AssetFile{std::move(key), std::vector<std::uint8_t>(text.begin(), text.end()),
                   std::move(hashes)};
}

class AssetSchemeTest : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> pack = write_asset_pack(
      {file("/index.html", "<!doctype html><title>start</title>"),
       file("/inline.html", "<script>1</script>", {"'sha256-abc='"}),
       file("/assets/index.js", "export {}"), file("/brand/quorvel-mark.svg", "<svg/>")},
      1);
  // Dereferenced without a check: opening must succeed on the pack just written.
  AssetStore store = *AssetStore::open(pack);
};

TEST_F(AssetSchemeTest, HtmlCarriesThePolicyAndNothingElseDoes) {
  struct Case {
    std::string path;
    std::string type;
    std::string body;
    bool policy;
  };
  // "/" and any unknown path are answered with index.html and status 200, so routes the page
  // handles itself still load it.
  for (const auto& c : std::vector<Case>{
           {"/", "text/html", "<!doctype html><title>start</title>", true},
           {"/index.html", "text/html", "<!doctype html><title>start</title>", true},
           {"/no/such/page", "text/html", "<!doctype html><title>start</title>", true},
           {"/assets/index.js", "text/javascript", "export {}", false},
           {"/brand/quorvel-mark.svg", "image/svg+xml", "<svg/>", false},
       }) {
    SCOPED_TRACE(c.path);
    auto response = answer_asset_request(store, c.path);
    EXPECT_EQ(response.status, 200);
    // starts_with leaves room for parameters after the media type, such as a character set.
    EXPECT_TRUE(response.content_type.starts_with(c.type)) << response.content_type;
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.content_security_policy.has_value(), c.policy);
  }
  // index.html has no hashes, so its policy is the configured one unchanged.
  EXPECT_EQ(*answer_asset_request(store, "/").content_security_policy,
            config::content_security_policy);
}

TEST_F(AssetSchemeTest, APagesOwnInlineHashesJoinAScriptSource) {
  auto response = answer_asset_request(store, "/inline.html");
  // The file's hashes follow "; script-src 'self'" appended to the configured policy.
  EXPECT_EQ(*response.content_security_policy,
            std::string(config::content_security_policy) + "; script-src 'self' 'sha256-abc='");
}

TEST(AppOrigin, OnlyTheExactSchemeAndHostCount) {
  // Only the exact scheme and host match, followed by nothing, a path or a query; a longer host, a
  // port, another host or another scheme are refused.
  EXPECT_TRUE(is_app_uri("quorvel://localhost"));
  EXPECT_TRUE(is_app_uri("quorvel://localhost/index.html"));
  EXPECT_TRUE(is_app_uri("quorvel://localhost?x"));
  EXPECT_FALSE(is_app_uri("quorvel://localhost.evil/index.html"));
  EXPECT_FALSE(is_app_uri("quorvel://localhost:8080/index.html"));
  EXPECT_FALSE(is_app_uri("quorvel://other/index.html"));
  EXPECT_FALSE(is_app_uri("http://localhost/index.html"));
  EXPECT_FALSE(is_app_uri("about:blank"));
}

TEST(PageSource, EachBuildTrustsOnlyTheOriginItsPageComesFrom) {
  // The embedded page starts at the configured window URL on the app origin.
  EXPECT_EQ(embedded_page.start_uri,
            std::string(app_origin) + "/" + std::string(config::main_window.url));
  for (const auto& page : {embedded_page, dev_server_page})
    EXPECT_TRUE(is_on_origin(page.origin, page.start_uri)) << page.origin;
  // A port or host that merely begins with the origin's text, the other scheme, and the other
  // page's start URI are all refused.
  EXPECT_FALSE(is_on_origin(dev_server_page.origin, "http://127.0.0.1:51790/"));
  EXPECT_FALSE(is_on_origin(dev_server_page.origin, "http://127.0.0.1:5179.evil/"));
  EXPECT_FALSE(is_on_origin(dev_server_page.origin, "https://127.0.0.1:5179/"));
  EXPECT_FALSE(is_on_origin(dev_server_page.origin, embedded_page.start_uri));
  EXPECT_FALSE(is_on_origin(embedded_page.origin, dev_server_page.start_uri));
  // The patterns carry no port: the dev server's pattern is its bare host with a wildcard path.
  EXPECT_EQ(user_script_pattern(embedded_page.origin), "quorvel://localhost/*");
  EXPECT_EQ(user_script_pattern(dev_server_page.origin), "http://127.0.0.1/*");
}

}  // namespace
}  // namespace quorvel::shell
