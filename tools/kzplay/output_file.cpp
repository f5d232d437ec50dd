#include "output_file.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace kzplay {
namespace {

Overwrite g_policy = Overwrite::kRefuse;

// Temporary names a signal handler can reach: fixed slots, no allocation.
constexpr int kSlots = 64;
constexpr size_t kSlotBytes = 4096;
char g_names[kSlots][kSlotBytes];
std::atomic<int> g_state[kSlots];  // 0 free, 1 being filled, 2 registered

void OnSignal(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (g_state[i].load() == 2) std::remove(g_names[i]);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Something other than a regular file or a directory: a pipe, a device.
bool IsStreamTarget(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st) &&
         !std::filesystem::is_directory(st);
}

// A target that cannot seek: a FIFO or a socket.
bool IsPipe(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(path, ec);
  return !ec && (std::filesystem::is_fifo(st) || std::filesystem::is_socket(st));
}

std::string Cause(int code) { return std::strerror(code ? code : EIO); }

}  // namespace

void SetOverwrite(Overwrite policy) { g_policy = policy; }

std::string RefusedOutput(const std::string& path) {
  if (path == "-" || g_policy == Overwrite::kYes || !Exists(path) || IsStreamTarget(path)) return "";
  if (g_policy == Overwrite::kNever) return path + " exists; not overwritten (-n)";
  return path + " exists; give -y to overwrite it or -n to keep it";
}

void RemoveTemporariesOnSignal() {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
#ifdef SIGHUP
  std::signal(SIGHUP, OnSignal);
#endif
}

void RegisterTemporary(const std::string& path) {
  if (path.size() >= kSlotBytes) return;  // removed at a normal end only
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!g_state[i].compare_exchange_strong(expected, 1)) continue;
    std::memcpy(g_names[i], path.c_str(), path.size() + 1);
    g_state[i].store(2);
    return;
  }
}

void UnregisterTemporary(const std::string& path) {
  for (int i = 0; i < kSlots; ++i) {
    int expected = 2;
    if (path == g_names[i] && g_state[i].compare_exchange_strong(expected, 1)) g_state[i].store(0);
  }
}

bool OutputFile::Fail(int code) {
  if (error_.empty()) error_ = "writing " + path_ + " failed: " + Cause(code);
  return false;
}

bool OutputFile::Reserve(const std::string& path) {
  Discard();
  path_ = path;
  error_.clear();
  std::string refused = RefusedOutput(path);
  if (!refused.empty()) {
    error_ = refused;
    return false;
  }
  if (IsStreamTarget(path)) {
    // Never renamed over: a device node (/dev/null) must stay what it is.
    inPlace_ = true;
    pipe_ = IsPipe(path);
    temporary_ = path;
    return true;
  }
  // A hidden name in the same directory, so that the rename never crosses
  // file systems; several kzplays may write beside each other.
  std::filesystem::path final(path);
  std::random_device random;
  const uint64_t salt = random() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  temporary_ =
      (final.parent_path() / ("." + final.filename().string() + ".kzplay-" + std::to_string(salt) + ".tmp")).string();
  RegisterTemporary(temporary_);
  return true;
}

bool OutputFile::Open(const std::string& path) {
  Discard();
  error_.clear();
  if (path == "-") {
    path_ = "standard output";
    stdout_ = true;
    file_ = stdout;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return true;
  }
  if (IsStreamTarget(path)) {
    // A pipe or a device (/dev/null) is written as it goes: there is
    // nothing to replace and nothing to rename.
    path_ = path;
    pipe_ = IsPipe(path);
    errno = 0;
    file_ = std::fopen(path.c_str(), "wb");
    return file_ || Fail(errno);
  }
  if (!Reserve(path)) return false;
  errno = 0;
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (!file_) {
    const int code = errno;
    UnregisterTemporary(temporary_);
    temporary_.clear();
    return Fail(code);
  }
  return true;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (!error_.empty()) return false;
  if (!file_) return Fail(EBADF);
  errno = 0;
  if (size && std::fwrite(data, 1, size, file_) != size) return Fail(errno);
  return true;
}

bool OutputFile::Commit() {
  if (!error_.empty()) {
    Discard();
    return false;
  }
  errno = 0;
  if (stdout_) {
    file_ = nullptr;
    return std::fflush(stdout) == 0 || Fail(errno);
  }
  if (file_) {
    std::FILE* f = file_;
    file_ = nullptr;
    // A full disk often shows only when the last buffer goes out.
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    const int flushError = errno;
    errno = 0;
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed) {
      Fail(!flushed ? flushError : errno);
      Discard();
      return false;
    }
  }
  if (temporary_.empty() || inPlace_) return true;  // written in place: a pipe or a device
  // The policy again: the output may have appeared while it was written.
  std::string refused = RefusedOutput(path_);
  if (!refused.empty()) {
    error_ = refused;
    Discard();
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary_, path_, ec);
  if (ec) {
    error_ = "writing " + path_ + " failed: " + ec.message();
    Discard();
    return false;
  }
  UnregisterTemporary(temporary_);
  temporary_.clear();
  return true;
}

void OutputFile::Discard() {
  if (file_ && !stdout_) std::fclose(file_);
  file_ = nullptr;
  stdout_ = false;
  if (inPlace_) temporary_.clear();
  inPlace_ = false;
  pipe_ = false;
  if (temporary_.empty()) return;
  std::remove(temporary_.c_str());
  UnregisterTemporary(temporary_);
  temporary_.clear();
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  OutputFile out;
  if (out.Open(path) && out.Write(bytes.data(), bytes.size()) && out.Commit()) return true;
  *error = out.error();
  return false;
}

}  // namespace kzplay
