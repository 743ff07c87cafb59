// Small measuring client for the benchmark: plain sockets and a monotonic
// clock, so that what it adds to each figure is a few microseconds.
//
//   client startup RUNS PORT -- PROGRAM ARGS...
//       exec to the first 200 reply carrying the health marker, per run;
//       the server is then stopped with SIGTERM and the port awaited free.
//   client latency COUNT PORT PATH
//       COUNT requests one after the other, each on a new connection.
//   client held-bodies HELD PORT COUNT
//       HELD connections each announce a body of 1 MiB and send all of it but
//       the last byte, while health requests on new connections go out every
//       10 ms; then COUNT more health requests once all is sent. Prints "held"
//       after the samples and keeps the HELD connections open until its
//       standard input ends, so that the server can be measured meanwhile.
//   client endless-lines SENDERS PORT SECONDS
//       SENDERS connections at a time each announce a chunked body and send a
//       chunk extension that never ends, 4 KiB at a time, until the server
//       answers; then start again, for SECONDS, while health requests on new
//       connections go out every 10 ms. Fails if a line reaches 16 MiB unanswered.
// All print every sample, in microseconds, one per line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kMarker = "TIVAL-APP-V1";

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One GET on a fresh connection; reads the header and Content-Length bytes of
// body, then closes from this side so that TIME_WAIT stays with the client.
// Returns the status, or -1; the body goes to `body`.
int get(int port, const std::string& path, std::string& body) {
  const int fd = connectTo(port);
  if (fd < 0) return -1;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  std::string reply;
  char chunk[65536];
  std::size_t headerEnd = std::string::npos;
  std::size_t wanted = 0;
  for (;;) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
    if (headerEnd == std::string::npos) {
      headerEnd = reply.find("\r\n\r\n");
      if (headerEnd == std::string::npos) continue;
      std::string lower = reply.substr(0, headerEnd);
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      const auto at = lower.find("content-length:");
      wanted = at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 15, nullptr, 10);
    }
    if (reply.size() >= headerEnd + 4 + wanted) break;
  }
  close(fd);
  if (headerEnd == std::string::npos || reply.size() < 12) return -1;
  body = reply.substr(headerEnd + 4);
  return std::atoi(reply.c_str() + 9);
}

void printSamples(const std::vector<double>& micros) {
  for (double sample : micros) std::printf("%.1f\n", sample);
}

bool portFree(int port) {
  const int fd = connectTo(port);
  if (fd < 0) return true;
  close(fd);
  return false;
}

int startup(int runs, int port, char** argv) {
  std::vector<double> micros;
  for (int run = 0; run < runs; ++run) {
    for (int i = 0; i < 400 && !portFree(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
      std::perror("posix_spawnp");
      return 1;
    }
    bool up = false;
    std::string body;
    // Bounded: ten seconds at most for one start.
    while (Clock::now() - start < std::chrono::seconds(10)) {
      if (get(port, "/api/health", body) == 200 && body == kMarker) {
        up = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const auto end = Clock::now();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (!up) {
      std::fprintf(stderr, "server never answered health\n");
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  printSamples(micros);
  return 0;
}

int latency(int count, int port, const std::string& path) {
  std::vector<double> micros;
  std::string body;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    const int status = get(port, path, body);
    const auto end = Clock::now();
    if (status != 200) {
      std::fprintf(stderr, "GET %s answered %d\n", path.c_str(), status);
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  printSamples(micros);
  return 0;
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

int heldBodies(int held, int port, int count) {
  constexpr std::size_t kBody = 1024 * 1024;
  const std::string request = "POST /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n" + std::string(kBody - 1, 'b');
  std::atomic<bool> sending{true};
  std::vector<double> whileSending;
  std::atomic<bool> healthy{true};
  std::thread health([&] {
    std::string body;
    while (sending) {
      const auto start = Clock::now();
      if (get(port, "/api/health", body) != 200) healthy = false;
      whileSending.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::vector<int> connections;
  for (int i = 0; i < held; ++i) {
    const int fd = connectTo(port);
    if (fd < 0 || !sendAll(fd, request)) {
      std::fprintf(stderr, "connection %d refused or dropped\n", i);
      healthy = false;
      break;
    }
    connections.push_back(fd);
  }
  sending = false;
  health.join();
  if (!healthy) return 1;
  printSamples(whileSending);
  // What was sent last has left this side; give the server a moment to read it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (latency(count, port, "/api/health") != 0) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  char line[16];
  while (std::fgets(line, sizeof line, stdin)) {
  }
  for (int fd : connections) close(fd);
  return 0;
}

// One line that never ends: sent until the first byte of an answer, a 400.
// Returns whether it came before 16 MiB: the system queues a few MiB
// between sender and launcher, so this says nothing of what the launcher
// took in, only that it answered.
bool endlessLine(int port) {
  constexpr std::size_t kLimit = 16 * 1024 * 1024;
  const int fd = connectTo(port);
  if (fd < 0) return false;
  const std::string head = "POST /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n1;a=";
  const std::string piece(4096, 'b');
  bool answered = false;
  std::size_t sent = 0;
  char reply[512];
  for (bool open = sendAll(fd, head); open && sent < kLimit; sent += piece.size()) {
    if (recv(fd, reply, sizeof reply, MSG_DONTWAIT) > 0) {
      answered = std::strncmp(reply, "HTTP/1.1 400", 12) == 0;
      break;
    }
    open = sendAll(fd, piece);
  }
  close(fd);
  return answered;
}

int endlessLines(int senders, int port, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::atomic<bool> sending{true};
  std::atomic<bool> bounded{true};
  std::atomic<long> lines{0};
  std::vector<double> samples;
  std::thread health([&] {
    std::string body;
    while (sending) {
      const auto start = Clock::now();
      if (get(port, "/api/health", body) != 200) bounded = false;
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < senders; ++i) {
    threads.emplace_back([&] {
      while (Clock::now() < end && bounded) {
        if (!endlessLine(port)) bounded = false;
        ++lines;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  sending = false;
  health.join();
  if (!bounded) {
    std::fprintf(stderr, "a line went unanswered, or health failed\n");
    return 1;
  }
  std::fprintf(stderr, "%ld lines refused\n", lines.load());
  printSamples(samples);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc >= 6 && std::strcmp(argv[1], "startup") == 0 && std::strcmp(argv[4], "--") == 0) {
    return startup(std::atoi(argv[2]), std::atoi(argv[3]), argv + 5);
  }
  if (argc == 5 && std::strcmp(argv[1], "latency") == 0) {
    return latency(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  }
  if (argc == 5 && std::strcmp(argv[1], "held-bodies") == 0) {
    return heldBodies(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (argc == 5 && std::strcmp(argv[1], "endless-lines") == 0) {
    return endlessLines(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  }
  std::fprintf(stderr,
               "usage: client startup RUNS PORT -- PROGRAM ARGS... | client latency COUNT PORT PATH |"
               " client held-bodies HELD PORT COUNT | client endless-lines SENDERS PORT SECONDS\n");
  return 2;
}
