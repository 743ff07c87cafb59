#include "launcher_process.h"

#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX's, not <csignal>'s
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "page_address.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string launcherUnderTest() {
  // Read before the tests start any thread of theirs.
  const char* named = std::getenv("TIVAL_BIN");  // NOLINT(concurrency-mt-unsafe)
  return named && *named ? named : TIVAL_EXECUTABLE;
}

LauncherProcess::LauncherProcess(const std::vector<std::string>& prefix) {
  std::string pattern = (fs::temp_directory_path() / "tival-launcher-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  const fs::path opener = directory_ / "xdg-open";
  // Also notes what the opener inherited, as a browser it starts would.
  std::ofstream(opener) << "#!/bin/sh\nls -l /proc/$$/fd >> '" << (directory_ / "opener-fds").string()
                        << "'\nulimit -Sn >> '" << (directory_ / "opener-limit").string()
                        << "'\nprintf '%s\\n' \"$1\" >> '" << (directory_ / "urls").string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);

  std::vector<std::string> command = prefix;
  command.push_back(launcherUnderTest());
  // Tests start the launcher before any thread of theirs that could change the environment.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  const std::string path = directory_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  const std::string errorFile = (directory_ / "stderr").string();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setenv("PATH", path.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): the forked child has one thread
    const int devNull = open("/dev/null", O_RDWR);
    const int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
}

LauncherProcess::~LauncherProcess() {
  if (!status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

std::vector<std::string> LauncherProcess::openedUrls() const {
  std::vector<std::string> urls;
  std::istringstream lines(readFile(directory_ / "urls"));
  for (std::string line; std::getline(lines, line);) urls.push_back(line);
  return urls;
}

std::optional<std::string> LauncherProcess::waitForOpenedUrl(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (auto urls = openedUrls(); !urls.empty()) return urls.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::uint16_t LauncherProcess::waitForPort(std::chrono::milliseconds limit) const {
  const auto url = waitForOpenedUrl(limit);
  if (!url) return 0;
  const auto colon = url->rfind(':');
  if (colon == std::string::npos) return 0;
  const auto port = static_cast<std::uint16_t>(std::strtol(url->c_str() + colon + 1, nullptr, 10));
  return *url == tival::pageUrlOf(tival::addressText(port)) ? port : 0;
}

std::optional<int> LauncherProcess::waitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::vector<pid_t> LauncherProcess::children() const {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The fields after the command name, which may itself hold spaces and parentheses.
    const std::string stat = readFile(entry.path() / "stat");
    const auto end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    pid_t parent = 0;
    if (fields >> state >> parent && parent == pid_) found.push_back(std::stoi(name));
  }
  return found;
}

std::string LauncherProcess::openerDescriptors() const { return readFile(directory_ / "opener-fds"); }

std::string LauncherProcess::openerFileLimit() const { return readFile(directory_ / "opener-limit"); }

std::string LauncherProcess::standardError() const { return readFile(directory_ / "stderr"); }

std::string sourcePageFile(const std::string& name) { return readFile(fs::path(TIVAL_SOURCE_DIR) / "web" / name); }
