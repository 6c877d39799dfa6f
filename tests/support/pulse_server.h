// A private PulseAudio server for one test: a null sink "chime" (48 kHz, mono, 16-bit, so that
// nothing is resampled) and a native socket in a fresh folder; anonymous clients are accepted.
// MonitorRecording records what the sink plays, sample for sample, from its monitor source.
#pragma once

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "support/child_process.h"

namespace quorvel::testing {

class PulseServer {
 public:
  PulseServer() {
    const std::string dir = dir_.path();
    socket_ = dir + "/native";
    // Run as root, pulseaudio warns that it is not meant for root; --system=false keeps it a
    // per-user server all the same.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
            "--disallow-exit", "--use-pid-file=false", "--log-target=stderr", "-L",
            "module-null-sink sink_name=chime rate=48000 channels=1 format=s16le norewinds=1", "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
        std::map<std::string, std::string>{
            {"HOME", dir},
            {"XDG_RUNTIME_DIR", dir},
            {"XDG_CONFIG_HOME", dir + "/config"},
            {"PULSE_RUNTIME_PATH", dir},
            {"PULSE_STATE_PATH", dir + "/state"},
            // Kept off the session bus: servers of tests that
            // run at once would fight over one bus name.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir + "/no-bus"}},
        dir + "/pulseaudio.log");
    for (int i = 0; i < 200 && !accepts(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  bool ready() const { return accepts(); }
  std::string address() const { return "unix:" + socket_; }
  std::string log() const {
    std::ifstream in(dir_.path() + "/pulseaudio.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  bool accepts() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socket_.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
  }

  TempDir dir_;
  std::string socket_;
  std::unique_ptr<ChildProcess> server_;
};

class MonitorRecording {
 public:
  // Recording has started when the constructor returns (check ok()).
  explicit MonitorRecording(const std::string& server) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = 960;  // 10 ms: data arrives promptly
    int error = 0;
    stream_ = pa_simple_new(server.c_str(), "quorvel-test", PA_STREAM_RECORD, "chime.monitor",
                            "monitor", &spec, nullptr, &attr, &error);
    if (stream_) reader_ = std::thread([this] { read_until_stopped(); });
  }

  ~MonitorRecording() {
    stop();
    if (stream_) pa_simple_free(stream_);
  }

  bool ok() const { return stream_ != nullptr; }

  std::vector<std::int16_t> stop() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    return samples_;
  }

 private:
  void read_until_stopped() {
    std::int16_t chunk[480];
    int error = 0;
    while (!stopping_ && pa_simple_read(stream_, chunk, sizeof(chunk), &error) == 0) {
      samples_.insert(samples_.end(), chunk, chunk + 480);
    }
  }

  pa_simple* stream_ = nullptr;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  std::vector<std::int16_t> samples_;
};

}  // namespace quorvel::testing
