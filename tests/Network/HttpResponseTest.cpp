/*
 * Drives the HTTP response parser without a socket or TLS. A small feeder hands it response bytes
 * one record at a time, gathers the body pieces and remembers whether the response completed or
 * failed, and the tests then look at both the gathered result and the connection record. Many
 * tests cut the same response at many places, since the parser has to carry its state from call to
 * call and give the same answer wherever a record ends. The others pin down where a body ends,
 * which malformed framing is refused, and when the connection may carry another request.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Network/HttpResponse.h"
#include "SocketTestSupport.h"

// A connection record fed response bytes directly, one "record" per call,
// each call's plaintext in its own buffer as the TLS client would hand it.
struct ResponseFeed {
  // Owned by the feeder: allocated zeroed in the constructor and freed in the destructor. It
  // carries the parser's state from one record to the next.
  DownloadConnection* c;
  // The whole body so far. Each call's result covers only its own record, so the pieces are joined
  // here.
  std::string body;
  // Once set, this and the failed flag stay set, since later results are only OR-ed in. Tests can
  // therefore check them after the last record.
  u32 complete = 0;
  u32 failed = 0;
  std::string endText;
  // Must hold the longest record a test feeds, because feed copies it in whole. The longest is the
  // header test with 12000 filler bytes.
  u8 plaintext[30000];
  // The limit is set after the record is cleared, so clearing can't overwrite it. The default of
  // 1000000 is the number that the oversize chunk message quotes.
  ResponseFeed(i64 maximum = 1000000) {
    c = (DownloadConnection*)calloc(1, sizeof(DownloadConnection));
    clearHttpResponse(c);
    c->maximumSize = maximum;
  }
  ~ResponseFeed() { free(c); }
  // As the driver, which ends the request once it completed or failed.
  void feed(const std::string& record) {
    if (complete || failed) return;
    memcpy(plaintext, record.data(), record.size());
    HttpsGetResult result = {};
    String end = emptyString();
    readHttpResponse(c, plaintext, (i64)record.size(), sizeof plaintext, &result, &end);
    // Taken over at once: decoding may happen in place, and the next call overwrites the plaintext
    // buffer.
    body.append((const char*)result.body.buffer, (size_t)result.body.position);
    EXPECT_GE(result.body.capacity, result.body.position);
    complete |= result.complete;
    failed |= result.failed;
    // Calls without a text leave the earlier one standing, so this ends up as the last message
    // reported.
    if (end.length) endText = text(end);
  }
  void feedAll(const std::vector<std::string>& records) {
    for (const std::string& r : records) feed(r);
  }
  // Tells the parser that the stream ended; 1 means the peer sent close_notify, 0 that it did not.
  // Unlike feed, it still reaches the parser after the response completed or failed.
  void close(u32 closeNotify) {
    HttpsGetResult result = {};
    closeHttpResponse(c, closeNotify, &result);
    complete |= result.complete;
    failed |= result.failed;
  }
};

// The header is 72 bytes and the body 10. Cuts at 1 and 78, for example, give "H", then the rest
// of the header with "012345", then "6789". Where both cuts are equal the middle record is empty,
// which must change nothing.
TEST(HttpResponse, HeaderAndBodyInOneRecordOrSplitAnywhere) {
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nLast-Modified: Tue, 01 Jul 2025\r\n\r\n0123456789";
  for (size_t cut1 = 1; cut1 < response.size(); cut1 += 7) {
    for (size_t cut2 = cut1; cut2 <= response.size(); cut2 += 11) {
      ResponseFeed f;
      f.feedAll({response.substr(0, cut1), response.substr(cut1, cut2 - cut1), response.substr(cut2)});
      EXPECT_EQ(f.body, "0123456789") << cut1 << " " << cut2;
      EXPECT_TRUE(f.complete);
      EXPECT_FALSE(f.failed);
      EXPECT_EQ(f.c->statusCode, 200);
      EXPECT_EQ(text(f.c->reason), "OK");
      EXPECT_EQ(text(f.c->lastModified), "Tue, 01 Jul 2025");
    }
  }
}

TEST(HttpResponse, HeaderNamesAndValues) {
  // A length of 0 alone would be ambiguous, so the record has a separate flag for whether a
  // Content-Length was seen. Rows without the field expect 0 in both.
  struct Case {
    std::string header;
    i64 contentLength;
    u32 hasContentLength;
    u32 chunked;
    u32 keepAlive;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\ncontent-length: 5\r\n", 5, 1, 0, 1},
      {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:5\r\n", 5, 1, 0, 1},  // no blank after the colon
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n", 5, 1, 0, 1},  // the same twice
      {"HTTP/1.1 200 OK\r\nContent-Length: 0007\r\n", 7, 1, 0, 1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n", 9223372036854775807, 1, 0, 1},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", 0, 0, 1, 1},
      {"HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: CHUNKED \r\n", 0, 0, 1, 1},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n", 0, 0, 0, 1},
      {"HTTP/1.1 200 OK\r\nno colon on this line\r\nContent-Length: 3\r\n", 3, 1, 0, 1},
      {"HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 3\r\n", 3, 1, 0, 0},
      {"HTTP/1.0 200 ok\r\nContent-Length: 3\r\n", 3, 1, 0, 0},
      {"HTTP/1.0 200 ok\r\nConnection: keep-alive\r\n", 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    ResponseFeed f;
    // Only the blank line is added, no body: the fields must be settled as soon as the header
    // ends. HTTP/1.1 keeps the connection unless told to close, HTTP/1.0 closes it unless told to
    // keep it. "gzip, chunked" does not count as chunked.
    f.feed(c.header + "\r\n");
    EXPECT_TRUE(f.c->headerComplete) << c.header;
    EXPECT_EQ(f.c->contentLength, c.contentLength) << c.header;
    EXPECT_EQ(f.c->hasContentLength, c.hasContentLength) << c.header;
    EXPECT_EQ(f.c->chunked, c.chunked) << c.header;
    EXPECT_EQ(f.c->keepAlive, c.keepAlive) << c.header;
  }
}

// Repeating the same length is allowed, but a differing or malformed one fails, even after a good
// one. 9223372036854775808 is one more than an i64 can hold and is reported as not being a number.
TEST(HttpResponse, ContentLengthThatLeavesTheEndUnknownFails) {
  const std::string notNumber = "The server sent a Content-Length that isn't a plain decimal number";
  struct Case {
    std::string fields;
    std::string endText;
  } cases[] = {
      {"Content-Length: 5\r\nContent-Length: 7\r\n", "The server sent two different Content-Length values: 5 and 7"},
      {"Content-Length: 7\r\nContent-Length: 7\r\nContent-Length: 70\r\n",
       "The server sent two different Content-Length values: 7 and 70"},
      {"Content-Length: -5\r\n", notNumber},
      {"Content-Length: +5\r\n", notNumber},
      {"Content-Length: 1 0\r\n", notNumber},
      {"Content-Length: 12abc\r\n", notNumber},
      {"Content-Length: 0x10\r\n", notNumber},
      {"Content-Length: 10, 10\r\n", notNumber},
      {"Content-Length:\r\n", notNumber},
      {"Content-Length: 12345678901234567890\r\n", notNumber},
      {"Content-Length: 9223372036854775808\r\n", notNumber},
      {"Content-Length: 5\r\nContent-Length: five\r\n", notNumber},
  };
  for (const Case& c : cases) {
    ResponseFeed f;
    // The five bytes of "hello" would satisfy a length of 5, so an empty body shows that neither
    // value was acted on.
    f.feed("HTTP/1.1 200 OK\r\n" + c.fields + "\r\nhello, and what follows");
    EXPECT_TRUE(f.failed) << c.fields;
    EXPECT_FALSE(f.complete) << c.fields;
    EXPECT_EQ(f.body, "") << c.fields;
    EXPECT_EQ(f.endText, c.endText) << c.fields;
    EXPECT_EQ(f.c->failure, (u32)HttpFailureContentLength) << c.fields;
    EXPECT_EQ(text(f.c->failureText), c.endText);
    EXPECT_EQ(f.c->keepAlive, 0u) << "the stream's framing is lost";
  }
  // Chunked coding decides the end; a Content-Length beside it is not read.
  ResponseFeed f;
  f.feed("HTTP/1.1 200 OK\r\nContent-Length: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n");
  EXPECT_TRUE(f.complete);
  EXPECT_EQ(f.body, "ok");
}

TEST(HttpResponse, InterimResponsesAreSkipped) {
  // The 103 response carries a Content-Length of 99 that must not survive into the final one: the
  // test expects 5, and a leftover 99 would either leave the body incomplete or clash with the
  // second value.
  const std::string response =
      "HTTP/1.1 100 Continue\r\n\r\n"
      "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\nContent-Length: 99\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nLast-Modified: Wed, 02 Jul 2025\r\n\r\nhello";
  // The cuts also fall inside and between the interim headers, so skipping one has to work when
  // its end and the next status line arrive in different records.
  for (size_t cut1 = 1; cut1 < response.size(); cut1 += 3) {
    for (size_t cut2 = cut1; cut2 <= response.size(); cut2 += 13) {
      ResponseFeed f;
      f.feedAll({response.substr(0, cut1), response.substr(cut1, cut2 - cut1), response.substr(cut2)});
      EXPECT_EQ(f.body, "hello") << cut1 << " " << cut2;
      EXPECT_TRUE(f.complete) << cut1 << " " << cut2;
      EXPECT_FALSE(f.failed);
      EXPECT_EQ(f.c->statusCode, 200);
      EXPECT_EQ(f.c->contentLength, 5);
      EXPECT_EQ(text(f.c->lastModified), "Wed, 02 Jul 2025");
    }
  }
  // 101 would switch protocols, which no request asks for.
  ResponseFeed f;
  f.feed("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n");
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.endText, "Received HTTP Code: 101");
}

// Both responses deliver the same body; only the surplus after the fifth byte differs. The surplus
// is neither delivered nor counted in bodyReceived, and it costs the connection its reuse.
TEST(HttpResponse, BytesBeyondTheAnnouncedLengthAreNotTheBody) {
  ResponseFeed f;
  f.feed("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_EQ(f.c->keepAlive, 1u);
  ResponseFeed g;
  g.feed("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloHTTP/1.1 200 OK");
  EXPECT_TRUE(g.complete);
  EXPECT_EQ(g.body, "hello");
  EXPECT_EQ(g.c->bodyReceived, 5);
  EXPECT_EQ(g.c->keepAlive, 0u) << "the next response would not start where it should";
}

// No further record needs to follow, so completion has to be reported by the call that reads the
// end of the header; waiting for body bytes would hang the request.
TEST(HttpResponse, ZeroLengthBodyCompletesWithTheHeader) {
  ResponseFeed f;
  f.feed("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(f.complete);
  EXPECT_EQ(f.body, "");
}

// Redirects fail like errors do, with no attempt to follow them. The body is withheld, so an error
// page can't be taken for the requested data, and the text gives the code without the server's
// reason phrase.
TEST(HttpResponse, OtherStatusCodesFailAndEndTheConnection) {
  for (int code : {404, 403, 500, 301}) {
    ResponseFeed f;
    f.feed("HTTP/1.1 " + std::to_string(code) + " Nope\r\nContent-Length: 4\r\n\r\nnope");
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.body, "");
    EXPECT_EQ(f.endText, "Received HTTP Code: " + std::to_string(code));
  }
}

// Sizes are hexadecimal: 1a is 26 letters and 000A is 10 digits, which with "hello" makes 41 body
// bytes. The extension after the semicolon and the trailer field must not show up in the body.
TEST(HttpResponse, ChunkedBodiesDecodeInPlaceAcrossRecords) {
  const std::string response =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n000A\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n";
  // A step of 1 puts each byte in its own record, splitting "1a" and every CR LF pair; the largest
  // step sends the response whole.
  for (size_t step = 1; step <= response.size(); step++) {
    ResponseFeed f;
    for (size_t at = 0; at < response.size(); at += step) f.feed(response.substr(at, step));
    EXPECT_EQ(f.body, "helloabcdefghijklmnopqrstuvwxyz0123456789") << step;
    EXPECT_TRUE(f.complete) << step;
    EXPECT_FALSE(f.failed) << step;
  }
  // The last chunk may come alone in a later record.
  ResponseFeed f;
  f.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n");
  // All the data has arrived, but only the chunk of size zero ends the body.
  EXPECT_FALSE(f.complete);
  f.feed("0\r\n\r\n");
  EXPECT_TRUE(f.complete);
  EXPECT_EQ(f.body, "abc");
  EXPECT_EQ(f.c->keepAlive, 1u);
  // Completion does not wait for the trailer's end, but a connection whose
  // response may not have ended carries no other request.
  ResponseFeed g;
  g.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n");
  EXPECT_TRUE(g.complete);
  EXPECT_EQ(g.c->keepAlive, 0u);
}

TEST(HttpResponse, BadChunkSizesFailInsteadOfOverflowing) {
  // A nonzero oversize marks the row whose size is well formed but above the limit: hex 100001 is
  // 1048577, more than 1000000. It also selects the expected failure kind, chunk too large rather
  // than bad framing.
  struct Case {
    std::string chunks;
    std::string endText;
    i64 oversize;
  } cases[] = {
      {"zz\r\n", "Error reading chunk length", 0},
      {"\r\n", "Error reading chunk length", 0},
      // Sizes that wrap or overflow size + 2 would spin the window thread.
      {"ffffffffffffffff\r\nabc", "Error reading chunk length", 0},
      {"7ffffffffffffffe\r\nabc", "Error reading chunk length", 0},
      {"10000000000000001\r\nabc", "Error reading chunk length", 0},
      {"100001\r\nabc", "Chunk of 1048577 bytes is larger than the 1000000 bytes allowed", 1048577},
      {std::string(120, '0') + "5\r\nhello", "Error reading chunk length", 0},
      // A size line is hex digits, an optional extension after ";", CR LF.
      {"5zz\r\nhello\r\n0\r\n\r\n", "Error reading chunk length", 0},
      {"5 \r\nhello\r\n", "Error reading chunk length", 0},
      {" 5\r\nhello\r\n", "Error reading chunk length", 0},
      {"+5\r\nhello\r\n", "Error reading chunk length", 0},
      {"0x5\r\nhello\r\n", "Error reading chunk length", 0},
      {"5\nhello\r\n", "Error reading chunk length", 0},
      {"5;a\rb\r\nhello\r\n", "Error reading chunk length", 0},
      // The two bytes after the data must be CR LF.
      {"5\r\nhelloXX0\r\n\r\n", "Chunk data isn't followed by CR LF", 0},
      {"5\r\nhello\r0\r\n\r\n", "Chunk data isn't followed by CR LF", 0},
      {"5\r\nhello\n\r0\r\n\r\n", "Chunk data isn't followed by CR LF", 0},
      {"3\r\nhello\r\n0\r\n\r\n", "Chunk data isn't followed by CR LF", 0},
  };
  for (const Case& c : cases) {
    ResponseFeed f;
    // Among the sizes, 7ffffffffffffffe plus the 2 bytes of CR LF passes the largest i64, and
    // 10000000000000001 has 17 digits and would wrap to 1 in 64 bits. Both must be refused before
    // any arithmetic uses them.
    f.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + c.chunks);
    EXPECT_TRUE(f.failed) << c.chunks;
    EXPECT_FALSE(f.complete);
    EXPECT_EQ(f.endText, c.endText) << c.chunks;
    EXPECT_EQ(f.c->oversizeChunk, c.oversize);
    EXPECT_EQ(text(f.c->failureText), c.endText);
    EXPECT_EQ(f.c->failure, c.oversize ? (u32)HttpFailureChunkTooLarge : (u32)HttpFailureChunkFraming);
  }
  // Blanks before the extension's ";" are allowed, and so is a bare ";".
  for (const char* line : {"5 ;name=value\r\n", "5\t; name\r\n", "5;\r\n", "00005\r\n"}) {
    ResponseFeed g;
    g.feed(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + line + "hello\r\n0\r\n\r\n");
    EXPECT_TRUE(g.complete) << line;
    EXPECT_EQ(g.body, "hello") << line;
  }
  // Leading zeros are not digits of the size.
  ResponseFeed f;
  // The size has more digits than a 64-bit value can need, yet it is just 5. The row with 120
  // zeros above still fails, so there is a limit to how long a size line may get.
  f.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000000005\r\nhello\r\n0\r\n\r\n");
  EXPECT_TRUE(f.complete);
  EXPECT_EQ(f.body, "hello");
}

// With neither a length nor chunks, the end of the stream is the only sign that the body is whole.
// Bytes are handed out as they arrive, but completion waits for the close, and only close_notify
// proves that nothing was cut off.
TEST(HttpResponse, BodyWithoutLengthEndsOnlyWithCloseNotify) {
  {
    ResponseFeed f;
    f.feed("HTTP/1.0 200 ok\r\nContent-type: text/plain\r\n\r\nfirst ");
    EXPECT_FALSE(f.complete);
    f.feed("second");
    EXPECT_FALSE(f.complete);
    f.close(1);
    EXPECT_TRUE(f.complete);
    EXPECT_FALSE(f.failed);
    EXPECT_EQ(f.body, "first second");
  }
  {
    ResponseFeed f;
    f.feed("HTTP/1.1 200 OK\r\n\r\npart of it");
    f.close(0);  // ended without close_notify: cut short, maybe by an attacker
    EXPECT_FALSE(f.complete);
    EXPECT_TRUE(f.failed);
  }
  {
    ResponseFeed f;
    // Only 9 of the 100 announced bytes arrive.
    f.feed("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
    f.close(1);  // a clean close does not complete a body of known length
    EXPECT_FALSE(f.complete);
    EXPECT_TRUE(f.failed);
  }
}

// The Content-Length and the blank line lie behind 12000 filler bytes, beyond what the header
// buffer takes, so the parser doesn't get to see the end of the header.
TEST(HttpResponse, HeaderLongerThanItsBufferNeverCompletes) {
  ResponseFeed f;
  f.feed("HTTP/1.1 200 OK\r\nX-Long: " + std::string(12000, 'x') + "\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_FALSE(f.c->headerComplete);
  EXPECT_FALSE(f.complete);
  // The writer stops exactly at the buffer's capacity: the excess is dropped, not written past the
  // end.
  EXPECT_EQ(f.c->headerWriter.position, HttpHeaderBufferCapacity);
}
