// OnceReply: a reply channel shared by the copies of a job that must answer exactly once. The
// first send answers; if no copy ever sends (the job threw, or the pool dropped it), the last copy
// to go answers with the fallback.
#pragma once

#include <utility>

#include "main/command_reply.h"

namespace quorvel {

class OnceReply {
 public:
  OnceReply(ReplyChannel reply, CommandReply fallback)
      : reply_(std::move(reply)), fallback_(std::move(fallback)) {}
  OnceReply(const OnceReply&) = delete;
  OnceReply& operator=(const OnceReply&) = delete;
  ~OnceReply() {
    if (reply_) reply_(std::move(fallback_));
  }

  void send(CommandReply answer) {
    if (auto reply = std::exchange(reply_, nullptr)) reply(std::move(answer));
  }

 private:
  ReplyChannel reply_;
  CommandReply fallback_;
};

}  // namespace quorvel
