// One scratch file per process for the fuzz targets that need a file on
// disk, removed at exit.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

inline const std::string& ScratchPath(const char* stem) {
  struct File {
    std::string path;
    explicit File(const char* s) {
      const char* dir = std::getenv("TMPDIR");
      path = std::string(dir ? dir : "/tmp") + "/" + s + "_" +
             std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF) + ".bin";
    }
    ~File() { std::remove(path.c_str()); }
  };
  static File file(stem);
  return file.path;
}

}  // namespace fuzzing
