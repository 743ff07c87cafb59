#include "dll_search.h"

#ifdef _WIN32
// First: windows.h alone would bring in the old winsock.h, which clashes with it.
#include <winsock2.h>

#include <mswsock.h>
#include <windows.h>
#endif

#ifdef _WIN32

namespace tival {

void loadLibrariesFromSystemDirectoryOnly() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

namespace {

// An import of mswsock.dll, which is not one of Windows' known DLLs, would
// be looked for in the program's folder first, before main runs. Asio calls
// these two functions by name; they are defined here instead and reach the
// socket provider's own, which Winsock hands out at run time.
struct AcceptExtensions {
  LPFN_ACCEPTEX acceptEx;
  LPFN_GETACCEPTEXSOCKADDRS getAcceptExSockaddrs;
};

template <class Function>
Function extension(SOCKET socket, GUID id) {
  Function function = nullptr;
  DWORD bytes = 0;
  if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &bytes, nullptr,
               nullptr) != 0) {
    return nullptr;
  }
  return function;
}

// Looked up once, with the first socket that asks: AcceptEx always comes
// before GetAcceptExSockaddrs, which reads what it accepted.
const AcceptExtensions& acceptExtensions(SOCKET socket) {
  static const AcceptExtensions found{extension<LPFN_ACCEPTEX>(socket, WSAID_ACCEPTEX),
                                      extension<LPFN_GETACCEPTEXSOCKADDRS>(socket, WSAID_GETACCEPTEXSOCKADDRS)};
  return found;
}

}  // namespace

}  // namespace tival

extern "C" {

BOOL WINAPI AcceptEx(SOCKET listenSocket, SOCKET acceptSocket, PVOID outputBuffer, DWORD receiveDataLength,
                     DWORD localAddressLength, DWORD remoteAddressLength, LPDWORD bytesReceived,
                     LPOVERLAPPED overlapped) {
  const auto acceptEx = tival::acceptExtensions(listenSocket).acceptEx;
  if (!acceptEx) {
    WSASetLastError(WSAEOPNOTSUPP);
    return FALSE;
  }
  return acceptEx(listenSocket, acceptSocket, outputBuffer, receiveDataLength, localAddressLength, remoteAddressLength,
                  bytesReceived, overlapped);
}

VOID WINAPI GetAcceptExSockaddrs(PVOID outputBuffer, DWORD receiveDataLength, DWORD localAddressLength,
                                 DWORD remoteAddressLength, sockaddr** localAddress, LPINT localAddressSize,
                                 sockaddr** remoteAddress, LPINT remoteAddressSize) {
  tival::acceptExtensions(INVALID_SOCKET)
      .getAcceptExSockaddrs(outputBuffer, receiveDataLength, localAddressLength, remoteAddressLength, localAddress,
                            localAddressSize, remoteAddress, remoteAddressSize);
}

}  // extern "C"

#else

namespace tival {

void loadLibrariesFromSystemDirectoryOnly() {}

}  // namespace tival

#endif
