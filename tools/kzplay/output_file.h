// Every file kzplay writes goes through here: it is written under a
// temporary name in its own directory and renamed when complete, so that a
// failed or interrupted export leaves nothing that looks finished; every
// write error names the file and its cause; an existing file is replaced
// only when the user said so (-y), as ffmpeg does.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kzplay {

enum class Overwrite {
  kRefuse,  // neither -y nor -n: an existing output is an error that says how to replace it
  kYes,     // -y
  kNever,   // -n
};
void SetOverwrite(Overwrite policy);

// Empty when path may be written now; else why not ("... exists").
// "-" (standard output) may always be written.
std::string RefusedOutput(const std::string& path);

// Removes the temporary files still registered when SIGINT, SIGTERM or
// SIGHUP ends the process, then ends it as the signal would.
void RemoveTemporariesOnSignal();
// A temporary file of kzplay's own (not an output), removed on a signal too.
void RegisterTemporary(const std::string& path);
void UnregisterTemporary(const std::string& path);

class OutputFile {
public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  // Opens a temporary file beside path ("-": standard output, written
  // directly). False with the cause in error().
  bool Open(const std::string& path);
  // Only picks the temporary name, for a writer that opens files by name
  // (libavformat); Commit renames whatever it wrote there.
  bool Reserve(const std::string& path);
  const std::string& temporaryPath() const { return temporary_; }
  // False for a pipe or a socket, which is written once, front to back:
  // a writer that would go back to fill in sizes must not.
  bool seekable() const { return !stdout_ && !pipe_; }
  std::FILE* file() const { return file_; }

  // False once any write failed; the first failure's cause is kept.
  bool Write(const void* data, size_t size);
  bool Print(const char* text) { return Write(text, std::char_traits<char>::length(text)); }
  // Flushes, closes and renames to the final name. False with the cause.
  bool Commit();
  // Removes what was written (nothing for standard output).
  void Discard();
  // "writing PATH failed: CAUSE"
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

private:
  bool Fail(int code);
  std::string path_, temporary_, error_;
  std::FILE* file_ = nullptr;
  bool stdout_ = false;
  bool inPlace_ = false;  // a pipe or a device, written under its own name
  bool pipe_ = false;     // a FIFO or a socket
};

// A whole file at once: pictures, sheets.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace kzplay
