/*
 * Checks the debug text ring: appends copy bytes at writeIndex and go on at the start when the end
 * is reached, and wrapped records that this has happened. A read gives the text from oldest to
 * newest, or just the newest part if the caller's buffer is small. The tests go from single
 * appends over the wrap to several threads at once, and end with the ring that the whole process
 * shares.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Foundation/DebugOutput.h"

// Shared by the tests, so each one that uses this ring has to reset it first.
static DebugOutput ring;
static u8 readBack[DebugOutputSize];

// Writes the fields directly, so it may only run while no other thread uses the ring.
static void resetRing() {
  memset(ring.text, 0, sizeof ring.text);
  ring.writeIndex = 0;
  ring.wrapped = 0;
}

static std::string contentOf(DebugOutput* r) {
  i64 n = readDebugRing(r, readBack, sizeof readBack);
  return std::string((const char*)readBack, (size_t)n);
}

TEST(DebugOutput, AppendAndRead) {
  resetRing();
  appendBytesToDebugRing(&ring, (const u8*)"abc\n", 4);
  EXPECT_EQ(ring.writeIndex, 4);
  EXPECT_EQ(ring.wrapped, 0u);
  EXPECT_EQ(contentOf(&ring), "abc\n");
  appendBytesToDebugRing(&ring, (const u8*)"", 0);
  EXPECT_EQ(ring.writeIndex, 4);
}

TEST(DebugOutput, WrapsAroundTheEnd) {
  resetRing();
  ring.writeIndex = 65530;
  appendBytesToDebugRing(&ring, (const u8*)"0123456789", 10);
  // 65530 + 10 = 65540, less the ring's 65536 bytes is 4: six digits go to the end and four to the
  // start.
  EXPECT_EQ(ring.writeIndex, 4);
  EXPECT_EQ(ring.wrapped, 1u);
  EXPECT_EQ(ring.text[65535], '5');
  EXPECT_EQ(ring.text[3], '9');
  std::string content = contentOf(&ring);
  // Once wrapped, a read skips the byte at writeIndex and gives the other 65535, here mostly the
  // zeros left by the reset.
  EXPECT_EQ(content.size(), 65535u);
  EXPECT_EQ(content.substr(content.size() - 9), "123456789");  // starts at byte 5
}

TEST(DebugOutput, FilledToTheLastByteCountsAsWrapped) {
  resetRing();
  std::string fill(65535, 'x');
  fill[0] = 'A';
  appendBytesToDebugRing(&ring, (const u8*)fill.data(), (i64)fill.size());
  // The index stands on the last byte, which is still unwritten. Reading starts one past it, at
  // byte 0, so the fill comes back complete.
  EXPECT_EQ(ring.writeIndex, 65535);
  EXPECT_EQ(ring.wrapped, 1u);
  EXPECT_EQ(contentOf(&ring), fill);
  // A text longer than the ring leaves its own last bytes.
  std::string huge(70000, 'y');
  huge[69999] = 'Z';
  appendBytesToDebugRing(&ring, (const u8*)huge.data(), (i64)huge.size());
  std::string content = contentOf(&ring);
  EXPECT_EQ(content.back(), 'Z');
  EXPECT_EQ(content.find('A'), std::string::npos);
  // A small reader buffer gets the newest text.
  u8 small[4];
  // The return value is the number of bytes copied, here limited by the buffer.
  EXPECT_EQ(readDebugRing(&ring, small, 4), 4);
  EXPECT_EQ(small[3], 'Z');
}

// Appends from several threads never interleave inside a message or lose
// one (this test also runs clean under ThreadSanitizer).
TEST(DebugOutput, ConcurrentAppendsStayWhole) {
  resetRing();
  // Each message is 20 bytes with its newline, so all of them take 4 * 500 * 20 = 40,000 bytes.
  // That must stay below the ring's size: after a wrap, lost messages could not be told from
  // overwritten ones.
  const int threads = 4, perThread = 500;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t]() {
      std::string message = "worker " + std::to_string(t) + " says hello\n";
      for (int i = 0; i < perThread; ++i) appendBytesToDebugRing(&ring, (const u8*)message.data(), (i64)message.size());
    });
  }
  // The result is dropped; the reads only have to overlap the appends. They stay on this one
  // thread because readBack is shared.
  for (int i = 0; i < 200; ++i) contentOf(&ring);  // a reader meanwhile
  for (std::thread& w : workers) w.join();
  std::string content = contentOf(&ring);
  EXPECT_EQ(content.size(), (size_t)threads * perThread * 20);
  size_t lines = 0, start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = content.substr(start, end - start);
    EXPECT_TRUE(line.size() == 19 && line.rfind("worker ", 0) == 0 && line.substr(8) == " says hello") << line;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, (size_t)threads * perThread);
}

TEST(DebugOutput, ProcessRing) {
  String s = makeString("process ring\n");
  appendStringToDebugOutput(&s);
  u8 text[] = "writer text\n";
  ByteWriter w = makeByteWriter(text, sizeof text);
  // The text's length without its terminating zero, which would otherwise end up in the ring.
  w.position = 12;
  appendToDebugOutput(&w);
  std::string content = contentOf(getDebugOutput());
  // Other code may have written to this ring too, so the text is searched for rather than compared
  // with the whole content.
  EXPECT_NE(content.find("process ring\nwriter text\n"), std::string::npos);
}
