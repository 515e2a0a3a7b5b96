#pragma once
// The response side of an HTTPS GET: the status line, the header fields the
// download driver needs, and the body framing (Content-Length, chunked, or up
// to the server's close_notify), read from the plaintext of each TLS call.
#include "Network/DownloadTable.h"

// Clears the per-request response fields; the writers start empty.
void clearHttpResponse(DownloadConnection* connection);
// Takes one call's plaintext. Interim (1xx) responses are skipped. Chunked
// bodies are decoded in place, so the body bytes of the call come out
// contiguous inside data. A nonempty endText asks the caller to end the TLS
// connection with it; a failure of the response's framing also sets the
// connection's failure and failure text.
void readHttpResponse(DownloadConnection* connection, u8* data, i64 length, i64 capacity, HttpsGetResult* result,
                      String* endText);
// The TLS connection is over: a body that runs to the end of the connection
// is complete only when the server ended it with close_notify.
void closeHttpResponse(DownloadConnection* connection, u32 closeNotify, HttpsGetResult* result);
// The header buffer parsed from its start; 1 when the empty line is in it
// (*bodyStart is then the offset just past it).
i32 parseHttpResponseHeader(DownloadConnection* connection, i64* bodyStart);
