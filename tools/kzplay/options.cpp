#include <CLI/CLI.hpp>
#include <cstdio>

#include "commands.h"
#include "time_parse.h"

namespace kzplay {

void AddTimeZone(CLI::App* cmd, ClockZone* zone) {
  cmd->add_option_function<std::string>("--timezone", [zone](const std::string& text) { ParseTimeZone(text, zone); },
                                         kTimeZoneHelp)
      ->type_name("TZ")
      ->check(CLI::Validator(
          [](std::string& text) {
            ClockZone z;
            return ParseTimeZone(text, &z) ? std::string() : "not a time zone (UTC, +HH:MM or -HH:MM): " + text;
          },
          ""));
}

bool Options::Has(const std::string& name) const {
  for (const auto& kv : named)
    if (kv.first == name) return true;
  return false;
}

std::string Options::Get(const std::string& name, const std::string& fallback) const {
  for (const auto& kv : named)
    if (kv.first == name) return kv.second;
  return fallback;
}

Options Parse(const Args& args, const std::vector<std::string>& withValue) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      o.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2), value;
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else {
      for (const auto& w : withValue)
        if (w == name && i + 1 < args.size()) value = args[++i];
    }
    o.named.emplace_back(name, value);
  }
  return o;
}

std::string BaseName(const std::string& path) {
  if (path == "-") return "stdin";
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string& path) {
  const std::string name = BaseName(path);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace kzplay
