// The seven account commands as the dispatcher calls them. Each resolves what its job needs
// (identity file path, key store), runs the job on the blocking pool and answers from there.
#pragma once

#include <string>

#include "main/command_reply.h"
#include "main/dispatcher.h"

namespace quorvel {

void auth_login(const CommandEnv& env, std::string username, std::string password, bool remember,
                ReplyChannel reply);
void auth_restore(const CommandEnv& env, ReplyChannel reply);
void auth_validate(const CommandEnv& env, ReplyChannel reply);
void auth_logout(const CommandEnv& env, ReplyChannel reply);
void auth_saved_login(const CommandEnv& env, ReplyChannel reply);
void auth_forget_login(const CommandEnv& env, ReplyChannel reply);
void auth_protected_check(const CommandEnv& env, ReplyChannel reply);

}  // namespace quorvel
