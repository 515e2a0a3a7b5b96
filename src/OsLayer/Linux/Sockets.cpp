// Non-blocking POSIX sockets standing in for overlapped Winsock: a would-block
// answer is the "pending" state, and errno values are mapped to the Winsock
// codes the socket layer's texts are written for.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Foundation/AddressRecord.h"
#include "OsLayer/OsIdle.h"
#include "OsLayer/OsLayer.h"

// BlueZ's RFCOMM address, declared here so the layer needs no Bluetooth headers.
enum { BluetoothAddressFamily = 31, RfcommProtocol = 3 };
struct RfcommAddress {
  sa_family_t family;
  u8 device[6];  // least significant byte first
  u8 channel;
};

i32 socketErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EAGAIN: return OsSocketWouldBlock;
    case EINPROGRESS: return OsSocketWouldBlock;
    case EALREADY: return OsSocketAlreadyInProgress;
    case EISCONN: return OsSocketAlreadyConnected;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case ENOBUFS: return 10055;
    case EACCES: return 10013;
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case ENFILE: return 10024;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return OsSocketMessageTooLong;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return OsSocketFamilyNotSupported;
    case EADDRINUSE: return OsSocketAddressInUse;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return OsSocketNetworkUnreachable;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case EPIPE: return 10054;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return 20000 + error;  // shown as an unrecognised code
  }
}

static i32 lastError() { return socketErrorFromErrno(errno); }

// The platform address of a record and its length. A Bluetooth record names
// a service, not a channel: the channel comes from the service discovery.
static socklen_t toSocketAddress(const AddressRecord* record, sockaddr_storage* out, u8 channel = 0) {
  memset(out, 0, sizeof *out);
  if (record->family == 4) {
    sockaddr_in* a = (sockaddr_in*)out;
    a->sin_family = AF_INET;
    a->sin_port = htons(record->port);
    memcpy(&a->sin_addr, record->address, 4);
    return sizeof *a;
  }
  if (record->family == AddressFamilyBluetooth) {
    RfcommAddress* a = (RfcommAddress*)out;
    a->family = BluetoothAddressFamily;
    const u8* device = (const u8*)record;
    for (i32 i = 0; i < 6; i++) a->device[i] = device[5 - i];
    a->channel = channel;
    return sizeof *a;
  }
  sockaddr_in6* a = (sockaddr_in6*)out;
  a->sin6_family = AF_INET6;
  a->sin6_port = htons(record->port);
  memcpy(&a->sin6_addr, record->address, 16);
  return sizeof *a;
}

static void fromSocketAddress(const sockaddr_storage* in, u8 family, AddressRecord* out) {
  memset(out, 0, sizeof *out);
  out->family = family;
  if (in->ss_family == AF_INET) {
    const sockaddr_in* a = (const sockaddr_in*)in;
    out->port = ntohs(a->sin_port);
    memcpy(out->address, &a->sin_addr, 4);
  } else if (in->ss_family == AF_INET6) {
    const sockaddr_in6* a = (const sockaddr_in6*)in;
    out->port = ntohs(a->sin6_port);
    memcpy(out->address, &a->sin6_addr, 16);
  }
}

// Every socket of the program is watched for arrivals, edge-triggered: the
// message loop at rest asks once a display period whether anything came,
// while whichever thread owns a socket reads it as before. Writable is not
// watched: each datagram sent would count as an arrival and keep the loop
// from resting. Each entry tells whether its socket is a stream's.
static int arrivalWatch = -1;
enum : u64 { StreamSocketMark = 1ull << 32 };

static void watchArrivals(int fd, bool stream) {
  int watch = __atomic_load_n(&arrivalWatch, __ATOMIC_ACQUIRE);
  if (watch < 0) {
    int made = epoll_create1(EPOLL_CLOEXEC);
    if (made < 0) return;
    watch = -1;
    if (__atomic_compare_exchange_n(&arrivalWatch, &watch, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      watch = made;
    } else {
      close(made);  // another thread made it first; watch holds its
    }
  }
  epoll_event event = {};
  event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
  event.data.u64 = (u64)(u32)fd | (stream ? (u64)StreamSocketMark : 0);
  // A closed socket leaves the watch by itself.
  epoll_ctl(watch, EPOLL_CTL_ADD, fd, &event);
}

// The watch itself, for a sleeper that waits on it among other descriptors
// (it is readable while an arrival is untaken); -1 before the first socket.
i32 socketArrivalWatchHandle() { return __atomic_load_n(&arrivalWatch, __ATOMIC_ACQUIRE); }

u32 osTakeSocketArrivals() {
  int watch = __atomic_load_n(&arrivalWatch, __ATOMIC_ACQUIRE);
  if (watch < 0) return 0;
  enum { Batch = 64 };
  epoll_event events[Batch];
  u32 kinds = 0;
  int n;
  do {
    n = epoll_wait(watch, events, Batch, 0);
    for (int i = 0; i < n; i += 1) {
      kinds |= (events[i].data.u64 & StreamSocketMark) ? (u32)OsArrivedOnStream : (u32)OsArrivedDatagram;
    }
  } while (n == Batch);
  return kinds;
}

i32 osSocketCreate(u8 family, u32 kind, i32* handle) {
  int domain = family == 4 ? AF_INET : family == 6 ? AF_INET6 : BluetoothAddressFamily;
  int type = SOCK_DGRAM, protocol = IPPROTO_UDP;
  switch (kind) {
    case 1:
    case 2: type = SOCK_STREAM; protocol = IPPROTO_TCP; break;
    case 3: type = SOCK_STREAM; protocol = RfcommProtocol; break;
    case 4: type = SOCK_RAW; protocol = IPPROTO_UDP; break;
    default: break;
  }
  int fd = socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (fd < 0) return lastError();
  if (domain == AF_INET6) {
    // One socket per family, as on the system this layer stands in for.
    int on = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  watchArrivals(fd, type == SOCK_STREAM);
  *handle = fd;
  return 0;
}

i32 osSocketSetNonBlocking(i32 handle) {
  int flags = fcntl(handle, F_GETFL);
  if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0) return lastError();
  return 0;
}

static i32 setIntOption(i32 handle, int level, int name, int value) {
  return setsockopt(handle, level, name, &value, sizeof value) < 0 ? lastError() : 0;
}

// A stream socket keeps the kernel's own buffer: setting SO_RCVBUF on Linux
// switches off the receive-window tuning, and a fixed 256 KB window caps a
// download polled once a frame at that much a frame. The tuned buffer starts
// at the system's default (128 KB here) and grows with the transfer.
i32 osSocketSetReceiveBuffer(i32 handle, i32 bytes) {
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM) return 0;
  return setIntOption(handle, SOL_SOCKET, SO_RCVBUF, bytes);
}
i32 osSocketSetBroadcast(i32 handle) { return setIntOption(handle, SOL_SOCKET, SO_BROADCAST, 1); }
i32 osSocketSetNoDelay(i32 handle) { return setIntOption(handle, IPPROTO_TCP, TCP_NODELAY, 1); }

i32 osSocketSetHeaderIncluded(i32 handle, u8 family) {
  if (family == 6) return setIntOption(handle, IPPROTO_IPV6, IPV6_HDRINCL, 1);
  return setIntOption(handle, IPPROTO_IP, IP_HDRINCL, 1);
}

i32 osSocketBind(i32 handle, u8 family, const AddressRecord* local) {
  AddressRecord record = *local;
  record.family = family;
  sockaddr_storage address;
  socklen_t length = toSocketAddress(&record, &address);
  return bind(handle, (sockaddr*)&address, length) < 0 ? lastError() : 0;
}

i32 osSocketLocalPort(i32 handle, u16* port) {
  sockaddr_storage address;
  socklen_t length = sizeof address;
  if (getsockname(handle, (sockaddr*)&address, &length) < 0) return lastError();
  AddressRecord record;
  fromSocketAddress(&address, 0, &record);
  *port = record.port;
  return 0;
}

i32 osSocketConnect(i32 handle, const AddressRecord* remote) {
  sockaddr_storage address;
  socklen_t length = toSocketAddress(remote, &address);
  if (connect(handle, (sockaddr*)&address, length) == 0) return 0;
  // Linux answers EALREADY while the attempt runs, 0 once it completes, the
  // failure once (then a new call starts over), like polling a Winsock connect.
  return lastError();
}

i32 osSocketConnectRfcomm(i32 handle, const AddressRecord* remote, u8 channel) {
  if (remote->family != AddressFamilyBluetooth || channel < 1 || channel > 30) return 10022;
  sockaddr_storage address;
  socklen_t length = toSocketAddress(remote, &address, channel);
  if (connect(handle, (sockaddr*)&address, length) == 0) return 0;
  return lastError();
}

i32 osSocketListen(i32 handle, i32 backlog) { return listen(handle, backlog) < 0 ? lastError() : 0; }

i32 osSocketAccept(i32 handle, u8 family, i32* client, AddressRecord* source) {
  sockaddr_storage address;
  socklen_t length = sizeof address;
  int fd = accept4(handle, (sockaddr*)&address, &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return lastError();
  watchArrivals(fd, true);
  *client = fd;
  fromSocketAddress(&address, family, source);
  return 0;
}

i32 osSocketSend(i32 handle, const void* data, u32 length, const AddressRecord* destination, u32* sent) {
  ssize_t n;
  if (destination) {
    sockaddr_storage address;
    socklen_t addressLength = toSocketAddress(destination, &address);
    n = sendto(handle, data, length, MSG_NOSIGNAL | MSG_DONTWAIT, (sockaddr*)&address, addressLength);
  } else {
    n = send(handle, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  if (n < 0) return lastError();
  *sent = (u32)n;
  return 0;
}

i32 osSocketReceive(i32 handle, u32 kind, u8 family, void* buffer, u32 capacity, u32* received,
                    AddressRecord* source) {
  bool datagram = kind == 0 || kind == 4;
  sockaddr_storage address;
  socklen_t length = sizeof address;
  memset(&address, 0, sizeof address);
  // MSG_TRUNC makes a datagram socket answer the datagram's real length; on a
  // stream it would discard data instead.
  ssize_t n = recvfrom(handle, buffer, capacity, MSG_DONTWAIT | (datagram ? MSG_TRUNC : 0),
                       datagram ? (sockaddr*)&address : nullptr, datagram ? &length : nullptr);
  if (n < 0) return lastError();
  *received = (u32)n;
  memset(source, 0, sizeof *source);
  source->family = family;
  if (datagram) fromSocketAddress(&address, family, source);
  if ((size_t)n > capacity) return OsSocketMessageTooLong;
  return 0;
}

void osSocketClose(i32 handle) {
  if (handle >= 0) close(handle);
}
