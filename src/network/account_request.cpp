#include "network/account_request.h"

namespace quorvel {

Result<nlohmann::json> account_request(std::string_view, std::optional<nlohmann::json>,
                                       std::optional<std::string>) {
  return errors::account_unreachable;
}

}  // namespace quorvel
