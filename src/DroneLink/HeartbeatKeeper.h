#pragma once
// The ground-station HEARTBEAT while the window thread is held up: a slow
// swap, a loaded machine or a long frame must not leave the vehicle without
// one for seconds (ArduPilot's ground-station failsafe fires after 5 s of
// none). The window thread lends the keeper the drone socket's handle, the
// vehicle's address and the link's sequence counter at the end of its link
// step, and takes them back before it touches the socket again; while they
// are lent the keeper's thread sends a HEARTBEAT itself whenever none went
// for HeartbeatKeeperDelay. A lease ends them: a window thread that has not
// run its link for HeartbeatLeaseMicroseconds is hung, and the vehicle should
// see it. What the keeper sent reaches the flight log once taken back, as
// every datagram of the station does. A connected stream (TCP, Bluetooth) is
// lent only while nothing of the window thread's is in flight on it, so the
// keeper's frames fall between whole frames; a frame the stream took only
// part of is finished by the window thread before anything else.
#include "Foundation/AddressRecord.h"

struct Socket;
struct LinkStatistics;
struct FlightLogger;

enum : i64 {
  HeartbeatKeeperDelay = 1000000,
  HeartbeatKeeperPollMilliseconds = 50,
  HeartbeatLeaseMicroseconds = 10000000,
  HeartbeatKeeperRecordCount = 16,
  HeartbeatKeeperFrameLength = 17,  // a MAVLink 1 HEARTBEAT
};

enum HeartbeatKeeperState : u32 {
  HeartbeatKept = 0,     // the window thread holds everything
  HeartbeatLent = 1,     // the keeper may send
  HeartbeatSending = 2,  // the keeper is sending
};

// Lives for the whole run in the drone link's state; its fields belong to
// whoever holds it as the state word says (compare-and-swap, no lock).
struct HeartbeatKeeper {
  u32 state;  // HeartbeatKeeperState
  i32 handle;
  u8 stream;  // a connected stream: sent without an address
  AddressRecord destination;
  u16 senderIds;
  u8 sequence;        // the link's counter while lent
  i64 lastSentTime;   // of the last HEARTBEAT, the window thread's or the keeper's
  i64 leaseEnd;
  // What the keeper sent while lent, for the outgoing statistics.
  u32 sentCount;
  u8 sentSequences[HeartbeatKeeperRecordCount];
  i64 sentTimes[HeartbeatKeeperRecordCount];
  u8 sentFrames[HeartbeatKeeperRecordCount][HeartbeatKeeperFrameLength];
  // Bytes of the last frame a stream took, when it took less than the whole
  // frame (0 otherwise): the keeper sends no more until taken back.
  u32 partialLength;
};

// Window thread, end of the link step: lends the socket when it is an open
// UDP socket or a connected stream with nothing queued or partly sent (else
// the keeper's frame could fall between two halves of one of its own).
void lendHeartbeat(HeartbeatKeeper* keeper, const Socket* socket, const AddressRecord& destination, u16 senderIds,
                   u8 sequence, i64 lastHeartbeatTime, i64 now);
// Window thread, before it touches the socket or the counter again: takes
// everything back (waiting out a send in progress), counts the keeper's
// HEARTBEATs in the statistics and the flight log (at the times they went),
// and answers whether the keeper sent any; *sequence and *lastHeartbeatTime
// follow what it sent. Nothing when nothing was lent. The rest of a frame a
// stream took only part of is queued first on socket, when it is still the
// connection the keeper was lent.
bool takeHeartbeatBack(HeartbeatKeeper* keeper, Socket* socket, u8* sequence, i64* lastHeartbeatTime,
                       LinkStatistics* statistics, FlightLogger* logger);
// The keeper's thread, until the system stops: it sleeps until a HEARTBEAT
// is due, or until a lend (HeartbeatKeeperThread.h).
void runHeartbeatKeeper(HeartbeatKeeper* keeper);
// One look of the keeper at the time given (program time, the link's
// clock); true when it sent.
bool keepHeartbeat(HeartbeatKeeper* keeper, i64 now);
