// VirtualDisplay: an Xvfb screen of the test's own, on the first free display number.
#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/child_process.h"

namespace quorvel::testing {

class VirtualDisplay {
 public:
  VirtualDisplay() {
    const std::string log = dir_.path() + "/xvfb.log";
    // -displayfd 1: Xvfb picks a free number and writes it to its standard output when ready.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24",
                                 "-nolisten", "tcp"},
        std::map<std::string, std::string>{}, log);
    for (int i = 0; i < 200 && name_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
          name_ = ":" + line;
        }
      }
    }
  }

  bool ready() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // for DISPLAY

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

}  // namespace quorvel::testing
