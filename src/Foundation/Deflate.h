#pragma once
// DEFLATE compressor (RFC 1951): each call writes one self-contained block
// with dynamic Huffman codes through a bit appender over a ByteWriter.
#include "Foundation/ByteWriter.h"

struct BitWriter {
  ByteWriter* writer;
  u32 bitsUsed;  // in the writer's last byte, 0-8; 8: the next bit starts a new byte
  u8 fillByte;   // what a new byte starts as
};

// A stream starts with bitsUsed 8 and fillByte 0.
inline BitWriter makeBitWriter(ByteWriter* writer) { return BitWriter{writer, 8, 0}; }

// Appends the low `count` bits of value, least significant first.
void writeBits(u64 value, i32 count, BitWriter* bits);

// Length-limited canonical code: a length (0 = unused) and a code for every
// symbol. `codes` doubles as 8 bytes of scratch per symbol.
void computeHuffmanCodeLengths(const f32* weights, i32 count, u8* lengths, u64* codes, i32 maxLength);

// Appends data as one block (BFINAL = final). Matches never reach before
// data, so consecutive blocks need nothing from each other.
void writeDeflateBlock(const u8* data, i64 size, i32 final, BitWriter* bits);
