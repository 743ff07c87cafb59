/* The floor of a hand-off: asks the running server for health as the
 * launcher's probe does, reads the reply and exits; status 0 if it carried
 * the health marker.
 *   floor_probe PORT */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  const int port = atoi(argv[1]);
  struct sockaddr_in address = {.sin_family = AF_INET,
                                .sin_port = htons((unsigned short)port),
                                .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  int server = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(server, (struct sockaddr *)&address, sizeof address) != 0) return 1;
  char request[128];
  const int length =
      snprintf(request, sizeof request, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n", port);
  if (write(server, request, (size_t)length) != length) return 1;
  char reply[1024];
  size_t got = 0;
  ssize_t n;
  while (got < sizeof reply && (n = read(server, reply + got, sizeof reply - got)) > 0) got += (size_t)n;
  return memmem(reply, got, "TIVAL-APP-V1", 12) ? 0 : 1;
}
