// Regenerates icons/icon.ico from the drawing: write_icon_ico <path>.
#include <cstdio>

#include "icons/brand_icon.h"

// Writes the icon at 16, 32 and 48 pixels to the given path, returning 2 on wrong arguments and 1
// when opening, writing or closing the file fails.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_icon_ico <path>\n");
    return 2;
  }
  auto ico = quorvel::icons::brand_mark_ico({16, 32, 48});
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file || std::fwrite(ico.data(), 1, ico.size(), file) != ico.size() || std::fclose(file)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
