#include "browser_launcher.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace tival {

#ifdef _WIN32

void launchBrowser(const std::string& url) {
  // Two arguments, unquoted: the URL is built from an address and a port and
  // holds no space, and rundll32 hands the rest of its line over as it is.
  std::string commandLine = "rundll32 url.dll,FileProtocolHandler " + url;
  std::vector<char> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nullptr;
  PROCESS_INFORMATION process{};
  if (CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NO_WINDOW,
                     nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

#else

namespace {

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

}  // namespace

void launchBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  std::string program = kOpener;
  std::string argument = url;
  char* const argv[] = {program.data(), argument.data(), nullptr};

  // The opener runs as a grandchild: its parent leaves at once and is reaped
  // here, so the opener is adopted by the system and never lingers as a
  // zombie of ours, however long it runs.
  const pid_t child = fork();
  if (child == 0) {
    pid_t opener = 0;
    posix_spawnp(&opener, kOpener, &actions, nullptr, argv, environ);
    _exit(0);
  }
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

#endif

}  // namespace tival
