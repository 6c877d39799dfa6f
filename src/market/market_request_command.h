// The market commands that run as tasks: market_diagnostic (market_request joins it with the
// account side's refresh_tokens). Each checks its context on the task thread with
// current_connection, then does its blocking work as one job on the blocking pool and answers
// from there.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "main/dispatcher.h"

namespace quorvel {

// Checks the context, the event name and that the details are an object, writes the filtered
// details to the diagnostics log and answers null (also when the line could not be written).
void market_diagnostic(const CommandEnv& env, std::string context, std::string event,
                       nlohmann::json details, ReplyChannel reply);

}  // namespace quorvel
