#include "auth/account_commands.h"

#include <exception>
#include <memory>
#include <utility>

#include "auth/account_jobs.h"
#include "auth/vault.h"

namespace quorvel {
namespace {

using JobResult = Result<nlohmann::ordered_json>;

// Answers a call exactly once. A job that ends without answering (it threw, or was dropped
// unrun) answers `storage`.
class OnceReply {
 public:
  explicit OnceReply(ReplyChannel reply) : reply_(std::move(reply)) {}
  OnceReply(const OnceReply&) = delete;
  OnceReply& operator=(const OnceReply&) = delete;
  ~OnceReply() {
    if (reply_) reply_(CommandReply::error(errors::storage_failed.make()));
  }
  void send(JobResult result) {
    auto reply = std::exchange(reply_, nullptr);
    reply(result ? CommandReply::value(result.value())
                 : CommandReply::error(std::move(result).error()));
  }

 private:
  ReplyChannel reply_;
};

template <class Work>
void run_blocking(const CommandEnv& env, ReplyChannel reply, Work work) {
  auto once = std::make_shared<OnceReply>(std::move(reply));
  env.runtime->spawn_blocking([once, work = std::move(work)]() mutable {
    try {
      once->send(work());
    } catch (const std::exception&) {
      // Unanswered: OnceReply answers `storage` when the last copy goes.
    }
  });
}

// The identity file path and the key store, resolved before any job runs.
Result<AccountJob> prepare(const CommandEnv& env) {
  if (!env.app || !env.app->key_store) return errors::storage_failed;
  auto path = identity_file_path(*env.app);
  if (!path) return std::move(path).error();
  return AccountJob{env.auth, *env.app->key_store, std::move(path).value()};
}

// Runs `job_fn(job)` for a command in the account command frame.
template <class JobFn>
void run_account_command(const CommandEnv& env, ReplyChannel reply, JobFn job_fn) {
  auto job = prepare(env);
  if (!job) {
    reply(CommandReply::error(std::move(job).error()));
    return;
  }
  // The key store outlives the job through this handle.
  run_blocking(
      env, std::move(reply),
      [keys = env.app->key_store, job = std::move(job).value(), job_fn]() { return job_fn(job); });
}

}  // namespace

void auth_login(const CommandEnv& env, std::string username, std::string password, bool remember,
                ReplyChannel reply) {
  run_account_command(
      env, std::move(reply),
      [username = std::move(username), password = std::move(password),
       remember](const AccountJob& job) { return login_job(job, username, password, remember); });
}

void auth_restore(const CommandEnv& env, ReplyChannel reply) {
  run_account_command(env, std::move(reply), restore_job);
}

void auth_validate(const CommandEnv& env, ReplyChannel reply) {
  run_account_command(env, std::move(reply), validate_job);
}

void auth_logout(const CommandEnv& env, ReplyChannel reply) {
  stop_worker(env.market);
  run_account_command(env, std::move(reply), logout_job);
}

void auth_saved_login(const CommandEnv& env, ReplyChannel reply) {
  run_account_command(env, std::move(reply), saved_login_job);
}

void auth_forget_login(const CommandEnv& env, ReplyChannel reply) {
  run_account_command(env, std::move(reply), forget_login_job);
}

void auth_protected_check(const CommandEnv& env, ReplyChannel reply) {
  run_blocking(env, std::move(reply), [auth = env.auth] { return protected_check_job(auth); });
}

}  // namespace quorvel
