// The RTSP client's texts: replies cut from the stream and read, requests
// written.
#include <string.h>

#include "Cameras/RtspClient.h"
#include "Foundation/DecimalText.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Utf8.h"

// Case must match exactly. Gives the first offset at or after from, or -1, and a needle longer
// than the text is never compared, so nothing past length is read.
static i64 findBytes(const u8* text, i64 length, const char* needle, i64 from) {
  i64 n = (i64)strlen(needle);
  for (i64 i = from; i + n <= length; ++i) {
    if (memcmp(text + i, needle, (size_t)n) == 0) return i;
  }
  return -1;
}

static i64 findBytesIgnoringCase(const u8* text, i64 length, const char* needle, i64 from) {
  i64 n = (i64)strlen(needle);
  for (i64 i = from; i + n <= length; ++i) {
    if (equalsIgnoringCase(needle, text + i, n)) return i;
  }
  return -1;
}

// Replies are dropped lazily: takeRtspReply hands out a span that points into data, so the bytes
// must stay put until the next take or append calls this. Spans taken earlier are invalid from
// then on.
static void dropTakenReply(RtspReplyBuffer* b) {
  if (b->taken > 0) {
    memmove(b->data, b->data + b->taken, (size_t)(b->length - b->taken));
    b->length -= b->taken;
    b->taken = 0;
  }
}

void clearRtspReplies(RtspReplyBuffer* b) {
  b->length = 0;
  b->taken = 0;
}

i32 appendRtspStreamBytes(RtspReplyBuffer* b, const u8* data, i64 length) {
  dropTakenReply(b);
  // With 16000 bytes waiting and 500 new ones, only 384 fit: all 16500 count as dropped, the new
  // bytes among them.
  if (length > RtspReplyCapacity - b->length) {
    b->droppedBytes += (u32)(b->length + length);
    b->length = 0;
    return 0;
  }
  memcpy(b->data + b->length, data, (size_t)length);
  b->length += (i32)length;
  return 1;
}

Span takeRtspReply(RtspReplyBuffer* b) {
  dropTakenReply(b);
  // Empty lines between messages belong to none of them.
  i32 skip = 0;
  while (skip < b->length && (b->data[skip] == '\r' || b->data[skip] == '\n')) ++skip;
  // Marking the empty lines as taken lets the same helper remove them, so that the message starts
  // at data[0].
  if (skip) {
    b->taken = skip;
    dropTakenReply(b);
  }
  i64 headerEnd = findBytes(b->data, b->length, "\r\n\r\n", 0);
  if (headerEnd < 0) {
    // A full buffer without an empty line can never become a whole reply, so it is emptied to let
    // the stream go on.
    if (b->length == RtspReplyCapacity) {
      b->droppedBytes += (u32)b->length;
      b->length = 0;
    }
    return Span{nullptr, 0};
  }
  i64 bodyLength = 0;
  // The leading newline ties the match to the start of a header line, and the limit of headerEnd +
  // 2 keeps text in the body from matching. The 16 below is the length of this needle.
  i64 field = findBytesIgnoringCase(b->data, headerEnd + 2, "\nContent-Length:", 0);
  if (field >= 0) {
    i64 cursor = field + 16;
    skipSpacesAndTabs(b->data, &cursor, headerEnd);
    bodyLength = parseInteger(b->data, &cursor, headerEnd, 0);
    // A negative length would put the end of the reply inside its own headers.
    if (bodyLength < 0) bodyLength = 0;
  }
  // Checked before the addition below, so that a huge number cannot overflow total.
  if (bodyLength > RtspReplyCapacity) {
    b->droppedBytes += (u32)b->length;
    b->length = 0;
    return Span{nullptr, 0};
  }
  i64 total = headerEnd + 4 + bodyLength;
  if (total > RtspReplyCapacity) {
    b->droppedBytes += (u32)b->length;
    b->length = 0;
    return Span{nullptr, 0};
  }
  // The body is still arriving: nothing is marked as taken, and a later call reads the headers
  // again. With headerEnd at 120 and a Content-Length of 300 the reply is whole at 424 bytes.
  if (total > b->length) return Span{nullptr, 0};
  b->taken = (i32)total;
  return Span{b->data, total};
}

// A value that goes into a request line or header: it ends at the first
// space or control byte, and is not taken when it holds DEL or is no
// well-formed UTF-8 (bytes the text would drop), so no reply can add lines to
// our requests or have a changed value sent.
static String readToken(const u8* text, i64 length, i64 at, const char* stops) {
  i64 cursor = at;
  skipSpacesAndTabs(text, &cursor, length);
  i64 end = cursor;
  while (end < length && text[end] > 0x20 && !strchr(stops, text[end])) ++end;
  if (memchr(text + cursor, 0x7F, (size_t)(end - cursor)) || !isWellFormedUtf8(text + cursor, end - cursor)) {
    return emptyString();
  }
  return stringFromUtf8Bytes(text + cursor, end - cursor);
}

// Unlike readToken this keeps spaces, so a reason phrase of several words survives whole.
static String readLineText(const u8* text, i64 length, i64 at) {
  i64 cursor = at;
  skipSpacesAndTabs(text, &cursor, length);
  i64 end = cursor;
  while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
  return stringFromUtf8Bytes(text + cursor, end - cursor);
}

static i64 readInteger(const u8* text, i64 length, i64 at) {
  i64 cursor = at;
  return parseInteger(text, &cursor, length, 0);
}

// The state moves on to SETUP only when the SDP has a video section with a control of its own.
// Otherwise it stays as it was, though a Content-Base or session control already read is kept.
static void readDescribeReply(RtspClient* c, const u8* m, i64 length) {
  i64 base = findBytes(m, length, "Content-Base:", 0);
  if (base >= 0) c->contentBase = readToken(m, length, base + 13, "");
  i64 video = findBytes(m, length, "m=video ", 0);
  if (video < 0) return;
  // Session-level attributes come before the first media description; the
  // video's own run to the next one.
  i64 firstMedia = findBytes(m, length, "\nm=", 0);
  // With audio described at offset 200 and video at 400, the session's control is looked for
  // before 200 only, so the audio track's control is not mistaken for it.
  if (firstMedia < 0 || firstMedia > video) firstMedia = video;
  i64 sessionControl = findBytes(m, firstMedia, "a=control:", 0);
  if (sessionControl >= 0) {
    c->sessionControl = readToken(m, firstMedia, sessionControl + 10, "");
    // An empty control makes writeRtspControlUrl write the base alone, which is what "*" stands
    // for.
    if (stringEqualsCString(c->sessionControl, "*")) c->sessionControl = emptyString();
  }
  // The offset in video is that of the "m" itself, after its newline, so this search finds the
  // following section and not the video's own line.
  i64 nextMedia = findBytes(m, length, "\nm=", video);
  i64 videoEnd = nextMedia < 0 ? length : nextMedia;
  i64 mediaControl = findBytes(m, videoEnd, "a=control:", video);
  if (mediaControl < 0) return;
  c->mediaControl = readToken(m, videoEnd, mediaControl + 10, "");
  c->state = RtspSettingUp;
  c->lastRequestTime = 0;
}

static void readSetupReply(RtspClient* c, const u8* m, i64 length) {
  // Both needles are 10 bytes long, so one offset serves for either line ending. The stop
  // character below cuts parameters off: "abc;timeout=60" gives "abc".
  i64 session = findBytes(m, length, "\rSession: ", 0);
  if (session < 0) session = findBytes(m, length, "\nSession: ", 0);
  c->sessionId = session >= 0 ? readToken(m, length, session + 10, ";") : emptyString();
  i64 ports = findBytes(m, length, "server_port=", 0);
  if (ports >= 0) {
    i64 cursor = ports + 12;
    i64 rtp = parseInteger(m, &cursor, length, 0);
    // In "server_port=5000-5001" the first number leaves the cursor on the dash, and the second is
    // read one byte after it.
    i64 rtcp = cursor + 1 < length ? readInteger(m, length, cursor + 1) : 0;
    // Out-of-range numbers become 0 instead of wrapping: a cast alone would turn 65537 into port
    // 1.
    c->serverRtpPort = rtp > 0 && rtp < 65536 ? (u16)rtp : 0;
    c->serverRtcpPort = rtcp > 0 && rtcp < 65536 ? (u16)rtcp : 0;
  }
  // Each SETUP gets a new source number, and the top bit keeps it from ever being 0: after 0 comes
  // 0x80000001.
  c->ownSsrc = (c->ownSsrc + 1) | 0x80000000u;
  c->state = RtspSetUp;
}

void handleRtspReply(RtspClient* c, const u8* m, i64 length, i64 now) {
  if (length < 9 || memcmp(m, "RTSP/1.0 ", 9) != 0) return;
  c->lastReplyTime = now;
  i64 cursor = 9;
  c->statusCode = parseInteger(m, &cursor, length, 0);
  c->reasonPhrase = readLineText(m, length, cursor);
  i64 cseqAt = findBytes(m, length, "CSeq: ", 0);
  i64 cseq = cseqAt >= 0 ? readInteger(m, length, cseqAt + 6) : 0;
  // Any other status, whatever the state, starts the exchange over from DESCRIBE.
  if (c->statusCode != 200) {
    c->state = RtspDescribing;
    return;
  }
  // The Transport header tells a SETUP reply from the others, so a late SETUP reply is not taken
  // for the answer to PLAY, nor another reply for the answer to SETUP.
  bool transport = findBytes(m, length, "\rTransport: ", 0) >= 0 || findBytes(m, length, "\nTransport: ", 0) >= 0;
  switch (c->state) {
    case RtspDescribing: readDescribeReply(c, m, length); break;
    case RtspSettingUp:
      if (transport) readSetupReply(c, m, length);
      break;
    case RtspStartingPlay:
      if (!transport) c->state = RtspPlaying;
      break;
    case RtspAwaitingTeardown:
      // Matched by number, because a late success reply to an earlier request must not pass for
      // the end of the session.
      if (cseq == c->teardownCseq) c->state = RtspTornDown;
      break;
    default: break;
  }
}

static bool isAbsoluteRtspUrl(const String* s) {
  return (s->length >= 7 && equalsIgnoringCase("rtsp://", s->text, 7)) ||
         (s->length >= 8 && (equalsIgnoringCase("rtspu://", s->text, 8) || equalsIgnoringCase("rtsps://", s->text, 8)));
}

void writeRtspControlUrl(const RtspClient* c, const String* control, ByteWriter* w) {
  if (isAbsoluteRtspUrl(control)) {
    writeStringRef(control, w);
    return;
  }
  const String* base = c->contentBase.length ? &c->contentBase : &c->url;
  writeStringRef(base, w);
  // A base ending in "/live" and the control "track1" give "/live/track1"; an empty control adds
  // no slash.
  if (control->length && control->text[0] != '/' && (base->length == 0 || base->text[base->length - 1] != '/')) {
    writeByte('/', w);
  }
  writeStringRef(control, w);
}

// The first switch writes method and URL, the second the headers and the closing empty line; a
// kind added to one needs a case in the other. The CSeq is written as it stands, so the caller has
// to advance it.
void writeRtspRequest(const RtspClient* c, u32 kind, u16 rtpPort, u16 rtcpPort, ByteWriter* w) {
  switch (kind) {
    case RtspDescribe:
      writeCString("DESCRIBE ", w);
      writeStringRef(&c->url, w);
      break;
    case RtspSetup:
      writeCString("SETUP ", w);
      writeRtspControlUrl(c, &c->mediaControl, w);
      break;
    case RtspPlay:
      writeCString("PLAY ", w);
      writeRtspControlUrl(c, &c->sessionControl, w);
      break;
    default:
      writeCString("TEARDOWN ", w);
      writeStringRef(&c->url, w);
      break;
  }
  writeCString(" RTSP/1.0\r\nCSeq: ", w);
  writeSignedDecimal(c->cseq, w);
  switch (kind) {
    case RtspDescribe: writeCString("\r\nAccept: application/sdp\r\n\r\n", w); break;
    case RtspSetup:
      writeCString("\r\nTransport: RTP/AVP/UDP;unicast;client_port=", w);
      writeSignedDecimal(rtpPort, w);
      writeByte('-', w);
      writeSignedDecimal(rtcpPort, w);
      writeCString("\r\n\r\n", w);
      break;
    case RtspPlay:
      writeCString("\r\nSession: ", w);
      writeStringRef(&c->sessionId, w);
      writeCString("\r\nRange: npt=0.000-\r\n\r\n", w);
      break;
    default:
      writeCString("\r\nSession: ", w);
      writeStringRef(&c->sessionId, w);
      writeCString("\r\n\r\n", w);
      break;
  }
}

void parseRtspUrl(const String* url, AddressRecord* server, u32* transport) {
  // Only the fifth character tells rtspu from rtsp.
  bool udp = url->length > 4 && url->text[4] == 'u';
  i64 cursor = udp ? 8 : 7;
  *transport = udp ? 0 : 1;
  // A setting shorter than its scheme would otherwise start the address parser beyond the end of
  // the text.
  if (cursor > url->length) cursor = url->length;
  *server = parseAddressRecord(url->text, &cursor, url->length);
}
