// quorvel_asset_packer DIST_DIR PACK_FILE
//
// Packs every regular file under DIST_DIR into PACK_FILE (assets/asset_pack.h): key = the file's
// path inside DIST_DIR with a leading "/", body = the file compressed as one brotli stream. HTML
// files also carry the hashes of their inline scripts. The pack is written beside PACK_FILE and
// renamed into place, so a failed run never leaves a half-written pack.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/asset_pack.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<quorvel::AssetFile> collect(const fs::path& dist) {
  if (!fs::is_directory(dist)) throw std::runtime_error(dist.string() + " is not a folder");
  std::vector<quorvel::AssetFile> files;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    quorvel::AssetFile file;
    file.key = "/";
    file.key += fs::relative(item.path(), dist).generic_string();
    file.bytes = read_file(item.path());
    if (item.path().extension() == ".html") {
      file.csp_hashes = quorvel::inline_script_hashes(
          std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
    }
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return files;
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  const fs::path pending = path.string() + ".pending";
  {
    std::ofstream out(pending, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + pending.string());
  }
  fs::rename(pending, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quorvel_asset_packer DIST_DIR PACK_FILE\n";
    return 2;
  }
  try {
    const auto files = collect(argv[1]);
    if (files.empty()) throw std::runtime_error(std::string(argv[1]) + " holds no files");
    std::size_t raw = 0;
    for (const auto& file : files) raw += file.bytes.size();
    const auto pack = quorvel::write_asset_pack(files);
    write_file(argv[2], pack);
    std::cout << "packed " << files.size() << " assets: " << raw << " bytes into " << pack.size()
              << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "quorvel_asset_packer: " << e.what() << "\n";
    return 1;
  }
}
