#include "browser_launcher.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>
#else
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX's sigaction is not in <csignal>
#include <spawn.h>
#include <unistd.h>

// POSIX asks the program to declare it; glibc does too, for _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)
#endif

namespace tival {

#ifdef _WIN32

namespace {

// rundll32 lives in the system directory. Naming it by its full path keeps a
// planted rundll32.exe in the launcher's own folder or the current directory
// from running in its place, which a bare name would allow.
std::wstring systemProgram(const wchar_t* name) {
  std::vector<wchar_t> directory(MAX_PATH);
  for (;;) {
    const UINT length = GetSystemDirectoryW(directory.data(), static_cast<UINT>(directory.size()));
    if (length == 0) return {};
    if (length < directory.size()) return std::wstring(directory.data(), length) + L"\\" + name;
    directory.resize(length);
  }
}

}  // namespace

void launchBrowser(const std::string& url) {
  const std::wstring program = systemProgram(L"rundll32.exe");
  if (program.empty()) return;
  // Two arguments after the quoted program, the URL unquoted: it is built
  // from an address and a port and holds no space, and rundll32 hands the
  // rest of its line over as it is.
  std::wstring commandLine =
      L"\"" + program + L"\" url.dll,FileProtocolHandler " + std::wstring(url.begin(), url.end());
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Null standard handles: the opener's streams lead nowhere. Nothing is
  // inherited either, above all not the listening socket, which would keep
  // the port taken for as long as the opener or the browser it starts runs.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nullptr;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                     &startup, &process)) {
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
  // The launcher waits for no child of its own: the system reaps them as
  // they end, so the opener, or a browser it turns into, never lingers as a
  // zombie however long it runs. The flag is the launcher's alone: exec
  // clears it, so the opener waits for its own children as usual.
  struct sigaction reaping {};
  reaping.sa_handler = SIG_DFL;
  reaping.sa_flags = SA_NOCLDWAIT;
  sigemptyset(&reaping.sa_mask);
  sigaction(SIGCHLD, &reaping, nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  // Without /dev/null (an empty root) the start fails, and is ignored.
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  std::string program = kOpener;
  std::string argument = url;
  char* const argv[] = {program.data(), argument.data(), nullptr};
  pid_t opener = 0;
  posix_spawnp(&opener, kOpener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
}

#endif

}  // namespace tival
