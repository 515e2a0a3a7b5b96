#include <gtest/gtest.h>

#include <string>

#include "DownloadTestSupport.h"
#include "Network/DownloadTable.h"

static std::string requestHeader(const DownloadSlot* slot) {
  return std::string((const char*)slot->request, (size_t)slot->headerLength);
}

TEST(DownloadTable, FullTableAnswersTheSharedFailureSlotThenTheLowestFreeSlot) {
  DownloadBox box;
  DownloadSlot* slots[DownloadSlotCount];
  for (i32 i = 0; i < DownloadSlotCount; i++) {
    slots[i] = box.get("https://example.com/" + std::to_string(i));
    ASSERT_EQ(slots[i], &box.table->slots[i]);
    EXPECT_EQ(slots[i]->status, DownloadQueued);
  }
  DownloadSlot* refused = box.get("https://example.com/65");
  EXPECT_EQ(refused, &box.table->sharedFailure);
  EXPECT_EQ(refused->status, DownloadTableFull);
  EXPECT_EQ(text(refused->statusText), "Too many open files. Report this bug to Sorvane.");
  u64 used = box.table->used;
  releaseDownloadSlot(refused, box.table);
  EXPECT_EQ(box.table->used, used);

  releaseDownloadSlot(slots[17], box.table);
  releaseDownloadSlot(slots[40], box.table);
  EXPECT_EQ(box.get("https://example.com/again"), slots[17]);
}

TEST(DownloadTable, BadUrlsAreRefusedWithTheirTexts) {
  struct Case {
    std::string url;
    std::string text;
  } cases[] = {
      {"ftp://example.com/file", "Scheme ftp isn't http or https"},
      {"HTTPS://example.com/file", "Scheme HTTPS isn't http or https"},
      {"example.com/tiles/1.png", "Scheme example.com/tiles/1.png isn't http or https"},
      {"https:///tiles/1.png", "Failed to parse the domain of https:///tiles/1.png"},
      {"", "Failed to parse the scheme of "},
      // The URL comes from files and settings: nothing in it may end the
      // request line or add a header line.
      {"https://example.com/a b", "The URL https://example.com/a b holds a blank or a control character"},
      {"https://example.com/a\r\nX-Injected: 1",
       "The URL https://example.com/a%0D%0AX-Injected: 1 holds a blank or a control character"},
      {"https://example.com/a\x01", "The URL https://example.com/a%01 holds a blank or a control character"},
      {"https://exa\tmple.com/", "The URL https://exa%09mple.com/ holds a blank or a control character"},
      {"https://example.com/" + std::string(2000, 'a'), "The http header is more than 2000 bytes long"},
  };
  for (const Case& c : cases) {
    DownloadBox box;
    DownloadSlot* slot = box.get(c.url);
    EXPECT_EQ(slot->status, DownloadBadRequest) << c.url;
    EXPECT_EQ(text(slot->statusText), c.text);
    EXPECT_TRUE(box.table->used & 1) << "a refused request still holds its slot";
    // The driver never serves it.
    box.frame();
    EXPECT_EQ(slot->status, DownloadBadRequest);
  }
}

TEST(DownloadTable, RequestTextHasTheTargetHostAndUserAgent) {
  struct Case {
    std::string url;
    std::string headers;
    std::string request;
  } cases[] = {
      {"https://example.com", "", "GET / HTTP/1.1\r\nHost: example.com\r\nUser-Agent: Sorvane Flight\r\n\r\n"},
      {"http://example.com:8443/tiles/3/5/2.png?key=1", "",
       "GET /tiles/3/5/2.png?key=1 HTTP/1.1\r\nHost: example.com\r\nUser-Agent: Sorvane Flight\r\n\r\n"},
      {"https://example.com/x", "User-Agent: Other\r\n", "GET /x HTTP/1.1\r\nHost: example.com\r\nUser-Agent: Other\r\n\r\n"},
      {"https://example.com/x", "user-agent: other\r\n",
       "GET /x HTTP/1.1\r\nHost: example.com\r\nUser-Agent: Sorvane Flight\r\nuser-agent: other\r\n\r\n"},
      {"https://example.com/x", "Accept: */*\r\nX-Key: \xC3\xA9\xFF!\r\n",
       "GET /x HTTP/1.1\r\nHost: example.com\r\nUser-Agent: Sorvane Flight\r\nAccept: */*\r\nX-Key: \xC3\xA9!\r\n\r\n"},
  };
  for (const Case& c : cases) {
    DownloadBox box;
    DownloadSlot* slot = box.get(c.url, 1000, c.headers);
    EXPECT_EQ(slot->status, DownloadQueued) << text(slot->statusText);
    EXPECT_EQ(requestHeader(slot), c.request);
  }
  DownloadBox box;
  std::string url = "https://example.com:8443/a?b";
  DownloadSlot* slot = box.get(url);
  EXPECT_EQ(slot->url.port, 8443);
  // The slot keeps its own copy of the path.
  url.assign(url.size(), 'z');
  EXPECT_EQ(std::string((const char*)slot->url.path.buffer, (size_t)slot->url.path.position), "/a?b");
}

TEST(DownloadTable, HeaderLinesMustEndInCrLf) {
  for (std::string headers : {"X-A: 1", "X-A: 1\nX-B: 2\r\n", "X-A: 1\r\rX-B: 2\r\n", "X-A: \x01\r\n"}) {
    DownloadBox box;
    DownloadSlot* slot = box.get("https://example.com/", 1000, headers);
    EXPECT_EQ(slot->status, DownloadBadRequest) << headers;
    EXPECT_EQ(text(slot->statusText), "The http header holds a line that does not end in CR LF");
  }
}

TEST(DownloadTable, BasicAuthorizationIsBase64OfUserColonPassword) {
  struct Case {
    const char* user;
    const char* password;
    const char* line;
  } cases[] = {
      {"", "", "Authorization: Basic Og==\r\n"},
      {"Aladdin", "open sesame", "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
      {"ab", "c", "Authorization: Basic YWI6Yw==\r\n"},
      {"a_user_name_here", "p@ss:w0rd!?x", "Authorization: Basic YV91c2VyX25hbWVfaGVyZTpwQHNzOncwcmQhP3g=\r\n"},
  };
  for (const Case& c : cases) {
    u8 buffer[200];
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    writeBasicAuthorizationHeader(stringFromCString(c.user), stringFromCString(c.password), &w);
    EXPECT_EQ(std::string((const char*)buffer, (size_t)w.position), c.line);
  }
  // A line that does not fit leaves the writer overflowed.
  u8 small[30];
  ByteWriter w = makeByteWriter(small, sizeof small);
  writeBasicAuthorizationHeader(makeString("someone"), makeString("a long password"), &w);
  EXPECT_EQ(w.overflow, 1);
}

TEST(DownloadTable, SameUrlComparesSchemeHostPortAndPathExactly) {
  DownloadBox box;
  DownloadSlot* a = box.get("https://example.com/a/b.png");
  EXPECT_TRUE(isSameUrl(&a->url, &box.get("https://example.com/a/b.png")->url));
  EXPECT_FALSE(isSameUrl(&a->url, &box.get("http://example.com/a/b.png")->url));
  EXPECT_FALSE(isSameUrl(&a->url, &box.get("https://Example.com/a/b.png")->url));
  EXPECT_FALSE(isSameUrl(&a->url, &box.get("https://example.com:444/a/b.png")->url));
  EXPECT_FALSE(isSameUrl(&a->url, &box.get("https://example.com/a/b.PNG")->url));
}

TEST(DownloadTable, LoggedUrlsLoseCredentialsAndQuery) {
  struct Case {
    const char* url;
    const char* logged;
  } cases[] = {
      {"https://maps.example.com/v1/tile/3/5/2.png?apiKey=0123456789abcdef", "https://maps.example.com/v1/tile/3/5/2.png"},
      {"https://user:secret@host.example.com/path#frag", "https://host.example.com/path"},
      {"https://us@er:se@cret@host/x?y", "https://host/x"},
      {"/elevation_maps/srtm/west/n42_w123_1arc_v3_bil.zip?token=1", "/elevation_maps/srtm/west/n42_w123_1arc_v3_bil.zip"},
      {"https://host/a\r\nb", "https://host/a%0D%0Ab"},
      {"no scheme at all", "no scheme at all"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(stringFromUrlForLog((const u8*)c.url, (i64)strlen(c.url))), c.logged);
  }
}
