#pragma once
// The socket layer's engine: brings the platform socket to the configuration
// the owner asks for, step by step and without blocking, then sends what is
// queued and hands back at most one received packet.
#include "Network/Socket.h"

// interfaceName: empty or null for any, an interface's name or a local
// address text. remote is read in the client modes only.
void serviceSocket(ReceivedPacket* packet, Socket* socket, u8 family, u32 mode, u16 localPort,
                   const String* interfaceName, const AddressRecord* remote);
// 1 when the Socket had been configured with a family.
u32 closeSocket(Socket* socket);
String socketErrorText(i32 errorCode);
