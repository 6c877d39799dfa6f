// The two market commands that run as tasks: market_request and market_diagnostic. Each checks
// its context on the task thread with current_connection, then does its blocking work (HTTP, the
// log file) as one job on the blocking pool and answers from there.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "main/dispatcher.h"

namespace quorvel {

// Answers the service's JSON reply (objects with "round_trip_ms"), or the CommandError of the
// context check, the input checks or the executor; a job that does not run to its end answers
// `internal` "行情读取失败。".
void market_request(const CommandEnv& env, std::string context, std::string operation,
                    nlohmann::json input, ReplyChannel reply);

// Checks the context, the event name and that the details are an object, writes the filtered
// details to the diagnostics log and answers null (also when the line could not be written).
void market_diagnostic(const CommandEnv& env, std::string context, std::string event,
                       nlohmann::json details, ReplyChannel reply);

}  // namespace quorvel
