// What a test needs from outside the project (a program, a font, a display,
// a sound device) or from an optional part of the build. On a developer's
// machine a test skips without it; in CI (CI=true), whose install step
// provides all of it, the test fails and names what to install: a missing
// package there is a broken set-up, not a reason to pass.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace kztest {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

// A program of that name in a directory of PATH.
inline bool HaveProgram(const char* name) {
#ifdef _WIN32
  const char separator = ';';
#else
  const char separator = ':';
#endif
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(separator, start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    std::error_code ec;
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (std::filesystem::is_regular_file(candidate, ec) &&
        (std::filesystem::status(candidate, ec).permissions() & (std::filesystem::perms::owner_exec |
                                                                 std::filesystem::perms::group_exec |
                                                                 std::filesystem::perms::others_exec)) !=
            std::filesystem::perms::none)
      return true;
    start = end + 1;
  }
  return false;
}

inline bool HaveFile(const char* path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

inline std::string FromPackage(const std::string& what, const char* package) {
  return what + " is missing (Debian package " + package + ")";
}

inline std::string FromBuild(const std::string& what, const char* option) {
  return what + " is not in this build (" + option + " builds it)";
}

}  // namespace kztest

// At the top of a test body or SetUp, after finding out whether it is there.
// `missing` says what is missing and where it comes from.
#define KZ_REQUIRE(available, missing)                                                        \
  do {                                                                                        \
    if (!(available)) {                                                                       \
      if (::kztest::InCi()) FAIL() << (missing) << "; under CI=true that fails the test";    \
      GTEST_SKIP() << (missing);                                                              \
    }                                                                                         \
  } while (0)

// Something a Debian package provides: what, and the package's name.
#define KZ_NEED_PACKAGE(available, what, package) KZ_REQUIRE(available, ::kztest::FromPackage(what, package))
#define KZ_NEED_PROGRAM(program, package) KZ_NEED_PACKAGE(::kztest::HaveProgram(program), program, package)
// An optional part of this project's build, and the option that builds it.
#define KZ_NEED_BUILT(available, what, option) KZ_REQUIRE(available, ::kztest::FromBuild(what, option))
// A window system: CI always provides one (Xvfb, DISPLAY).
#define KZ_NEED_DISPLAY(available) KZ_NEED_PACKAGE(available, "an X display (DISPLAY)", "xvfb")
