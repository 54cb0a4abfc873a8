// The system's socket headers by one name, for the calls that are the same on
// every system (getaddrinfo and its list): BSD sockets on POSIX, Winsock 2
// on Windows. Everything else of the sockets is each system's own
// (socket_io_posix.cc, socket_io_windows.cc).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
