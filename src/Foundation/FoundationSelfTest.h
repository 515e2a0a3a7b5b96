#pragma once
// Self-tests of two foundation routines: 0 when every case gives the expected
// answer, else the code of the first case that did not.
#include "Foundation/Types.h"

// intersectRayWithBox on thirty rays around the unit cube.
i32 testRayBoxIntersection();
// buildHuffmanDecodeTree on the eight-symbol code of RFC 1951 section 3.2.2:
// 1 when the tree needs more than 14 slots or its all-0 and all-1 walks do
// not end at "F" and "H".
i32 testHuffmanDecodeTree();
