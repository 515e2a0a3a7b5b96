#pragma once
// Every service the system asks of an operating system, grouped by service.
// Each OS implements these in its own folder (Platform/Linux/), one file per
// service; nothing above this layer includes an OS header.
#include "Foundation/Types.h"

// ---- Time ------------------------------------------------------------------
// Program time in microseconds from a monotonic clock (nanoseconds / 1000, so
// it stays valid for centuries of uptime).
i64 osMonotonicMicroseconds();
// Wall clock as milliseconds since 1601-01-01 00:00 UTC.
i64 osMillisecondsSince1601Utc();
// Offset of local time from UTC in minutes at the given UTC instant
// (milliseconds since 1601); positive east of Greenwich.
i64 osLocalOffsetMinutes(i64 millisecondsSince1601Utc);

// ---- Memory: the state block and page allocations ------------------------------
// (none yet)

// ---- Threads and sleep ---------------------------------------------------------
// (none yet)

// ---- Random numbers ------------------------------------------------------------
// Fills count bytes from the system's cryptographic random generator. Returns
// false (leaving the buffer unspecified) only when the generator failed; keys
// must then not be made from it.
bool osRandomBytes(void* out, i64 count);

// ---- Files and directories -----------------------------------------------------
// (none yet)

// ---- Machine and user: app folder, names, BIOS, OS version ---------------------
// (none yet)

// ---- Window, OpenGL context and input ------------------------------------------
// (none yet)

// ---- Sound output --------------------------------------------------------------
// (none yet)

// ---- Sockets -------------------------------------------------------------------
// Non-blocking sockets. Every call answers an error code in the numbering the
// socket layer's texts use (Winsock's: 10035 would block, 10048 address in
// use, ...); 0 is success. Addresses travel as AddressRecords.
struct AddressRecord;

enum OsSocketError : i32 {
  OsSocketOk = 0,
  OsSocketWouldBlock = 10035,
  OsSocketInProgress = 10036,
  OsSocketAlreadyInProgress = 10037,
  OsSocketMessageTooLong = 10040,
  OsSocketFamilyNotSupported = 10047,
  OsSocketNetworkUnreachable = 10051,
  OsSocketAlreadyConnected = 10056,
};

// kind: 0 datagram UDP, 1 stream TCP, 3 stream RFCOMM, 4 raw UDP. Sockets are
// created non-blocking and close-on-exec.
i32 osSocketCreate(u8 family, u32 kind, i32* handle);
i32 osSocketSetNonBlocking(i32 handle);
i32 osSocketSetReceiveBuffer(i32 handle, i32 bytes);
i32 osSocketSetHeaderIncluded(i32 handle, u8 family);
i32 osSocketSetBroadcast(i32 handle);
// local: family 4 or 6 with an address and port (zero address = any).
i32 osSocketBind(i32 handle, u8 family, const AddressRecord* local);
i32 osSocketLocalPort(i32 handle, u16* port);
// Called once per poll: 10035 while the first attempt starts, 10037 while it
// runs, 0 once connected, 10056 after that, the failure once it failed (the
// next call starts a new attempt).
i32 osSocketConnect(i32 handle, const AddressRecord* remote);
i32 osSocketListen(i32 handle, i32 backlog);
// 10035 when nobody is waiting; the accepted socket is non-blocking.
i32 osSocketAccept(i32 handle, u8 family, i32* client, AddressRecord* source);
// Sends what it can: *sent may be less than length on a stream socket.
// destination null sends on a connected socket.
i32 osSocketSend(i32 handle, const void* data, u32 length, const AddressRecord* destination, u32* sent);
// 10035 when nothing is waiting. A datagram longer than capacity answers
// 10040 and is consumed, with *received its real length. source gets the
// family's sender address (family only on stream sockets).
i32 osSocketReceive(i32 handle, void* buffer, u32 capacity, u8 family, u32* received, AddressRecord* source);
void osSocketClose(i32 handle);
// Until the random-number service lands: fills out from the system generator.
bool osSocketRandomBytes(void* out, i64 size);

// ---- Network interfaces, gateway and DNS servers -------------------------------
struct String;
// Local addresses (port 0) with their interface names, in the system's order;
// filter 0 lists every family, 4 or 6 only that one. Answers the count.
i32 osListLocalAddresses(AddressRecord* addresses, String* names, i32 max, u32 familyFilter);
// The IPv4 gateway of the first wireless interface's default route; false
// when there is none.
bool osReadWifiGateway(AddressRecord* gateway);
// Up to max IPv4 DNS servers of the system (port 53); -1 when the system's
// configuration cannot be read.
i32 osReadDnsServers(AddressRecord* servers, i32 max);

// ---- H.264 decoder -------------------------------------------------------------
// (none yet)

// ---- PDF page rendering --------------------------------------------------------
// (none yet)

// ---- Bluetooth -----------------------------------------------------------------
// (none yet)

// ---- File picker ---------------------------------------------------------------
// (none yet)

// ---- Web links and clipboard ---------------------------------------------------
// (none yet)
