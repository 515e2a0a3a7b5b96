#pragma once
// The second half of a service call, once the Socket is set up: finish the
// send in progress, send what is queued, deliver at most one packet.
#include "Network/Socket.h"

void serviceSocketInputOutput(ReceivedPacket* packet, Socket* socket);
// Sends the queue of a serving UDP socket or a connected stream now and
// receives nothing: what a slow frame queued leaves at once instead of at the
// next service call. A failed send closes the socket as a service call would
// (true: what was built on the connection starts over); the next call opens
// it again.
bool sendQueuedDatagrams(Socket* socket);
void setReceiveIdle(ReceiveOperation* operation, u8* buffer);
// Closes a TCP-server client; a slot partly sent to it is dropped.
void closeTcpClient(Socket* socket, i32 index);
