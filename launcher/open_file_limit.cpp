#include "open_file_limit.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tival {

#ifdef _WIN32

void raiseOpenFileLimit() {}
void restoreOpenFileLimit() {}

#else

namespace {

// The soft limit the process was started with; written once, before any
// thread or child exists.
rlim_t startingSoftLimit = RLIM_INFINITY;

}  // namespace

void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  startingSoftLimit = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void restoreOpenFileLimit() {
  rlimit limit{};
  if (startingSoftLimit == RLIM_INFINITY || getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = startingSoftLimit;
  setrlimit(RLIMIT_NOFILE, &limit);
}

#endif

}  // namespace tival
