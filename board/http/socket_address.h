// Addresses as the served board's sockets take them: the one it serves at,
// from the host the command line names, and a client's, as the bytes its
// failed passwords count against.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

// The address to serve at: IPv4 or IPv6, in the form the socket wants.
struct SocketAddress {
    sockaddr_storage storage{};
    bool ipv6 = false;
};

// `host` (an IP address, or localhost) at `port`; false for anything else.
bool ResolveAddress(const std::string& host, std::uint16_t port, SocketAddress& address);

// A client's address as bytes: 4 for IPv4, 16 for IPv6; none without one.
std::string AddressBytes(const sockaddr* address);
