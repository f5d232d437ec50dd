// A progress bar with time left on a terminal; silent in pipes.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#define KZPLAY_ISATTY _isatty
#define KZPLAY_FILENO _fileno
#else
#include <unistd.h>
#define KZPLAY_ISATTY isatty
#define KZPLAY_FILENO fileno
#endif

namespace kzplay {

class Progress {
public:
  Progress(std::string label, uint32_t total)
      : label_(std::move(label)), total_(total), tty_(KZPLAY_ISATTY(KZPLAY_FILENO(stderr)) != 0),
        start_(std::chrono::steady_clock::now()) {}
  ~Progress() {
    if (tty_ && shown_) std::fprintf(stderr, "\n");
  }
  void Update(uint32_t done) {
    if (!tty_ || !total_) return;
    auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && done < total_) return;
    last_ = now;
    shown_ = true;
    double elapsed = std::chrono::duration<double>(now - start_).count();
    double fraction = done >= total_ ? 1.0 : static_cast<double>(done) / total_;
    int filled = static_cast<int>(fraction * 30);
    double left = fraction > 0 ? elapsed * (1 - fraction) / fraction : 0;
    std::fprintf(stderr, "\r%s [%-30.*s] %3d%% %u/%u, %.0f s left ", label_.c_str(), filled,
                 "##############################", static_cast<int>(fraction * 100), done, total_, left);
    std::fflush(stderr);
  }

private:
  std::string label_;
  uint32_t total_;
  bool tty_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace kzplay
