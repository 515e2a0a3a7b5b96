// The recommended values against a store filled as the drone link fills it,
// the grammar of the recommended text, the reading of typed values, and the
// embedded set inflated by python's zlib back to the authored text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "DroneLink/Drone.h"
#include "Foundation/MathsPeer.h"
#include "Screens/DroneSetup/ParameterValidation.h"

namespace {

// The drone comes from calloc, so no constructor runs and its parameter store starts with no
// entries. The rig owns that memory and frees it in the destructor, so pass a rig by reference: a
// copy would free the same drone twice.
struct ValidationRig {
  Drone* drone = (Drone*)calloc(1, sizeof(Drone));
  MavlinkDevice other = {};
  ValidationRig() {
    drone->vehicle.autopilotKind = AutopilotPx4;
    drone->px4.autopilot.targetIds = 0x0101;
    other.targetIds = 0x0164;
  }
  ~ValidationRig() { free(drone); }
  // Stores a value as if a device had reported it. The key is zero-padded, and a name of full
  // length fills it with no NUL. The current entry count goes in with each call, so the number
  // passed rises as new names are added.
  ParameterRecord* report(const char* name, f64 value, u8 type = ParameterTypeReal32,
                          const MavlinkDevice* device = nullptr) {
    u8 key[ParameterNameLength] = {};
    memcpy(key, name, strnlen(name, ParameterNameLength));
    return storeParameter(&drone->parameters, nullptr, 1, nullptr, (u16)drone->parameters.entryCount, 4000, type, key,
                          value, ParameterEncodingBytewise, device ? device : &drone->px4.autopilot);
  }
  // The finding holds an index into the store, not a name. The read is bounded at 16 bytes because
  // a name of that length has no terminator.
  std::string name(const UnrecommendedParameters& r, i32 finding) const {
    return std::string((const char*)drone->parameters.names[r.parameterIndex[finding]],
                       strnlen((const char*)drone->parameters.names[r.parameterIndex[finding]], 16));
  }
};

// The comments share one buffer, each ended by a NUL, so building a string from the start offset
// yields just that finding's comment.
std::string comment(const UnrecommendedParameters& r, i32 finding) { return &r.commentText[r.commentStart[finding]]; }

TEST(ParameterValidation, DronesAndVendors) {
  {
    ValidationRig rig;
    rig.drone->vehicle.autopilotKind = AutopilotArduPilot;
    rig.report("COM_FAIL_ACT_T", 10);
    UnrecommendedParameters r = validateSvParameters(rig.drone);
    EXPECT_EQ(r.findingCount, 0);
    EXPECT_EQ(r.fullSetChecked, 0u);
  }
  {
    ValidationRig rig;  // another vendor: only the failsafe delay line
    rig.drone->vehicle.vendorId = 0x3185;
    // With FF_IESC_TYPE present, the vendor alone keeps the full set from being compared, and the
    // low BAT_LOW_THR goes unreported.
    rig.report("FF_IESC_TYPE", 1, ParameterTypeInt32);
    rig.report("BAT_LOW_THR", 0.10f);
    rig.report("COM_FAIL_ACT_T", 10);
    UnrecommendedParameters r = validateSvParameters(rig.drone);
    EXPECT_EQ(r.fullSetChecked, 0u);
    ASSERT_EQ(r.findingCount, 1);
    EXPECT_EQ(rig.name(r, 0), "COM_FAIL_ACT_T");
    EXPECT_EQ(r.recommendedValue[0], 0);
    EXPECT_EQ(comment(r, 0), "Set to 0 or failsafe procedures will be delayed.");
  }
  for (u16 vendor : {0x26AC, 0xB7B7}) {
    ValidationRig rig;
    rig.drone->vehicle.vendorId = vendor;
    rig.report("BAT_LOW_THR", 0.10f);
    EXPECT_EQ(validateSvParameters(rig.drone).fullSetChecked, 0u) << "no FF_IESC_TYPE yet";
    rig.report("FF_IESC_TYPE", 1, ParameterTypeInt32);
    rig.report("BAT_CRIT_THR", 0.15f);           // inside 0.08 to 0.30
    // As an f64 this is about 0.699999988, not 0.7, so an exact comparison in f64 would wrongly
    // report it.
    rig.report("COM_ARM_IMU_ACC", (f32)0.7);      // the f32 nearest 0.7
    rig.report("SENS_BOARD_ROT", 4, ParameterTypeInt32);
    rig.report("SYS_HAS_MAG", 0, ParameterTypeInt32);  // off by one
    // Every ordered comparison with NaN is false, so it is neither below the minimum nor above the
    // maximum.
    rig.report("BAT_V_DIV", NAN);                 // never outside
    rig.report("MC_ROLL_P", 2.5, ParameterTypeReal32, &rig.other);  // another device's
    UnrecommendedParameters r = validateSvParameters(rig.drone);
    EXPECT_EQ(r.fullSetChecked, 1u);
    ASSERT_EQ(r.findingCount, 2) << vendor;
    EXPECT_EQ(rig.name(r, 0), "BAT_LOW_THR");  // text order
    EXPECT_EQ(r.recommendedValue[0], 0.20);
    EXPECT_EQ(comment(r, 0), "SV recommends 20% for warning message");
    EXPECT_EQ(rig.name(r, 1), "SYS_HAS_MAG");
    EXPECT_EQ(comment(r, 1), "do not disable mag checks. Contact support@sorvaneflight.test");
    // Changes the stored record in place, so the next validation reads 0.15 without a new report
    // and only SYS_HAS_MAG is left.
    rig.drone->parameters.records[r.parameterIndex[0]]->currentValue = (f32)0.15;
    EXPECT_EQ(validateSvParameters(rig.drone).findingCount, 1);
  }
}

// Runs the comparison on a given text, without the autopilot and vendor conditions of
// validateSvParameters. The result is zeroed first so that nothing left on the stack is taken for
// findings, and the length is passed so that a text may contain a NUL.
UnrecommendedParameters check(ValidationRig& rig, const std::string& text) {
  UnrecommendedParameters r;
  memset(&r, 0, sizeof r);
  checkRecommendedParameters(&rig.drone->parameters, (const u8*)text.data(), (i64)text.size(),
                             &rig.drone->px4.autopilot, &r);
  return r;
}

TEST(ParameterValidation, GrammarOfTheRecommendedText) {
  ValidationRig rig;
  rig.report("A", 5);
  rig.report("B", 1.5);
  rig.report("ABCDEFGHIJKLMNOP", 9);
  struct Case {
    const char* text;
    i32 findings;
    const char* comment;
  };
  // A is stored as 5. "4 + 1" is flagged because the lone plus is ignored; a range of 4 to 5 would
  // have passed. "4 + 2 - 1" gives 3 to 6, and "7 +- 1" gives 6 to 8. "5.5 +- 0.5" starts exactly
  // at 5, which shows that the bounds are inclusive.
  const Case cases[] = {
      {"A 5 + 1\n", 0, ""},                           // "+" without "-": the value alone
      {"A 4 + 1\n", 1, ""},
      {"A 4 + 2 - 1 #up two\n", 0, ""},
      {"A 6 - 2 + 1 # down two\n", 0, ""},
      {"A 5.5 +- 0.5 #near\n", 0, ""},
      {"A 7 +- 1 #far \n", 1, "far "},                // trailing blanks stay
      {"A\t3\tno hash here\n", 1, "no hash here"},
      {"#A 3\n", 0, ""},
      {"A x #no number\n", 0, ""},                    // NaN range: ignored
      {"ABCDEFGHIJKLMNOPQ 1\n", 0, ""},               // 17 bytes: ignored
      {"ABCDEFGHIJKLMNOP 1\n", 1, ""},                // 16 bytes: compared
      {"\r\n\r\nB 2 #crlf\r\nA 1\r\n", 2, "crlf"},
  };
  for (const Case& c : cases) {
    UnrecommendedParameters r = check(rig, c.text);
    EXPECT_EQ(r.findingCount, c.findings) << c.text;
    if (r.findingCount > 0) {
      EXPECT_EQ(comment(r, 0), c.comment) << c.text;
    }
  }
  // The explicit length keeps the bytes after the NUL, which a plain literal conversion would
  // drop. Reading past it would also flag A, making two findings.
  EXPECT_EQ(check(rig, std::string("B 2\n\0A 1\n", 10)).findingCount, 1) << "a NUL ends the text";
}

TEST(ParameterValidation, FindingsAndCommentsPastTheirCapacity) {
  ValidationRig rig;
  std::string text;
  // Each parameter holds 1 against a recommended 2, so all 120 are findings, in text order from
  // P1000.
  for (int i = 0; i < 120; ++i) {
    std::string name = "P" + std::to_string(1000 + i);
    rig.report(name.c_str(), 1);
    text += name + " 2 #" + std::string(40, (char)('a' + i % 26)) + "\n";
  }
  UnrecommendedParameters r = check(rig, text);
  EXPECT_EQ(r.findingCount, 120);
  EXPECT_EQ(r.commentTextLength, 2999u);
  EXPECT_EQ(r.commentText[2999], 0);
  EXPECT_EQ(comment(r, 72).size(), 40u);
  // 73 comments of 41 bytes fill 2,993 bytes; the 74th is cut after 6.
  EXPECT_EQ(comment(r, 73).size(), 6u);
  // Once the buffer is full, later findings still count and their comments read as empty strings.
  EXPECT_EQ(comment(r, 74).size(), 0u);
  EXPECT_EQ(rig.name(r, 99), "P1099");
}

TEST(ParameterValidation, TypedValuesThatCannotReachTheVehicle) {
  struct Case {
    const char* text;
    u8 type;
    bool accepted;
    f64 value;
  };
  // Limits follow the type: 1e19 is below 2^64 but above 2^63, so it fits Uint64 and not Int64,
  // and 1e39 exceeds the largest f32, about 3.4e38. The value in a refused row is not compared.
  const Case cases[] = {
      {"2.5", ParameterTypeInt32, true, 2.5},  // truncated later by the type
      {" 12 ", ParameterTypeUint8, true, 12},
      {"255", ParameterTypeUint8, true, 255},
      {"300", ParameterTypeUint8, false, 0},
      {"-1", ParameterTypeUint8, false, 0},
      {"-128", ParameterTypeInt8, true, -128},
      {"128", ParameterTypeInt8, false, 0},
      {"65536", ParameterTypeUint16, false, 0},
      {"-32769", ParameterTypeInt16, false, 0},
      {"4294967295", ParameterTypeUint32, true, 4294967295.0},
      {"4294967296", ParameterTypeUint32, false, 0},
      {"1e12", ParameterTypeInt32, false, 0},
      {"-2147483648", ParameterTypeInt32, true, -2147483648.0},
      {"1e19", ParameterTypeUint64, true, 1e19},
      {"1e19", ParameterTypeInt64, false, 0},
      {"1e39", ParameterTypeReal32, false, 0},
      {"1e39", ParameterTypeReal64, true, 1e39},
      {"abc", ParameterTypeReal32, false, 0},
      {"", ParameterTypeReal32, false, 0},
      {"12abc", ParameterTypeInt32, false, 0},
      {"inf", ParameterTypeReal64, false, 0},
      {"1", ParameterTypeNone, false, 0},
  };
  for (const Case& c : cases) {
    f64 v = 0;
    // The type is cast to int because a u8 would print as a character.
    EXPECT_EQ(parseParameterEntry(makeString(c.text), c.type, &v), c.accepted) << c.text << " " << (int)c.type;
    if (c.accepted) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// The blob the program carries, inflated by zlib, is the authored text.
TEST(ParameterValidation, EmbeddedSetInflatesToTheAuthoredText) {
  const RecommendedParameterSet& set = recommendedParameterSets[0];
  EXPECT_EQ(set.inflatedSize, (u64)RecommendedParameterTextSize);
  // The process id keeps test processes running at once from overwriting each other's blob.
  std::string blob = std::string(SORVANE_BINARY_DIR) + "/recommended_" + std::to_string(getpid()) + ".deflate";
  {
    // The inner block closes the stream, so the whole blob is on disk before python opens it.
    std::ofstream out(blob, std::ios::binary);
    out.write((const char*)set.data, (std::streamsize)set.compressedSize);
  }
  std::string authored = std::string(SORVANE_SOURCE_DIR) + "/src/Screens/DroneSetup/RecommendedParameters.txt";
  bool ok = false;
  // The -15 makes zlib read raw deflate, without header or checksum. The four backslashes become
  // two in the C++ string and one after the shell's double quotes, so python sees b'\n'.
  std::string answer = maths_peer::run("/usr/bin/python3 -c \"import sys, zlib\n"
                           "data = zlib.decompress(open(sys.argv[1], 'rb').read(), -15)\n"
                           "text = open(sys.argv[2], 'rb').read()\n"
                           "print(len(data), data == text, text.count(b'\\\\n'))\" '" +
                               blob + "' '" + authored + "'",
                           &ok);
  // Removed before the assertions, since a failing ASSERT returns at once and would leave the file
  // behind.
  remove(blob.c_str());
  ASSERT_TRUE(ok) << answer;
  // Byte count, equality and newline count; a change to the authored text's length or line count
  // has to be matched here.
  EXPECT_EQ(answer, "13485 True 122\n");
}

}  // namespace
