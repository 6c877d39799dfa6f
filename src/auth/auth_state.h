// AuthState: the process's one signed-in session, shared by every account job and the market
// worker. Empty means signed out.
#pragma once

#include <memory>
#include <mutex>

namespace quorvel {

struct Session;  // the signed-in tokens; defined with the account commands

class AuthState {
 public:
  AuthState() : inner_(std::make_shared<Inner>()) {}

 private:
  struct Inner {
    std::mutex lock;
    std::shared_ptr<Session> session;  // null: signed out
  };
  std::shared_ptr<Inner> inner_;
};

}  // namespace quorvel
