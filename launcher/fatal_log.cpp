#include "fatal_log.h"

#include <cstdio>

namespace tival {

std::string fatalLine(const std::tm& localTime, std::string_view message) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &localTime);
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
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tival
