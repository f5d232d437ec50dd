#include "input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "KZPlaySDK.h"
#include "commands.h"
#include "output_file.h"
#include "pull_recording.h"

namespace kzplay {
namespace {

const char* OpenErrorText(int32_t code) {
  switch (code) {
    case 2: return "the reader cannot open it";
    case 3: return "its first bytes cannot be read";
    case 4: return "it is too short for its header, or its header is wrong";
    case 5: return "its end cannot be reached";
    case 15: return "no usable frame in it";
    case 108: return "its first frame comes after its last";
    default: return "the reader refuses it";
  }
}

}  // namespace

// Recorders write files of up to 3 GB; a copy of standard input stops
// beyond that bound instead of filling the disk with an endless pipe.
constexpr uint64_t kMaxStandardInput = uint64_t{4} << 30;

bool CopyStandardInput(std::string* copy, std::string* why) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = ".";
  // Several kzplays may read their standard input at once.
  std::random_device random;
  std::string name;
  for (int attempt = 0; attempt < 100 && (name.empty() || std::filesystem::exists(name, ec)); ++attempt)
    name = (dir / ("kzplay-stdin-" + std::to_string(random()) + std::to_string(random()) + ".kz")).string();
  std::FILE* in = std::freopen(nullptr, "rb", stdin);
  if (!in) in = stdin;
  // Registered before it exists, so that a signal during the copy removes it.
  RegisterTemporary(name);
  *copy = name;
  std::FILE* out = std::fopen(name.c_str(), "wb");
  if (!out) {
    *why = std::string("standard input: cannot keep it in ") + name + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  size_t n;
  uint64_t total = 0;
  bool ok = true;
  errno = 0;
  while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    total += n;
    if (total > kMaxStandardInput) {
      std::fclose(out);
      *why = "standard input holds more than 4 GiB, more than any recording; give the file by name";
      return false;
    }
    ok = std::fwrite(buffer.data(), 1, n, out) == n;
  }
  const int code = errno;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) *why = std::string("standard input: cannot keep it in ") + name + ": " + std::strerror(code ? code : errno);
  return ok;
}

void RemoveStandardInputCopy(const std::string& copy) {
  if (copy.empty()) return;
  std::remove(copy.c_str());
  UnregisterTemporary(copy);
}

// What cat would say of a file it cannot read, or that it is empty.
bool FileReadable(const std::string& path, std::string* why) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *why = std::strerror(errno ? errno : ENOENT);
    return false;
  }
  errno = 0;
  int c = std::fgetc(f);
  bool error = c == EOF && std::ferror(f);
  int code = errno;
  std::fclose(f);
  if (error) *why = std::strerror(code ? code : EIO);
  else if (c == EOF) *why = "empty file, not a recording";
  else return true;
  return false;
}

// The open by handle leaves no port to ask (and a failed open keeps the
// family it detected on every port it tried); the same open on a port by
// number tells a file no reader recognises (error 0) from a damaged
// recording. kzplay has nothing else open while it opens its recording.
std::string WhyNotOpened(const std::string& path, int* exitCode) {
  *exitCode = kExitUnreadable;
  const int32_t port = 0;
  if (KZ_PLAY_OpenFile(port, path.c_str())) {
    KZ_PLAY_CloseFile(port);
    return "not a recording this library reads";
  }
  int32_t code = KZ_PLAY_GetLastError(port);
  if (code == 0) return "not a recording this library reads (no recorder family recognises its first bytes)";
  *exitCode = kExitDamaged;
  return std::string("a damaged ") + FamilyName(KZ_PLAY_GetProductID(port)) + " recording: " + OpenErrorText(code) +
         " (library error " + std::to_string(code) + ")";
}

}  // namespace kzplay
