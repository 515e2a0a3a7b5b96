/*
 * Parses DER certificates into X509Certificate and checks signatures with their keys.
 * parseX509Certificate goes through the fields in their fixed order and hands algorithm, times,
 * key and extensions to helpers that fill the same structure. Names, key and signature stay views
 * into the caller's DER bytes, which must outlive the result. Helpers return false for malformed
 * input, while well-formed but unsupported algorithms and keys are recorded as unsupported and
 * refused when a signature is to be verified. Whether a certificate is valid now, or fits a host
 * or an issuer, is not decided here.
 */
#include "Network/X509Certificate.h"

#include <string.h>

#include "Foundation/DateTime.h"
#include "Network/Ecdsa.h"
#include "Network/Rsa.h"

// Content bytes only, without the DER tag and length.
#define OID(name, ...) static const u8 name[] = {__VA_ARGS__}
OID(OidRsaEncryption, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01);
OID(OidRsaPss, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A);
OID(OidMgf1, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08);
OID(OidSha256WithRsa, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B);
OID(OidSha384WithRsa, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0C);
OID(OidSha512WithRsa, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0D);
OID(OidEcdsaSha256, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02);
OID(OidEcdsaSha384, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x03);
OID(OidEcdsaSha512, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x04);
OID(OidEcPublicKey, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01);
OID(OidPrime256v1, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07);
OID(OidSecp384r1, 0x2B, 0x81, 0x04, 0x00, 0x22);
OID(OidSha256, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01);
OID(OidSha384, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02);
OID(OidSha512, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03);
OID(OidBasicConstraints, 0x55, 0x1D, 0x13);
OID(OidKeyUsage, 0x55, 0x1D, 0x0F);
OID(OidExtendedKeyUsage, 0x55, 0x1D, 0x25);
OID(OidSubjectAltName, 0x55, 0x1D, 0x11);
OID(OidNameConstraints, 0x55, 0x1D, 0x1E);
OID(OidCertificatePolicies, 0x55, 0x1D, 0x20);
OID(OidServerAuth, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01);
OID(OidAnyExtendedKeyUsage, 0x55, 0x1D, 0x25, 0x00);
#undef OID
// Takes the length by sizeof, so oid must be one of the arrays above; with a pointer it would
// measure the pointer.
#define IS(element, oid) derOidIs(element, oid, sizeof oid)

// ---- Times -----------------------------------------------------------------------------

static bool readDigits(const u8* text, i32 count, i32* value) {
  i32 v = 0;
  for (i32 i = 0; i < count; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
static i64 daysFromCivil(i64 year, i64 month, i64 day) {
  // Counts years from March, so that the leap day is the last day of its year and needs no special
  // case in the month formula.
  year -= month <= 2;
  i64 era = (year >= 0 ? year : year - 399) / 400;
  i64 yearOfEra = year - era * 400;
  // March is month 0 here. The first of April gives (153 * 1 + 2) / 5 = 31, the length of March.
  i64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  i64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era is 400 years or 146097 days, and 719468 shifts the origin from 0000-03-01 to
  // 1970-01-01. That date itself has era 4 and dayOfEra 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

bool parseCertificateTime(const DerElement* element, i64* millisecondsSince1601) {
  const u8* t = element->content;
  i32 year, month, day, hour, minute, second;
  i32 yearDigits;
  // The exact lengths demand seconds and a closing Z: YYMMDDHHMMSSZ is 13 bytes, YYYYMMDDHHMMSSZ
  // 15. Fractions and zone offsets are thereby refused, and the digit reads below stay inside the
  // element.
  if (element->tag == DerUtcTime && element->length == 13) {
    yearDigits = 2;
    if (!readDigits(t, 2, &year)) return false;
    // Two-digit years cover 1950 to 2049: 50 becomes 1950 and 49 becomes 2049.
    year += year >= 50 ? 1900 : 2000;
  } else if (element->tag == DerGeneralizedTime && element->length == 15) {
    yearDigits = 4;
    if (!readDigits(t, 4, &year)) return false;
  } else {
    return false;
  }
  t += yearDigits;
  if (!readDigits(t, 2, &month) || !readDigits(t + 2, 2, &day) || !readDigits(t + 4, 2, &hour) ||
      !readDigits(t + 6, 2, &minute) || !readDigits(t + 8, 2, &second) || t[10] != 'Z') {
    return false;
  }
  static const u8 monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table lets February have 29 days, and the leap test below takes the day back in other
  // years. A leap second, written as 60, is refused.
  if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  i64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  *millisecondsSince1601 = seconds * 1000 + UnixEpochMsSince1601;
  return true;
}

// ---- Algorithms --------------------------------------------------------------------------

// A hash AlgorithmIdentifier: the OID with absent or NULL parameters.
static u32 readHashAlgorithm(const DerElement* identifier) {
  DerReader r = derReaderInside(identifier);
  DerElement oid, parameters;
  if (!derReadTag(&r, DerObjectIdentifier, &oid)) return SignatureHashNone;
  // Absent parameters and an empty NULL are both accepted; anything else in their place is
  // refused.
  if (derReadOptional(&r, DerNull, &parameters) && parameters.length != 0) return SignatureHashNone;
  if (!derFinish(&r)) return SignatureHashNone;
  if (IS(&oid, OidSha256)) return SignatureHashSha256;
  if (IS(&oid, OidSha384)) return SignatureHashSha384;
  if (IS(&oid, OidSha512)) return SignatureHashSha512;
  return SignatureHashNone;
}

// RSASSA-PSS-params (RFC 4055). The defaults name SHA-1, which is not
// accepted, so the hash and mask generation must both be written out.
static bool readPssParameters(const DerElement* parameters, SignatureAlgorithm* out) {
  DerReader r = derReaderInside(parameters);
  DerElement hashField, maskField, saltField, trailerField, inner;
  u32 hash = SignatureHashNone, maskHash = SignatureHashNone;
  // The default salt length, in force when the field is left out.
  u64 salt = 20;
  if (derReadOptional(&r, derContextConstructed(0), &hashField)) {
    DerReader h = derReaderInside(&hashField);
    if (!derReadTag(&h, DerSequence, &inner) || !derFinish(&h)) return false;
    hash = readHashAlgorithm(&inner);
  }
  if (derReadOptional(&r, derContextConstructed(1), &maskField)) {
    DerReader m = derReaderInside(&maskField);
    DerElement mask, oid, hashIdentifier;
    if (!derReadTag(&m, DerSequence, &mask) || !derFinish(&m)) return false;
    DerReader mi = derReaderInside(&mask);
    if (!derReadTag(&mi, DerObjectIdentifier, &oid) || !derReadTag(&mi, DerSequence, &hashIdentifier) ||
        !derFinish(&mi)) {
      return false;
    }
    // Another mask function leaves maskHash at none, so the parameters count as unsupported rather
    // than malformed.
    if (IS(&oid, OidMgf1)) maskHash = readHashAlgorithm(&hashIdentifier);
  }
  if (derReadOptional(&r, derContextConstructed(2), &saltField)) {
    DerReader s = derReaderInside(&saltField);
    if (!derReadTag(&s, DerInteger, &inner) || !derFinish(&s) || !derSmallInteger(&inner, 1024, &salt)) return false;
  }
  // Optional, but when it is written it must hold 1, the only trailer value the standard defines.
  if (derReadOptional(&r, derContextConstructed(3), &trailerField)) {
    u64 trailer = 0;
    DerReader t = derReaderInside(&trailerField);
    if (!derReadTag(&t, DerInteger, &inner) || !derFinish(&t) || !derSmallInteger(&inner, 1, &trailer) ||
        trailer != 1) {
      return false;
    }
  }
  if (!derFinish(&r)) return false;
  out->kind = SignatureUnsupported;
  // Only PSS with the same hash for the message and for MGF1 is supported. Other well-formed
  // combinations still return true with the kind left unsupported, so the certificate parses but
  // its signature cannot be verified.
  if (hash != SignatureHashNone && hash == maskHash) {
    out->kind = SignatureRsaPss;
    out->hash = hash;
    out->saltLength = (u32)salt;
  }
  return true;
}

// False means malformed, true means readable; the caller must look at out->kind to learn whether
// the algorithm can be used.
bool parseSignatureAlgorithm(const DerElement* algorithmIdentifier, SignatureAlgorithm* out) {
  memset(out, 0, sizeof *out);
  if (algorithmIdentifier->tag != DerSequence) return false;
  DerReader r = derReaderInside(algorithmIdentifier);
  DerElement oid, parameters;
  if (!derReadTag(&r, DerObjectIdentifier, &oid)) return false;
  // parameters is filled only when this is true, so each test of it further down has to ask
  // hasParameters first.
  bool hasParameters = derMore(&r);
  if (hasParameters && !derRead(&r, &parameters)) return false;
  if (!derFinish(&r)) return false;
  struct Known {
    const u8* oid;
    // Stored next to the pointer because sizeof no longer gives the array's length once the
    // identifier is reached through k.oid.
    i64 length;
    u32 kind;
    u32 hash;
  };
  static const Known known[] = {
      {OidSha256WithRsa, sizeof OidSha256WithRsa, SignatureRsaPkcs1, SignatureHashSha256},
      {OidSha384WithRsa, sizeof OidSha384WithRsa, SignatureRsaPkcs1, SignatureHashSha384},
      {OidSha512WithRsa, sizeof OidSha512WithRsa, SignatureRsaPkcs1, SignatureHashSha512},
      {OidEcdsaSha256, sizeof OidEcdsaSha256, SignatureEcdsa, SignatureHashSha256},
      {OidEcdsaSha384, sizeof OidEcdsaSha384, SignatureEcdsa, SignatureHashSha384},
      {OidEcdsaSha512, sizeof OidEcdsaSha512, SignatureEcdsa, SignatureHashSha512},
  };
  for (const Known& k : known) {
    if (!derOidIs(&oid, k.oid, k.length)) continue;
    // PKCS#1 identifiers carry NULL (some writers omit it); ECDSA ones nothing.
    if (hasParameters && (k.kind == SignatureEcdsa || parameters.tag != DerNull || parameters.length != 0)) {
      return false;
    }
    out->kind = k.kind;
    out->hash = k.hash;
    return true;
  }
  if (IS(&oid, OidRsaPss)) {
    if (!hasParameters || parameters.tag != DerSequence) return false;
    return readPssParameters(&parameters, out);
  }
  return true;  // some other algorithm: SignatureUnsupported
}

// Keeps the key as a view into the certificate and does not look into it: the RSA numbers are
// parsed and the curve point is used only when a signature is verified. An unknown algorithm or
// curve returns true with the kind unsupported, so such a certificate can still be read.
static bool parsePublicKey(const DerElement* info, CertificatePublicKey* out) {
  memset(out, 0, sizeof *out);
  DerReader r = derReaderInside(info);
  DerElement algorithm, key, oid, parameters;
  if (!derReadTag(&r, DerSequence, &algorithm) || !derReadTag(&r, DerBitString, &key) || !derFinish(&r)) {
    return false;
  }
  DerReader a = derReaderInside(&algorithm);
  if (!derReadTag(&a, DerObjectIdentifier, &oid)) return false;
  bool hasParameters = derMore(&a);
  if (hasParameters && !derRead(&a, &parameters)) return false;
  if (!derFinish(&a)) return false;
  const u8* bytes;
  i64 length;
  if (!derWholeBitString(&key, &bytes, &length)) return false;
  out->data = bytes;
  out->length = length;
  out->kind = PublicKeyUnsupported;
  if (IS(&oid, OidRsaEncryption)) {
    // RSA keys must carry a NULL, whereas signature identifiers may leave it out.
    if (!hasParameters || parameters.tag != DerNull || parameters.length != 0) return false;
    out->kind = PublicKeyRsa;
  } else if (IS(&oid, OidRsaPss)) {
    out->kind = PublicKeyRsaPss;
  } else if (IS(&oid, OidEcPublicKey)) {
    // For EC keys the parameters name the curve, so without them the key has no meaning.
    if (!hasParameters) return false;
    if (IS(&parameters, OidPrime256v1)) out->kind = PublicKeyP256;
    if (IS(&parameters, OidSecp384r1)) out->kind = PublicKeyP384;
  }
  return true;
}

// ---- Extensions --------------------------------------------------------------------------

static bool parseBasicConstraints(const DerElement* value, X509Certificate* out) {
  DerReader r = derReaderInside(value);
  DerElement sequence, field;
  if (!derReadTag(&r, DerSequence, &sequence) || !derFinish(&r)) return false;
  DerReader s = derReaderInside(&sequence);
  // DER leaves out a value equal to its default, so an absent flag means that the certificate is
  // no CA.
  bool ca = false;
  if (derReadOptional(&s, DerBoolean, &field) && !derBoolean(&field, &ca)) return false;
  if (derReadOptional(&s, DerInteger, &field)) {
    u64 length = 0;
    if (!derSmallInteger(&field, 0xFFFF, &length)) return false;
    // A limit of 0 is a real limit, so its presence needs a flag of its own.
    out->hasPathLength = 1;
    out->pathLength = (u32)length;
  }
  if (!derFinish(&s)) return false;
  out->hasBasicConstraints = 1;
  out->isCa = ca;
  return true;
}

static bool parseKeyUsage(const DerElement* value, X509Certificate* out) {
  DerReader r = derReaderInside(value);
  DerElement bits;
  if (!derReadTag(&r, DerBitString, &bits) || !derFinish(&r) || bits.length < 1) return false;
  u8 unused = bits.content[0];
  // The first content byte counts the unused bits at the end, at most 7; with no bytes after it
  // there is nothing that could be unused.
  if (unused > 7 || (bits.length == 1 && unused != 0)) return false;
  u32 usage = 0;
  // DER numbers named bits from the top of the first byte, and here bit n of usage stands for
  // named bit n. A content byte of 0x06 has named bits 5 and 6 set, so usage becomes 0x60. Four
  // bytes fill the u32; later ones are ignored.
  for (i64 byte = 1; byte < bits.length && byte <= 4; byte++) {
    for (i32 bit = 0; bit < 8; bit++) {
      if (bits.content[byte] & (0x80 >> bit)) usage |= 1u << ((byte - 1) * 8 + bit);
    }
  }
  out->hasKeyUsage = 1;
  out->keyUsage = usage;
  return true;
}

static bool parseExtendedKeyUsage(const DerElement* value, X509Certificate* out) {
  DerReader r = derReaderInside(value);
  DerElement sequence, oid;
  if (!derReadTag(&r, DerSequence, &sequence) || !derFinish(&r)) return false;
  DerReader s = derReaderInside(&sequence);
  // An empty list is malformed, since the standard asks for at least one purpose.
  if (!derMore(&s)) return false;
  while (derMore(&s)) {
    if (!derReadTag(&s, DerObjectIdentifier, &oid)) return false;
    // Other purposes are passed over without error. If neither of these two turns up, the
    // extension is marked present with serverAuthAllowed still 0, which a caller can tell from a
    // certificate without the extension.
    if (IS(&oid, OidServerAuth) || IS(&oid, OidAnyExtendedKeyUsage)) out->serverAuthAllowed = 1;
  }
  out->hasExtendedKeyUsage = 1;
  return derFinish(&s);
}

// GeneralNames: each name one element of a context tag; the forms matched
// later (dNSName, iPAddress) are checked here for shape.
static bool checkGeneralNames(const DerElement* names, bool allowEmpty) {
  DerReader r = derReaderInside(names);
  if (!allowEmpty && !derMore(&r)) return false;
  DerElement name;
  while (derMore(&r)) {
    // The top two bits of a tag are its class, and 0x80 is context-specific, the class all
    // GeneralName forms use.
    if (!derRead(&r, &name) || (name.tag & 0xC0) != 0x80) return false;
    if (name.tag == derContext(2)) {
      for (i64 i = 0; i < name.length; i++) {
        // Printable ASCII without the space: control characters, zero bytes and raw non-ASCII text
        // in a DNS name make the certificate malformed.
        if (name.content[i] < 0x21 || name.content[i] > 0x7E) return false;
      }
    }
  }
  return derFinish(&r);
}

static bool parseSubjectAltNames(const DerElement* value, X509Certificate* out) {
  DerReader r = derReaderInside(value);
  if (!derReadTag(&r, DerSequence, &out->subjectAltNames) || !derFinish(&r)) return false;
  // Set before the names are checked. That does no harm to the result, because a failed check
  // makes the whole certificate malformed.
  out->hasSubjectAltNames = 1;
  return checkGeneralNames(&out->subjectAltNames, false);
}

static bool parseGeneralSubtrees(const DerElement* subtrees) {
  DerReader r = derReaderInside(subtrees);
  // A subtree list that is present must have at least one entry.
  if (!derMore(&r)) return false;
  DerElement subtree;
  while (derMore(&r)) {
    if (!derReadTag(&r, DerSequence, &subtree)) return false;
    DerReader s = derReaderInside(&subtree);
    DerElement base;
    if (!derRead(&s, &base) || (base.tag & 0xC0) != 0x80) return false;
    // minimum and maximum stay at their defaults in practice; anything else
    // is not something this reader can honour.
    if (derMore(&s)) return false;
  }
  return derFinish(&r);
}

static bool parseNameConstraints(const DerElement* value, X509Certificate* out) {
  DerReader r = derReaderInside(value);
  DerElement sequence;
  if (!derReadTag(&r, DerSequence, &sequence) || !derFinish(&r)) return false;
  DerReader s = derReaderInside(&sequence);
  // Zeroed so that a side which is not there is stored as an empty element and not as stray
  // memory.
  DerElement permitted = {}, excluded = {};
  bool hasPermitted = derReadOptional(&s, derContextConstructed(0), &permitted);
  bool hasExcluded = derReadOptional(&s, derContextConstructed(1), &excluded);
  // The extension must constrain something, so one of the two lists has to be there.
  if (!derFinish(&s) || (!hasPermitted && !hasExcluded)) return false;
  if (hasPermitted && !parseGeneralSubtrees(&permitted)) return false;
  if (hasExcluded && !parseGeneralSubtrees(&excluded)) return false;
  out->hasNameConstraints = 1;
  out->permittedSubtrees = permitted;
  out->excludedSubtrees = excluded;
  return true;
}

static bool parseExtensions(const DerElement* wrapper, X509Certificate* out) {
  DerReader w = derReaderInside(wrapper);
  DerElement list;
  if (!derReadTag(&w, DerSequence, &list) || !derFinish(&w)) return false;
  DerReader r = derReaderInside(&list);
  if (!derMore(&r)) return false;
  // One bit for each recognised extension. A second KeyUsage finds its bit 2 already in seen and
  // makes the certificate malformed, so a later copy cannot quietly replace the values of the
  // first.
  u32 seen = 0;
  while (derMore(&r)) {
    DerElement extension, oid, flag, value;
    if (!derReadTag(&r, DerSequence, &extension)) return false;
    DerReader e = derReaderInside(&extension);
    // An absent flag means not critical, the default.
    bool critical = false;
    if (!derReadTag(&e, DerObjectIdentifier, &oid)) return false;
    if (derReadOptional(&e, DerBoolean, &flag) && !derBoolean(&flag, &critical)) return false;
    if (!derReadTag(&e, DerOctetString, &value) || !derFinish(&e)) return false;
    u32 bit = 0;
    bool ok = true;
    if (IS(&oid, OidBasicConstraints))
      bit = 1, ok = parseBasicConstraints(&value, out);
    else if (IS(&oid, OidKeyUsage))
      bit = 2, ok = parseKeyUsage(&value, out);
    else if (IS(&oid, OidExtendedKeyUsage))
      bit = 4, ok = parseExtendedKeyUsage(&value, out);
    else if (IS(&oid, OidSubjectAltName))
      bit = 8, ok = parseSubjectAltNames(&value, out);
    else if (IS(&oid, OidNameConstraints))
      bit = 16, ok = parseNameConstraints(&value, out);
    // Policies are not required of any path here, so they constrain nothing.
    else if (IS(&oid, OidCertificatePolicies))
      bit = 32;
    else if (critical)
      out->unhandledCriticalExtension = 1;
    if (!ok || (bit & seen)) return false;
    seen |= bit;
  }
  return derFinish(&r);
}

// ---- Certificate -------------------------------------------------------------------------

i32 parseX509Certificate(X509Certificate* out, const u8* der, i64 length) {
  memset(out, 0, sizeof *out);
  out->der = der;
  out->derLength = length;
  DerReader top = derReaderOver(der, length);
  DerElement certificate, tbs, outerAlgorithm, signature;
  if (!derReadTag(&top, DerSequence, &certificate) || !derFinish(&top)) return X509Malformed;
  DerReader c = derReaderInside(&certificate);
  if (!derReadTag(&c, DerSequence, &tbs) || !derReadTag(&c, DerSequence, &outerAlgorithm) ||
      !derReadTag(&c, DerBitString, &signature) || !derFinish(&c)) {
    return X509Malformed;
  }
  // The signature covers the encoded element with its tag and length, so the range begins at start
  // and not at content. With a 4-byte header and 1000 content bytes, signedLength is 1004.
  out->signedPart = tbs.start;
  out->signedLength = tbs.content + tbs.length - tbs.start;
  if (!derWholeBitString(&signature, &out->signature, &out->signatureLength)) return X509Malformed;

  DerReader t = derReaderInside(&tbs);
  DerElement versionField, serial, innerAlgorithm, validity, publicKeyInfo, element;
  // Version 1 is the default and is not written out. The encoded number is one less than the
  // version: 2 means version 3.
  out->version = 1;
  if (derReadOptional(&t, derContextConstructed(0), &versionField)) {
    DerReader v = derReaderInside(&versionField);
    DerElement number;
    u64 version = 0;
    if (!derReadTag(&v, DerInteger, &number) || !derFinish(&v) || !derSmallInteger(&number, 2, &version)) {
      return X509Malformed;
    }
    out->version = (u32)version + 1;
  }
  // Serial numbers are compared by nobody here; old ones are not always
  // minimal or positive, so only their size is bounded.
  if (!derReadTag(&t, DerInteger, &serial) || serial.length < 1 || serial.length > 32) return X509Malformed;
  // The order is fixed by the standard, with validity between issuer and subject. Both names are
  // kept as whole elements for later comparison.
  if (!derReadTag(&t, DerSequence, &innerAlgorithm) || !derReadTag(&t, DerSequence, &out->issuer) ||
      !derReadTag(&t, DerSequence, &validity) || !derReadTag(&t, DerSequence, &out->subject) ||
      !derReadTag(&t, DerSequence, &publicKeyInfo)) {
    return X509Malformed;
  }
  // The signed copy of the algorithm must be the same as the outer one.
  if (!derSame(&innerAlgorithm, &outerAlgorithm)) return X509Malformed;
  if (!parseSignatureAlgorithm(&outerAlgorithm, &out->signatureAlgorithm)) return X509Malformed;

  DerReader v = derReaderInside(&validity);
  DerElement notBefore, notAfter;
  if (!derRead(&v, &notBefore) || !derRead(&v, &notAfter) || !derFinish(&v)) return X509Malformed;
  // Only converted to milliseconds here; comparing them with the clock is left to the caller.
  if (!parseCertificateTime(&notBefore, &out->notBefore) || !parseCertificateTime(&notAfter, &out->notAfter)) {
    return X509Malformed;
  }
  if (!parsePublicKey(&publicKeyInfo, &out->publicKey)) return X509Malformed;

  // The two identifiers are read past and not kept, but they must be consumed in this order so
  // that the reader stands at the extensions. Their absence is no error, hence the ignored
  // results.
  derReadOptional(&t, derContext(1), &element);  // issuerUniqueID
  derReadOptional(&t, derContext(2), &element);  // subjectUniqueID
  if (derReadOptional(&t, derContextConstructed(3), &element)) {
    // Extensions exist only from version 3 on, so an older version that carries them is malformed.
    if (out->version != 3 || !parseExtensions(&element, out)) return X509Malformed;
  }
  if (!derFinish(&t)) return X509Malformed;
  return X509Parsed;
}

// Compares names only. A true result does not say that the certificate was signed with its own
// key; verifyCertificateSignature has to show that.
bool isSelfIssued(const X509Certificate* certificate) { return derSame(&certificate->issuer, &certificate->subject); }

// ---- Signatures --------------------------------------------------------------------------

bool verifyWithPublicKey(const CertificatePublicKey* key, const SignatureAlgorithm* algorithm, const u8* message,
                         i64 messageLength, const u8* signature, i64 signatureLength) {
  // Takes the message itself, not its digest, and hashes it with the algorithm's hash. A length of
  // 0 means no usable hash and ends the check before the digest buffer is touched.
  i32 hashLength = signatureHashLength(algorithm->hash);
  if (hashLength == 0) return false;
  u8 digest[SignatureHashMaxLength];
  switch (algorithm->kind) {
    case SignatureRsaPkcs1:
    case SignatureRsaPss: {
      // An id-RSASSA-PSS key signs with PSS only.
      if (key->kind != PublicKeyRsa && !(key->kind == PublicKeyRsaPss && algorithm->kind == SignatureRsaPss)) {
        return false;
      }
      RsaPublicKey rsa;
      // The key was stored unparsed, so an unreadable RSA key first shows here, as a failed
      // verification.
      if (parseRsaPublicKey(&rsa, key->data, key->length) != RsaKeyValid) return false;
      signatureDigest(digest, algorithm->hash, message, (u64)messageLength);
      if (algorithm->kind == SignatureRsaPkcs1) {
        return verifyRsaPkcs1(&rsa, algorithm->hash, digest, signature, signatureLength);
      }
      return verifyRsaPss(&rsa, algorithm->hash, digest, algorithm->saltLength, signature, signatureLength);
    }
    case SignatureEcdsa: {
      // 0 stands for a key that is on neither curve, RSA keys included. The hash is not tied to
      // the curve: a P-256 key may come with SHA-384, which is why hashLength is passed along with
      // the digest.
      u32 curve = key->kind == PublicKeyP256 ? (u32)EcdsaP256 : key->kind == PublicKeyP384 ? (u32)EcdsaP384 : 0u;
      if (!curve) return false;
      signatureDigest(digest, algorithm->hash, message, (u64)messageLength);
      return verifyEcdsa(curve, key->data, key->length, digest, hashLength, signature, signatureLength);
    }
    default:
      return false;
  }
}

// Checks only that issuerKey signed these bytes. Matching names, CA rights and validity are
// separate questions for the caller.
bool verifyCertificateSignature(const X509Certificate* certificate, const CertificatePublicKey* issuerKey) {
  return verifyWithPublicKey(issuerKey, &certificate->signatureAlgorithm, certificate->signedPart,
                             certificate->signedLength, certificate->signature, certificate->signatureLength);
}
