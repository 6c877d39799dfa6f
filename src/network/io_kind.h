// Names for the categories of I/O failures, as logs report them: "ConnectionReset",
// "TimedOut", "UnexpectedEof", "Other" and the rest.
#pragma once

#include <string_view>

namespace quorvel {

// The category of an operating-system error number (errno); "Uncategorized" for numbers that
// have none of their own.
std::string_view io_error_kind(int os_error);

}  // namespace quorvel
