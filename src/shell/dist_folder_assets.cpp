/*
 * Serves files from a folder as an AssetSource. A request path is normalised and tried against a
 * fixed list of candidate names, and the first regular file found is read whole and typed by its
 * extension. The last candidate is always index.html, so any unknown path gets the index page, and
 * the not-found text appears only when that file is missing too.
 */
#include "shell/dist_folder_assets.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace quorvel::shell {
namespace {

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the '%'; one that is not two hexadecimal digits, such
    // as "%zz", is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      auto hex = std::string(text.substr(i + 1, 2));
      char* end = nullptr;
      long value = std::strtol(hex.c_str(), &end, 16);
      if (end == hex.c_str() + 2) {
        out += static_cast<char>(value);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string content_type_of(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (key.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

class DistFolder final : public AssetSource {
 public:
  explicit DistFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::variant<ServedAsset, std::string> resolve(std::string_view request) const override {
    std::string path(request);
    // The trailing slash goes before decoding, and decoding comes before the ".." check in read,
    // so "%2e%2e" is still refused; "/" becomes "" and then "index.html".
    if (path.ends_with('/')) path.pop_back();
    path = percent_decode(path);
    if (path.empty()) path = "index.html";
    if (path.front() == '/') path.erase(0, 1);
    // For "about" the order is "about", "about.html", "about/index.html", then "index.html".
    for (const auto& candidate :
         {path, path + ".html", path + "/index.html", std::string("index.html")}) {
      if (auto body = read(candidate)) return ServedAsset{*body, content_type_of(candidate), {}};
    }
    return "asset not found: " + path;
  }

 private:
  std::optional<std::string> read(const std::string& key) const {
    // Keys never leave the folder: no "..", no NUL.
    if (key.find('\0') != std::string::npos || key.find("..") != std::string::npos)
      return std::nullopt;
    auto file = folder_ / key;
    if (!std::filesystem::is_regular_file(file)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // The whole file is read into memory for each request, and the body is kept as raw bytes in a
    // std::string.
    return body.str();
  }

  std::filesystem::path folder_;
};

}  // namespace

std::shared_ptr<const AssetSource> dist_folder_assets(std::filesystem::path folder) {
  return std::make_shared<DistFolder>(std::move(folder));
}

}  // namespace quorvel::shell
