// The local service for push tests: devservice/start.sh in fixture mode, started once per test
// program and ended with it, with the control endpoint and a sign-in at hand.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "network/http_client.h"
#include "network/test_server.h"

namespace quorvel::testing {

using json = nlohmann::json;
using namespace std::chrono_literals;

// devservice/start.sh --fixture with the given port options and a throwaway CA, trusted through
// SSL_CERT_FILE together with a second test CA for servers of the test's own.
class LocalPushService {
 public:
  explicit LocalPushService(const std::vector<std::string>& port_options) {
    dir_ = make_temp_dir();
    const std::string log = dir_ + "/devservice.log";
    const std::string script = std::string(QUORVEL_SOURCE_DIR) + "/devservice/start.sh";
    const std::string certs = dir_ + "/ca";
    std::vector<std::string> args = {script, "--fixture", "--cert-dir", certs};
    args.insert(args.end(), port_options.begin(), port_options.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 600 && ready_.is_null(); ++i) {
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) {
        if (line.starts_with("devservice ready ")) ready_ = json::parse(line.substr(17));
      }
      if (ready_.is_null()) std::this_thread::sleep_for(100ms);
    }
    if (ready_.is_null()) throw std::runtime_error("the local service did not start");

    // Trusted: the service's CA and a second test CA for a server of the test's own.
    ::mkdir((dir_ + "/other").c_str(), 0700);
    other_ = make_test_certificates(dir_ + "/other");
    const std::string bundle = dir_ + "/trusted.pem";
    std::ofstream(bundle) << std::ifstream(ready_.at("ca").get<std::string>()).rdbuf()
                          << std::ifstream(other_.ca).rdbuf();
    ::setenv("SSL_CERT_FILE", bundle.c_str(), 1);
  }
  ~LocalPushService() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  // A trusted certificate for IP 127.0.0.1 only.
  const TlsFiles& other_certificate() const { return other_.server; }

  std::string base_url() const { return ready_.at("base_url"); }
  std::string push_url() const { return ready_.at("push_url"); }
  int push_port() const { return ready_.at("push"); }

  json control(const std::string& method, const std::string& path, const json& body = nullptr) {
    HttpRequest request{.method = method,
                        .url = ready_.at("control_url").get<std::string>() + path,
                        .headers = {{"Content-Type", "application/json"}}};
    if (!body.is_null()) request.body = body.dump();
    request.body_limit = 16 * 1024 * 1024;
    const auto outcome = client_.perform(std::move(request));
    if (!outcome.complete() || outcome.reply->status != 200) {
      throw std::runtime_error("control request failed: " + path);
    }
    return json::parse(outcome.reply->body);
  }

  // A POST to the account and market service with the capability header and a bearer token.
  HttpOutcome post(const std::string& path, const json& body, const std::string& token = "") {
    HttpRequest request{.method = "POST",
                        .url = base_url() + path,
                        .headers = {{"Content-Type", "application/json"},
                                    {"X-Quorvel-Capabilities", "hdgm-jpznq-t5"}},
                        .body = body.dump()};
    if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
    return client_.perform(std::move(request));
  }

  std::string sign_in() {
    const auto outcome =
        post("/v1/auth/login", {{"username", "demo"}, {"password", "quorvel-demo"}});
    if (!outcome.complete()) return {};
    return json::parse(outcome.reply->body).value("accessToken", "");
  }

  // The push commands and events the service logged after `since`.
  std::vector<json> ws_log(int since = 0) {
    return control("GET", "/log?kind=ws&since=" + std::to_string(since));
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  json ready_;
  TestCertificates other_;
  HttpClient client_;
};

}  // namespace quorvel::testing
