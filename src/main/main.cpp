#include "main/program.h"

// A development build (CMake option QUORVEL_DEV_SERVER) shows the page's development server
// instead of the embedded page; every other build shows the embedded page.
#ifdef QUORVEL_DEV_SERVER
constexpr auto page = quorvel::shell::dev_server_page;
#else
constexpr auto page = quorvel::shell::embedded_page;
#endif

int main(int argc, char** argv) {
  return quorvel::run_program(argc, argv, quorvel::default_command_handlers(), page);
}
