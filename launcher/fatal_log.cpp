#include "fatal_log.h"

#include <cstdio>

namespace tival {

std::string fatalLine(const std::tm& localTime, std::string_view message) {
  char stamp[32];
  // "2026/01/31 23:59:59" always fits.
  (void)std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &localTime);
  std::string line = stamp;
  line.append(" ").append(message).append("\n");
  return line;
}

void reportFatal(std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  const std::string line = fatalLine(local, message);
  // The process is ending: a failed write has nowhere left to be told.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace tival
