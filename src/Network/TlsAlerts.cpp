/*
 * Maps the one-byte description code of a TLS alert to fixed English text, with no state and no
 * allocation.
 */
#include "Network/TlsClient.h"

// Each result is a string literal, so it stays valid for the whole run and must not be freed or
// written to.
const char* tlsAlertName(u8 description) {
  switch (description) {
    // resetTlsClient zeroes alertDescription, so a session with no alert yet also maps to this
    // name.
    case 0: return "Close Notify";
    case 10: return "Unexpected Message";
    case 20: return "Bad Record Mac";
    case 22: return "Record Overflow";
    case 40: return "Handshake Failure";
    case 42: return "Bad Certificate";
    case 43: return "Unsupported Certificate";
    case 44: return "Certificate Revoked";
    case 45: return "Certificate Expired";
    case 46: return "Certificate Unknown";
    case 47: return "Illegal Parameter";
    case 48: return "Unknown Certificate Authority";
    case 49: return "Access Denied";
    case 50: return "Decode Error";
    case 51: return "Decrypt Error";
    case 70: return "Protocol Version";
    case 71: return "Insufficient Security";
    case 80: return "Internal Error";
    case 86: return "Inappropriate Fallback";
    case 90: return "User Canceled";
    case 109: return "Missing Extension";
    case 110: return "Unsupported Extension";
    case 112: return "Unrecognized Name";
    case 113: return "Bad Certificate Status Response";
    case 115: return "Unknown Preshared Key Identity";
    case 116: return "Certificate Required";
    case 120: return "No Application Protocol";
    // Keeps the result non-null for all 256 values; 41, for example, lands here.
    default: return "Unknown";
  }
}
