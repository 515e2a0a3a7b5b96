#pragma once
// Every download of the system is one slot of the DownloadTable: the requester
// starts it, polls its status once per frame, reads the body once the status
// is final and releases the slot. The download driver does the work.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"
#include "Network/TlsClient.h"
#include "Network/UrlParser.h"
#include "OsLayer/PageAllocation.h"

enum {
  DownloadSlotCount = 64,
  DownloadConnectionCount = 3,
  HttpRequestTextCapacity = 2000,
  HttpHeaderBufferCapacity = 10000,
  HttpChunkLineCapacity = 100,
  // Body bytes a connection keeps ahead of the backed part of its slot's
  // buffer, so the download goes on meanwhile: a few frames' worth.
  DownloadHeldBodyBytes = 1 << 20,
};

// Slot status codes: the FileStatus codes of the file service, so that
// fileResultToString gives their generic text.
enum DownloadStatus : u32 {
  DownloadQueued = 0,
  DownloadInProgress = 1,
  DownloadSucceeded = 2,
  DownloadTableFull = 5,
  DownloadFailed = 7,  // time-out, another server code, ended before the body
  DownloadForbidden = 8,
  DownloadNotFound = 9,  // 404, or the host could not be resolved
  DownloadBadRequest = 10,
  DownloadTooLarge = 11,
  DownloadAborted = 12,  // the connection ended while the body was arriving
  DownloadNoLength = 14,
  DownloadAllocationFailed = 16,
};

// Why a connection's request failed, where the response or the connection
// broke rather than the TLS session; the driver gives each its own status.
enum HttpFailure : u32 {
  HttpFailureNone = 0,
  HttpFailureContentLength = 1,  // two different values, or one that is no number
  HttpFailureChunkFraming = 2,   // a bad chunk-size line, or no CR LF after the data
  HttpFailureChunkTooLarge = 3,  // a chunk above the slot's maximum size
  HttpFailureConnectionLost = 4,  // the TCP connection ended without close_notify
  HttpFailureConnect = 5,        // refused, unreachable
};

struct DownloadSlot {
  // What a requester reads.
  i64 stored;  // body bytes stored so far
  i64 size;    // the Content-Length once known; the final size at success
  i32 capacity;  // bytes allocated for the body
  String lastModified;
  u8* body;  // a page allocation owned by the slot until it is released
  u32 status;
  String statusText;
  ParsedUrl url;  // its path points into requestText
  // The driver's.
  i64 startTime;
  i64 maximumSize;
  AddressRecord address;  // family 0 until resolved
  u8* request;
  i64 headerLength;
  u8* sendBuffer;
  i64 sendBufferSize;
  u8* requestBody;
  i64 requestBodySize;
  u32 releaseSendBuffer;
  // The body lands in a buffer made ready off the window thread (see
  // PreparedBody), owned by the connection until the body is whole; the
  // bytes ahead of its backed part wait in the connection's held bytes, and
  // once those are full, in the socket.
  u32 awaitingBody;  // AwaitedBody
  u8 requestText[HttpRequestTextCapacity];
};

enum AwaitedBody : u32 {
  AwaitedBodyNone = 0,
  AwaitedBodyArriving = 1,
  AwaitedBodyEnded = 2,  // the response ended: the whole body is landed or held
};

// A large body's buffer is reserved by a job on a worker thread, which then
// backs it a step at a time from the front (a first write to a fresh page
// can cost tens of microseconds, far too much for the window thread's
// frame) and says how far it got. The window thread fills what is backed as
// the body arrives and holds the rest, so a body need not wait for the whole
// reservation; once the body's length is known, or it ended, the window
// thread lowers wanted and the job stops there. The window thread sets size,
// request and wanted before it queues the job; the job writes buffer, then
// ready after each step, then done; the window thread takes the buffer for
// the slot, or frees it, only once done is set.
struct PreparedBody {
  i64 size;     // the request's largest body; the rest goes back once it ended
  u32 asked;    // a job was queued and its buffer not yet taken or dropped
  u32 request;  // the connection's request it was made for
  u8* buffer;   // null until reserved, and when it could not be
  i64 ready;    // bytes from the buffer's start backed so far
  i64 wanted;   // the job backs no further than this
  u32 done;
};
// The room a body did not need, given back by a job: a range the window
// thread cut off the body, set before the job is queued; the job clears it.
struct ReleasedRoom {
  PageRange range;
  u32 queued;  // set by the window thread, cleared by the job when done
};

// One operation's outcome for the connection's request.
struct HttpsGetResult {
  // This call's body bytes inside the TLS plaintext buffer: position = their
  // count, capacity = the room up to the buffer's end.
  ByteWriter body;
  u32 failed;
  u32 complete;
  u32 received;  // response bytes arrived in this call
};

// While a large body arrives on an established session, a job on a worker
// thread carries the connection's operations and lands the body in its
// buffer, so the body keeps pace with the server instead of with the
// window thread's frames and its per-frame budget. The window thread sets
// every field but stored, result and resultReady, then running, and
// queues the job; until the job clears running it touches neither the
// connection nor its socket and only reads stored, or sets stop. The job
// ends when told to, when the server pauses, or at the first operation that
// is more than body bytes that fit (the end of the body, a failure, too
// many bytes): it keeps that one in result for the window thread to finish.
struct BodyPump {
  u32 running;
  u32 stop;
  u32 resultReady;
  u32 request;  // the connection's request the job serves
  Socket* socket;
  u8* buffer;   // the prepared body buffer, backed up to limit bytes
  i64 limit;    // the announced length, or the slot's maximum
  u32 knownLength;
  i64 stored;   // body bytes in the buffer; the job's from its start
  HttpsGetResult result;
};

// The state of one of the three HTTPS connections; the response fields are
// cleared for every request, the TLS client may carry over.
struct DownloadConnection {
  u32 ended;  // the last operation completed or failed
  i64 bodyReceived;
  u32 headerComplete;
  i64 statusCode;
  String reason;
  i64 contentLength;  // 0 when none
  u32 chunked;
  String lastModified;
  i64 chunkLeft;  // the current chunk's bytes still to come, its CR LF included
  u8 chunkLine[HttpChunkLineCapacity];
  ByteWriter lineWriter;
  ByteWriter headerWriter;
  // Framing beyond the status line's three fields: a body without length
  // ends only with the server's close_notify; a server that says it closes
  // the connection gets no second request on it.
  u32 hasContentLength;
  u32 keepAlive;
  i64 maximumSize;      // the served slot's; bounds every chunk size
  i64 oversizeChunk;    // a chunk size above maximumSize, 0 when none
  i64 lastProgressTime;  // program time of the last response bytes
  // Content-Length faults found by the header parse: 1 a value that is no
  // plain decimal number, 2 two different values (the other in
  // otherContentLength).
  u32 lengthFault;
  i64 otherContentLength;
  u32 failure;  // HttpFailure
  String failureText;
  // The request went out on a session an earlier request left open; a
  // server may have closed that before it read the request, and a GET is
  // then sent once more on a new session.
  u32 reusedSession;
  u32 resent;
  const AddressRecord* serverAddress;
  const String* host;
  const u8* segmentStarts[3];  // request text, send buffer, request body
  i64 segmentLengths[3];
  i64 queued;  // request bytes placed in the send queue
  u32 servedBefore;  // 1 once the connection has taken a request
  AddressRecord previousAddress;
  String previousHost;
  TlsSendQueue sendQueue;
  u8 headerBuffer[HttpHeaderBufferCapacity];
  PreparedBody prepared;
  ReleasedRoom released;
  BodyPump pump;
  // Numbers the connection's requests, so a buffer made ready for one is
  // never taken for the next.
  u32 requestNumber;
  // Body bytes that arrived ahead of the backed part of the slot's buffer:
  // those from heldStart to heldLength still wait to land.
  i64 heldStart;
  i64 heldLength;
  u8 held[DownloadHeldBodyBytes];
  TlsClient tls;
};

struct DownloadTable {
  DownloadConnection connections[DownloadConnectionCount];
  u64 used;  // bit i: slot i is in use
  DownloadSlot slots[DownloadSlotCount];
  DownloadSlot sharedFailure;  // answered when all slots are in use
  i32 current[DownloadConnectionCount];  // 1 + the slot a connection serves, 0 none
};

// The product's User-Agent text.
extern const char* const HttpUserAgent;

// url: position = the text's length, buffer = the text. headers: complete
// lines, each ending in CR LF. Never returns null: a full table answers the
// shared failure slot (status 5).
DownloadSlot* startHttpRequest(const char* method, const ByteWriter* url, const u8* headers, i64 headerLength,
                               u8* sendBuffer, i64 sendBufferSize, const u8* requestBody, i64 requestBodySize,
                               u32 releaseSendBuffer, i64 maximumSize, DownloadTable* table);
// GET with the User-Agent line (unless extraHeaders begins with its own) and
// the extra header lines (null for none).
DownloadSlot* startHttpGet(const ByteWriter* url, const ByteWriter* extraHeaders, i64 maximumSize,
                           DownloadTable* table);
void writeBasicAuthorizationHeader(String user, String password, ByteWriter* w);
i32 isSameUrl(const ParsedUrl* a, const ParsedUrl* b);
// Frees the slot's body (and a send buffer it was to release) and clears its
// bit; the shared failure slot is left alone. A requester that keeps the body
// nulls the pointer first.
void releaseDownloadSlot(DownloadSlot* slot, DownloadTable* table);
