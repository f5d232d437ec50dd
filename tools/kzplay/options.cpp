#include <cstdio>

#include "commands.h"

namespace kzplay {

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

std::string FormatTime(uint32_t ms) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02u:%02u.%02u", ms / 60000, ms / 1000 % 60, ms / 10 % 100);
  return buffer;
}

bool ParseTime(const std::string& text, uint32_t* ms) {
  if (text.empty()) return false;
  uint64_t total = 0, field = 0;
  int colons = 0, digits = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    char c = text[i];
    if (c == ':') {
      if (!digits || ++colons > 2 || (colons > 1 && field > 59)) return false;
      total = (total + field) * 60;
      field = 0, digits = 0;
    } else if (c >= '0' && c <= '9') {
      field = field * 10 + static_cast<uint64_t>(c - '0'), ++digits;
      if (field > 0xFFFFFFFFull) return false;
    } else {
      return false;
    }
  }
  if (!digits || (colons && (field > 59 || digits > 2))) return false;
  if (!colons) {
    // A plain number is milliseconds; a fraction needs minutes and seconds.
    if (i != text.size()) return false;
    *ms = static_cast<uint32_t>(field);
    return true;
  }
  total = (total + field) * 1000;
  if (i < text.size()) {
    std::string fraction = text.substr(i + 1);
    if (fraction.empty() || fraction.size() > 3) return false;
    uint64_t scale = 100;
    for (char c : fraction) {
      if (c < '0' || c > '9') return false;
      total += static_cast<uint64_t>(c - '0') * scale, scale /= 10;
    }
  }
  if (total > 0xFFFFFFFFull) return false;
  *ms = static_cast<uint32_t>(total);
  return true;
}

std::string Stem(const std::string& path) {
  if (path == "-") return "stdin";
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace kzplay
