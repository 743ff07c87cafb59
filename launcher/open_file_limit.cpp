#include "open_file_limit.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tival {

#ifdef _WIN32

void raiseOpenFileLimit() {}

#else

void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

#endif

}  // namespace tival
