// The UDP back-end of datagram sockets.
//
// A socket bound to all addresses receives broadcasts as it is. A socket
// bound to one address (a loopback address 127.0.0.x, so that several
// programs share one machine) would not: broadcasts are delivered only to
// sockets bound to all addresses or to the broadcast address itself. So
// such a socket has a second one beside it, bound to its network's
// broadcast address with the address shared, which every program on that
// network holds alike; receiving reads from both.
#include "platform/datagram.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

struct UdpSocket {
  int fd = -1;
  int listener = -1;  // the broadcast listener of a socket bound to one address
  uint32_t bound = 0;
  uint16_t port = 0;
  uint32_t local = 0;      // the address peers see
  uint32_t broadcast = 0;  // where broadcasts go
};

sockaddr_in socketAddress(uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(port);
  return a;
}

bool isLoopback(uint32_t ip) { return (ip >> 24) == 127; }

// The machine's own address and its network's broadcast address: those of
// the interface that holds ip, or of the first interface that is up and
// not the loopback one when ip is 0.
void interfaceOf(uint32_t ip, uint32_t& local, uint32_t& broadcast) {
  local = ip ? ip : 0x7F000001u;
  broadcast = isLoopback(local) ? 0x7FFFFFFFu : 0xFFFFFFFFu;
  if (ip && isLoopback(ip)) return;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return;
  for (ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    bool wanted = ip ? a == ip : !(i->ifa_flags & IFF_LOOPBACK);
    if (!wanted) continue;
    local = a;
    if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr)
      broadcast = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
    break;
  }
  ::freeifaddrs(all);
}

int udpSocket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

bool udpProbe() {
  int fd = udpSocket();
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void udpClose(void* handle) {
  auto* s = static_cast<UdpSocket*>(handle);
  if (s->fd >= 0) ::close(s->fd);
  if (s->listener >= 0) ::close(s->listener);
  delete s;
}

void* udpOpen(uint32_t address, uint16_t port) {
  auto* s = new UdpSocket;
  s->bound = address;
  s->port = port;
  interfaceOf(address, s->local, s->broadcast);
  s->fd = udpSocket();
  sockaddr_in a = socketAddress(address, port);
  if (s->fd < 0 || ::bind(s->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    udpClose(s);
    return nullptr;
  }
  if (address) {
    s->listener = udpSocket();
    int one = 1;
    sockaddr_in b = socketAddress(s->broadcast, port);
    if (s->listener < 0 ||
        ::setsockopt(s->listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(s->listener, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
      // Without it the socket still works, only deaf to broadcasts.
      if (s->listener >= 0) ::close(s->listener);
      s->listener = -1;
    }
  }
  return s;
}

bool udpSetBroadcast(void* handle, bool on) {
  int value = on ? 1 : 0;
  return ::setsockopt(static_cast<UdpSocket*>(handle)->fd, SOL_SOCKET, SO_BROADCAST, &value,
                      sizeof value) == 0;
}

bool udpSetBuffers(void* handle, int32_t receiveBytes, int32_t sendBytes) {
  int fd = static_cast<UdpSocket*>(handle)->fd;
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes) == 0;
}

bool udpLocalAddress(const void* handle, NetAddress& out) {
  const auto* s = static_cast<const UdpSocket*>(handle);
  out = {s->local, s->port};
  return true;
}

NetAddress udpBroadcastAddress(const void* handle) {
  const auto* s = static_cast<const UdpSocket*>(handle);
  return {s->broadcast, s->port};
}

// The descriptor with a datagram waiting, -1 for none.
int waiting(const UdpSocket* s) {
  pollfd p[2] = {{s->fd, POLLIN, 0}, {s->listener, POLLIN, 0}};
  int n = s->listener >= 0 ? 2 : 1;
  if (::poll(p, nfds_t(n), 0) <= 0) return -1;
  for (int i = 0; i < n; i++)
    if (p[i].revents & POLLIN) return p[i].fd;
  return -1;
}

bool udpReadable(void* handle) { return waiting(static_cast<UdpSocket*>(handle)) >= 0; }

bool udpSend(void* handle, const NetAddress& to, const void* data, uint32_t bytes) {
  auto* s = static_cast<UdpSocket*>(handle);
  sockaddr_in a = socketAddress(to.ip, to.port);
  ssize_t n = ::sendto(s->fd, data, bytes, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return n == ssize_t(bytes);
}

int32_t udpReceive(void* handle, void* buffer, uint32_t capacity, uint32_t& length,
                   NetAddress& from) {
  auto* s = static_cast<UdpSocket*>(handle);
  int fd = waiting(s);
  if (fd < 0) return 0;
  sockaddr_in a{};
  socklen_t size = sizeof a;
  // MSG_TRUNC reports the datagram's whole length while copying no more
  // than capacity bytes.
  ssize_t n = ::recvfrom(fd, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&a), &size);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  length = uint32_t(n);
  from = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
  return 1;
}

}  // namespace

const DatagramBackend kUdpDatagrams = {
    "udp",           udpProbe,      udpOpen,         udpClose,
    udpSetBroadcast, udpSetBuffers, udpLocalAddress, udpBroadcastAddress,
    udpReadable,     udpSend,       udpReceive};
