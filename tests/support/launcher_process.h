#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// How long a launcher may take to start, to open its page or to end once
// asked, on a loaded machine with the sanitisers.
constexpr std::chrono::milliseconds kStartLimit{10'000};
// How long a sanitised launcher on a loaded machine may take over what the
// release launcher does at once (an answer, a hand-over of descriptors):
// the limits of the shipped launcher itself are held to by the suites named
// *TimeLimits, which run against the release build with the cores to
// themselves.
constexpr std::chrono::milliseconds kSlowAnswerLimit{8'000};

// The executable the tests start: the one TIVAL_BIN names (the release
// launcher, for the tests of time limits), else the sanitised build's.
std::string launcherUnderTest();

// The built launcher, started as a user would, but with a stand-in for
// xdg-open first on the search path that records each URL it is asked to open.
class LauncherProcess {
 public:
  // `prefix` runs before the executable, e.g. {"unshare", "-n"}.
  explicit LauncherProcess(const std::vector<std::string>& prefix = {});
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The URLs opened so far, one per request to open the browser.
  std::vector<std::string> openedUrls() const;
  std::optional<std::string> waitForOpenedUrl(std::chrono::milliseconds limit) const;
  // The port of the page URL the launcher opened, or 0.
  std::uint16_t waitForPort(std::chrono::milliseconds limit) const;

  // The exit status, or nothing if still running after `limit`.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);
  std::string standardError() const;
  // The open descriptors of the browser opener, as `ls -l /proc/PID/fd` lists them.
  std::string openerDescriptors() const;
  // The opener's soft limit on open files, as `ulimit -Sn` prints it.
  std::string openerFileLimit() const;
  // Processes whose parent is the launcher, zombies included.
  std::vector<pid_t> children() const;

 private:
  std::filesystem::path directory_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The page file as it stands in the source tree.
std::string sourcePageFile(const std::string& name);
