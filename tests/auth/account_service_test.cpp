// The seven account commands through the dispatcher, against the local service on
// 127.0.0.1:47846 (started here, once for the whole program) with the vault key in the test
// session's keyring. The control endpoint injects faults and shows the service's request log.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "auth/account_fixture.h"
#include "main/dispatcher.h"
#include "main/runtime.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Control requests go to a different port from the account service that the commands talk to.
// Every test resets the service through this port in SetUp, and it is also used to inject faults
// and to read the request log.
const std::string control_url = "http://127.0.0.1:47848/control";

// Runs devservice/start.sh --fixture in its own process group until the program ends.
class LocalService : public ::testing::Environment {
 public:
  // The service runs as a forked child that execs the start script. The parent blocks until a line
  // beginning with "devservice ready" arrives on the child's stdout. If the pipe reaches end of
  // file first, `ready` stays false and the assertion fails the whole environment.
  void SetUp() override {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    // This is the child branch. setpgid makes the child the leader of a new group, so TearDown's
    // kill(-pid_) also reaches whatever the script starts. If execl returns, the child exits with
    // 127.
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      // The script path is built from QUORVEL_SOURCE_DIR, so the program does not depend on its
      // working directory.
      const std::string script = std::string(QUORVEL_SOURCE_DIR) + "/devservice/start.sh";
      ::execl(script.c_str(), script.c_str(), "--fixture", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent closed its write end just above. That lets fgets see end of file once the service
    // side closes stdout, instead of waiting forever.
    FILE* lines = ::fdopen(out[0], "r");
    char line[4096];
    bool ready = false;
    while (!ready && std::fgets(line, sizeof line, lines)) {
      // rfind(prefix, 0) == 0 is a prefix test. A line longer than 4095 bytes is split across
      // reads and only its first piece is tested.
      ready = std::string(line).rfind("devservice ready", 0) == 0;
    }
    ASSERT_TRUE(ready) << "the local service did not start";
    // Keep draining its output so that it never blocks on a full pipe.
    std::thread([lines] {
      // The detached thread owns `lines` from here on and closes it at end of file. SetUp
      // therefore returns while the output keeps draining.
      char rest[4096];
      while (std::fgets(rest, sizeof rest, lines)) {
      }
      std::fclose(lines);
    }).detach();
  }
  // The negative pid signals the whole process group. waitpid reaps only the direct child. If fork
  // failed, pid_ is still -1 and nothing is signalled.
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  // Holds -1 until fork succeeds.
  pid_t pid_ = -1;
};

// One request to the service's control endpoint; answers the reply body as JSON.
json control(const std::string& method, const std::string& path, const json& body = nullptr) {
  // Each call uses its own curl handle and header list, and both are freed before returning. A
  // failed transfer is only a non-fatal expectation.
  CURL* curl = curl_easy_init();
  std::string reply;
  const std::string url = control_url + path;
  // A null body leaves `text` empty, so no POSTFIELDS are set and the custom method is sent
  // without a body.
  const std::string text = body.is_null() ? "" : body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // "*" disables any proxy from the environment, so loopback requests go straight to the service.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!text.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
  // The unary + turns the capture-less lambda into the plain function pointer curl needs. It
  // returns the full byte count, because a shorter count would make curl abort the transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  const CURLcode done = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  EXPECT_EQ(done, CURLE_OK) << method << " " << path;
  // With exceptions disabled, an empty or malformed reply parses to a discarded value instead of
  // throwing.
  return json::parse(reply, nullptr, false);
}

// The paths of the account requests the service received since the log was cleared.
std::vector<std::string> account_paths() {
  std::vector<std::string> paths;
  // Each log entry becomes "path status", for example "/v1/auth/login 200", in the order the log
  // lists them.
  for (const auto& entry : control("GET", "/log?kind=http")) {
    paths.push_back(entry["path"].get<std::string>() + " " +
                    std::to_string(entry["status"].get<int>()));
  }
  return paths;
}

// The process id in the keyring item name keeps concurrently running test programs from sharing
// one vault key.
const std::string storage_key_name = "quorvel-e2e-" + std::to_string(::getpid());

// Members are initialised in declaration order. `temp` must come before `app`, which uses its
// path, and `runtime` before `dispatcher`, which keeps a pointer to it.
class AccountEndToEnd : public ::testing::Test {
 protected:
  testing::TempDir temp;
  std::shared_ptr<AppHandle> app = std::make_shared<AppHandle>(
      testing::test_app(temp.path() / "com.quorvel.hedge.preview",
                        std::make_shared<SecretKeyStore>(storage_key_name)));
  Runtime runtime{2, 4};
  Dispatcher dispatcher{CommandEnv{app, AuthState{}, MarketState{}, &runtime},
                        default_command_handlers()};

  // Runs before every test, so no injected fault or log entry carries over from an earlier test.
  void SetUp() override { control("POST", "/reset"); }

  // A new process: an empty account state beside the same files.
  void restart() { dispatcher.env.auth = AuthState{}; }

  // Calls a command through the dispatcher; answers "ok <json>" or "error <json>".
  std::string call(const std::string& name, json args = json::object()) {
    // The promise carries the reply from the dispatcher's callback, wherever that callback runs.
    // get() blocks the test until it arrives. command_dispatch must also report that it accepted
    // the command.
    std::promise<CommandReply> answered;
    EXPECT_TRUE(command_dispatch(dispatcher, name, std::move(args), [&](CommandReply reply) {
      answered.set_value(std::move(reply));
    }));
    auto reply = answered.get_future().get();
    // Putting the outcome word and the JSON into one string lets each test check both with a
    // single equality.
    return (reply.ok ? "ok " : "error ") + reply.json_text;
  }
  std::string login(const std::string& username, const std::string& password, bool remember) {
    return call("auth_login",
                {{"username", username}, {"password", password}, {"remember", remember}});
  }
};

const std::string demo_view =
    R"(ok {"user":{"id":"42","username":"demo","permissions":["market:read"],)"
    R"("sources":["crown","ps3838","saba","liji"]},"scopeId":"http://127.0.0.1:47846|42",)"
    R"("environment":"已授权行情服务","recorded":false})";

// With nothing stored, restore and saved_login both answer null. Signing in with remember=true
// makes the credentials readable through auth_saved_login.
TEST_F(AccountEndToEnd, SignInRememberedRestoreAndForget) {
  EXPECT_EQ(call("auth_restore"), "ok null");
  EXPECT_EQ(call("auth_saved_login"), "ok null");
  EXPECT_EQ(login("demo", "quorvel-demo", true), demo_view);
  EXPECT_EQ(call("auth_validate"), demo_view);
  EXPECT_EQ(call("auth_protected_check"), R"(ok "账号 demo 的行情权限有效。")");
  EXPECT_EQ(call("auth_saved_login"), R"(ok {"username":"demo","password":"quorvel-demo"})");

  // restart() clears only the in-memory account state, so auth_restore must rebuild the session
  // from the files on disk. Forgetting the saved login leaves the current session signed in.
  restart();
  EXPECT_EQ(call("auth_restore"), demo_view);
  EXPECT_EQ(call("auth_forget_login"), "ok null");
  EXPECT_EQ(call("auth_saved_login"), "ok null");
  EXPECT_EQ(call("auth_validate"), demo_view);  // still signed in

  // After the login has been forgotten, the next start restores nothing. Logging out with no
  // session still succeeds.
  restart();
  EXPECT_EQ(call("auth_restore"), "ok null");
  EXPECT_EQ(call("auth_logout"), "ok null");
}

// A logout answered with 503 still signs out locally, and the revocation is kept. The next
// sign-in, even as a different user, sends the pending logout before its own login; the log order
// checks this.
TEST_F(AccountEndToEnd, LogoutWithTheServiceDownIsReplayedAtTheNextSignIn) {
  EXPECT_EQ(login("demo", "quorvel-demo", false), demo_view);
  control("POST", "/http-faults", {{"path", "/v1/auth/logout"}, {"status", 503}});
  EXPECT_EQ(call("auth_logout"),
            R"(error {"code":"logout_pending","message":"已退出本机工作区；服务暂时不可达，)"
            R"(撤销请求已加密保存，下次连接先补交。"})");
  EXPECT_EQ(call("auth_validate"), R"(error {"code":"unauthorized","message":"请先登录。"})");

  control("DELETE", "/http-faults");
  // Clearing the log here leaves only the requests made by the next sign-in.
  control("DELETE", "/log");
  EXPECT_EQ(
      login("duo", "quorvel-duo", false).rfind(R"(ok {"user":{"id":"43","username":"duo")", 0), 0u);
  EXPECT_EQ(account_paths(),
            (std::vector<std::string>{"/v1/auth/logout 200", "/v1/auth/login 200"}));
  EXPECT_EQ(call("auth_logout"), "ok null");
}

// A refused sign-in stores no credentials, even with remember=true.
TEST_F(AccountEndToEnd, RefusedSignInAndExpiredAccessToken) {
  EXPECT_EQ(login("demo", "wrong", true),
            R"(error {"code":"unauthorized","message":"账号、密码不正确或账号不可用。"})");
  EXPECT_EQ(call("auth_saved_login"), "ok null");

  EXPECT_EQ(login("demo", "quorvel-demo", false), demo_view);
  control("POST", "/tokens/expire", {{"username", "demo"}});
  control("DELETE", "/log");
  // The log shows this command makes a single request, which gets 401, and answers unauthorized
  // without trying a refresh.
  EXPECT_EQ(call("auth_protected_check"),
            R"(error {"code":"unauthorized","message":"登录已失效，请重新登录。"})");
  // The identity request is refused with 401, then a refresh succeeds and the view is answered.
  // The log below checks that order.
  EXPECT_EQ(call("auth_validate"), demo_view);  // refreshed after the refused identity request
  EXPECT_EQ(account_paths(), (std::vector<std::string>{"/v1/protected-check 401", "/v1/auth/me 401",
                                                       "/v1/auth/refresh 200"}));
  EXPECT_EQ(call("auth_protected_check"), R"(ok "账号 demo 的行情权限有效。")");
}

}  // namespace
}  // namespace quorvel

// AddGlobalTestEnvironment takes ownership of the pointer, hence release(). The service starts
// once before the first test and stops after the last.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The framework owns its environments.
  ::testing::AddGlobalTestEnvironment(std::make_unique<quorvel::LocalService>().release());
  return RUN_ALL_TESTS();
}
