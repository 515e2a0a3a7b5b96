#pragma once
// The socket layer's engine: brings the platform socket to the configuration
// the owner asks for, step by step and without blocking, then sends what is
// queued and hands back at most one received packet.
#include "Network/Socket.h"

// interfaceName: empty or null for any, an interface's name or a local
// address text. remote is read in the client modes only.
void serviceSocket(ReceivedPacket* packet, Socket* socket, u8 family, u32 mode, u16 localPort,
                   const String* interfaceName, const AddressRecord* remote);
// The same call for a TCP client whose owner keeps its own stream buffer: a
// received packet lands straight in destination (at most room bytes, room
// above 0), so a download reads as much as its buffer takes in one system
// call and copies nothing. Other modes receive into the Socket as above.
void serviceSocketInto(ReceivedPacket* packet, Socket* socket, u8 family, u32 mode, u16 localPort,
                       const String* interfaceName, const AddressRecord* remote, u8* destination, u32 room);
// 1 when the Socket had been configured with a family.
u32 closeSocket(Socket* socket);
String socketErrorText(i32 errorCode);

// Bluetooth client at stage 4: true once the server's RFCOMM channel is
// known; until then it starts or polls the lookup and sets the status.
bool findBluetoothChannel(Socket* socket, i64 now);
