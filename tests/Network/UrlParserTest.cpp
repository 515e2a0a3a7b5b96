/*
 * Checks parseUrl against a table of expected fields and, row by row, against Python's urlsplit,
 * then tries an overlong host, broken UTF-8 and pseudo-random bytes. Inputs are wrapped in a
 * ByteWriter whose first two fields both hold the text length, without copying the text. A path
 * that comes back is a view into those same bytes and runs to their end, so the input must outlive
 * the result.
 */
#include "Network/UrlParser.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "Network/PeerProcess.h"
#include "Network/UrlSelfTest.h"
#include "TestSupport.h"

namespace {

struct UrlCase {
  const char* url;
  // Used when a host is found with no colon after it; a row without a host still expects port 0.
  u16 defaultPort;
  const char* scheme;
  const char* host;
  u16 port;
  const char* path;
  // Why python's urlsplit answers differently, or null when it must agree.
  const char* differs;
};

const UrlCase Cases[] = {
    {"rtsp://192.168.0.10:8554/H264Video", 0, "rtsp", "192.168.0.10", 8554, "/H264Video", nullptr},
    {"https://example.com", 443, "https", "example.com", 443, "", nullptr},
    {"https://example.com:8080", 443, "https", "example.com", 8080, "", nullptr},
    {"https://example.com:8080/a/b?q=1#frag", 443, "https", "example.com", 8080, "/a/b?q=1#frag", nullptr},
    {"http://tile.example.org/7/64/42.png", 443, "http", "tile.example.org", 443, "/7/64/42.png", nullptr},
    {"https://example.com/a:b/c", 443, "https", "example.com", 443, "/a:b/c", nullptr},
    {"ssh://10.0.0.1:22/", 22, "ssh", "10.0.0.1", 22, "/", nullptr},
    {"rtsp://cam.local/live0?x=1&y=2", 8554, "rtsp", "cam.local", 8554, "/live0?x=1&y=2", nullptr},
    {"udp://0.0.0.0:14550", 0, "udp", "0.0.0.0", 14550, "", nullptr},
    {"https://a.b.c.d.e/", 443, "https", "a.b.c.d.e", 443, "/", nullptr},
    {"HTTPS://Example.COM/Path", 443, "HTTPS", "Example.COM", 443, "/Path", "python folds scheme and host to lower case"},
    {"example.com/path", 443, "example.com/path", "", 0, "", "no scheme: python reads it all as a path"},
    {"https:/example.com", 443, "https", "", 0, "", "a single slash gives no host here"},
    {"https://user:pw@host.com/x", 443, "https", "user", 0, "", "no user-info: the user becomes the host"},
    {"https://host.com:70000/", 443, "https", "host.com", 4464, "/", "ports keep their low 16 bits; python refuses"},
    {"http://[::1]:8080/x", 80, "http", "[", 0, "", "no bracketed IPv6 hosts: the host stops at the first colon"},
    {"http://[FE80::1%25eth0]/x", 80, "http", "[FE80", 0, "", "no bracketed IPv6 hosts"},
    {"http://h:/x", 80, "http", "h", 0, "/x", "an empty port reads as 0; python takes the default"},
};

TEST(UrlParser, TableAgainstPythonUrlsplit) {
  std::string input;
  for (const UrlCase& c : Cases) input += std::string(c.url) + "\t" + std::to_string(c.defaultPort) + "\n";
  // Prints one line per input even when a ValueError is raised, which keeps output line i beside
  // Cases[i]. Query and fragment are joined back on because parseUrl leaves them in the path.
  const char* script =
      "import sys, urllib.parse\n"
      "for line in sys.stdin:\n"
      "  url, d = line.rstrip('\\n').split('\\t')\n"
      "  try:\n"
      "    p = urllib.parse.urlsplit(url)\n"
      "    path = p.path + ('?' + p.query if p.query else '') + ('#' + p.fragment if p.fragment else '')\n"
      "    port = p.port if p.port is not None else int(d)\n"
      "    print('\\t'.join([p.scheme, p.hostname or '', str(port), path]))\n"
      "  except ValueError as e:\n"
      "    print('error')\n";
  std::vector<std::string> python = runPythonLines(script, input);
  ASSERT_EQ(python.size(), ARRAY_COUNT(Cases));

  for (i64 i = 0; i < ARRAY_COUNT(Cases); i++) {
    const UrlCase& c = Cases[i];
    SCOPED_TRACE(c.url);
    ByteWriter source = {(i64)strlen(c.url), (i64)strlen(c.url), 0, (u8*)c.url};
    ParsedUrl url = parseUrl(&source, c.defaultPort);
    std::string path = url.path.position ? std::string((const char*)url.path.buffer, url.path.position) : "";
    EXPECT_EQ(text(url.scheme), c.scheme);
    EXPECT_EQ(text(url.host), c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(url.path.capacity, url.path.position);
    if (url.path.position) {
      EXPECT_EQ(url.path.buffer, (const u8*)c.url + strlen(c.url) - path.size());
    }
    std::string ours = text(url.scheme) + "\t" + text(url.host) + "\t" + std::to_string(url.port) + "\t" + path;
    // A row with a reason must really differ, so it fails once both sides agree.
    if (c.differs)
      EXPECT_NE(ours, python[i]) << "expected to differ: " << c.differs;
    else
      EXPECT_EQ(ours, python[i]);
  }
}

// The host keeps 253 of its 300 characters, yet parsing must run past the other 47 to reach the
// port and path.
TEST(UrlParser, LongHostIsCutAndPathStillFound) {
  std::string url = "https://" + std::string(300, 'h') + ":81/p?q";
  ByteWriter source = {(i64)url.size(), (i64)url.size(), 0, (u8*)url.data()};
  ParsedUrl parsed = parseUrl(&source, 443);
  EXPECT_EQ(parsed.host.length, 253);
  EXPECT_EQ(parsed.host.truncated, 1);
  EXPECT_EQ(parsed.port, 81);
  EXPECT_EQ(std::string((const char*)parsed.path.buffer, parsed.path.position), "/p?q");
}

TEST(UrlParser, MalformedUtf8EndsTheHostWithoutAPath) {
  const char url[] = "https://ab\xff/cd";
  ByteWriter source = {(i64)sizeof url - 1, (i64)sizeof url - 1, 0, (u8*)url};
  ParsedUrl parsed = parseUrl(&source, 443);
  EXPECT_EQ(text(parsed.host), "ab");
  // 0xff cannot occur in UTF-8, so parsing ends after "ab" with no colon seen, and the default
  // port stands.
  EXPECT_EQ(parsed.port, 443);
  EXPECT_EQ(parsed.path.position, 0);
}

TEST(UrlParser, ArbitraryBytesNeverReadOutside) {
  u32 seed = 12345;
  for (i32 round = 0; round < 20000; round++) {
    u8 buffer[40];
    // Lengths run from 0 to 39. The seed is fixed, so a failing round can be repeated.
    i64 length = (seed >> 8) % 40;
    for (i64 i = 0; i < length; i++) {
      seed = seed * 1103515245 + 12345;
      static const char alphabet[] = "ab:/0123456789[]@?\x80\xc3\xff";
      buffer[i] = (u8)alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    // Steps the seed even after an empty round; without it a length of 0 would repeat for all
    // later rounds.
    seed = seed * 1103515245 + 12345;
    ByteWriter source = {length, length, 0, buffer};
    ParsedUrl parsed = parseUrl(&source, 1);
    if (parsed.path.position) {
      ASSERT_GE(parsed.path.buffer, buffer);
      ASSERT_EQ(parsed.path.buffer + parsed.path.position, buffer + length);
      ASSERT_EQ(*parsed.path.buffer, '/');
    }
  }
}

}  // namespace

TEST(UrlParser, SelfTestPasses) { EXPECT_EQ(testUrlParsing(), 0); }
