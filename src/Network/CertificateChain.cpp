/*
 * Finds a signed path from certificate 0 to a trust anchor by depth-first search, then judges the
 * server's certificate against that path. extendPath and issuerSigned call each other's results
 * step by step, sharing one PathSearch that holds the marks of used certificates, the signature
 * budget and the most telling failure so far. Only once a path exists are the leaf's dates, host
 * name, name constraints, usage and key checked, in that order, and the first failure is the one
 * reported. The last two functions turn a failure code into a TLS alert and a message.
 */
#include "Network/CertificateChain.h"

#include <string.h>

#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/AddressText.h"
#include "Network/Rsa.h"

// ---- Host names ----------------------------------------------------------------------------

static u8 lowerAscii(u8 c) { return (c >= 'A' && c <= 'Z') ? (u8)(c + 32) : c; }

// Folds only A to Z, so bytes above 127 must match exactly. Both buffers must hold length bytes.
static bool equalNoCase(const u8* a, const u8* b, i64 length) {
  for (i64 i = 0; i < length; i++) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// The host without a final dot. IPv6 addresses come bracketed, in full.
static void trimHost(const String* host, const u8** text, i64* length) {
  const u8* t = host->text;
  i64 n = host->length;
  // Drops a single dot, so "example.com." compares as "example.com". The result points into the
  // caller's string and lives only as long as it does.
  if (n > 0 && t[n - 1] == '.') n--;
  *text = t;
  *length = n;
}

static bool dnsNameMatches(const u8* pattern, i64 patternLength, const u8* host, i64 hostLength) {
  if (patternLength > 0 && pattern[patternLength - 1] == '.') patternLength--;
  if (patternLength == 0 || hostLength == 0) return false;
  // The host is a plain name: without this test the host "*.example.com" would match the wildcard
  // pattern of the same text.
  if (memchr(host, '*', (size_t)hostLength)) return false;
  if (pattern[0] == '*') {
    // "*." and a suffix of at least two labels; the star stands for exactly
    // one non-empty label of the host.
    if (patternLength < 4 || pattern[1] != '.') return false;
    const u8* suffix = pattern + 1;
    i64 suffixLength = patternLength - 1;
    if (memchr(suffix, '*', (size_t)suffixLength)) return false;
    // Looks past the suffix's own leading dot for a second one, so "*.com" is refused.
    if (!memchr(suffix + 1, '.', (size_t)suffixLength - 1)) return false;
    const u8* dot = (const u8*)memchr(host, '.', (size_t)hostLength);
    // A host with no dot, or with an empty first label, gives the star nothing valid to stand for.
    if (!dot || dot == host) return false;
    i64 rest = hostLength - (dot - host);
    return rest == suffixLength && equalNoCase(dot, suffix, rest);
  }
  // A star anywhere but in front, as in "w*.example.com", rules the whole pattern out.
  if (memchr(pattern, '*', (size_t)patternLength)) return false;
  return patternLength == hostLength && equalNoCase(pattern, host, hostLength);
}

bool certificateNamesHost(const X509Certificate* certificate, String host) {
  if (!certificate->hasSubjectAltNames) return false;
  const u8* text;
  i64 length;
  trimHost(&host, &text, &length);
  AddressRecord address = parseAddressText(text, length);
  i64 addressLength = address.family == AddressFamilyIpv4 ? 4 : address.family == AddressFamilyIpv6 ? 16 : 0;
  DerReader r = derReaderInside(&certificate->subjectAltNames);
  DerElement name;
  // A malformed entry ends the walk, and the answer is then false unless an earlier entry matched.
  while (derMore(&r) && derRead(&r, &name)) {
    if (addressLength) {
      if (name.tag == derContext(7) && name.length == addressLength &&
          memcmp(name.content, address.address, (size_t)addressLength) == 0) {
        return true;
      }
    } else if (name.tag == derContext(2) && dnsNameMatches(name.content, name.length, text, length)) {
      return true;
    }
  }
  return false;
}

// ---- Name constraints ------------------------------------------------------------------------

static bool dnsWithinSubtree(const u8* name, i64 nameLength, const u8* base, i64 baseLength) {
  if (nameLength > 0 && name[nameLength - 1] == '.') nameLength--;
  // An empty base covers every DNS name.
  if (baseLength == 0) return true;
  // A base with a leading dot covers only names below it: ".example.com" takes "a.example.com" but
  // not "example.com".
  if (base[0] == '.') {
    return nameLength > baseLength && equalNoCase(name + nameLength - baseLength, base, baseLength);
  }
  if (nameLength == baseLength) return equalNoCase(name, base, baseLength);
  // The byte before the shared ending must be a dot, so that a match starts at a label. For
  // "badexample.com" and base "example.com" that is byte 14 - 11 - 1 = 2, a 'd', and the name is
  // outside.
  return nameLength > baseLength && name[nameLength - baseLength - 1] == '.' &&
         equalNoCase(name + nameLength - baseLength, base, baseLength);
}

static bool addressWithinSubtree(const u8* address, i64 addressLength, const u8* base, i64 baseLength) {
  if (baseLength != 2 * addressLength) return false;
  for (i64 i = 0; i < addressLength; i++) {
    u8 mask = base[addressLength + i];
    if ((address[i] & mask) != (base[i] & mask)) return false;
  }
  return true;
}

// Whether a name of the leaf falls within any subtree of the same form;
// *formSeen tells whether the list constrains that form at all.
static bool nameWithinSubtrees(const DerElement* name, const DerElement* subtrees, bool* formSeen) {
  *formSeen = false;
  if (subtrees->length == 0) return false;
  DerReader r = derReaderInside(subtrees);
  DerElement subtree;
  while (derMore(&r) && derRead(&r, &subtree)) {
    DerReader s = derReaderInside(&subtree);
    DerElement base;
    // Only the base, the first element of a subtree, is read. A base of another form is skipped
    // and leaves *formSeen as it was.
    if (!derRead(&s, &base) || base.tag != name->tag) continue;
    *formSeen = true;
    // The caller passes only tags 2 and 7, so a name that is not a DNS name is an address here.
    bool inside = name->tag == derContext(2)
                      ? dnsWithinSubtree(name->content, name->length, base.content, base.length)
                      : addressWithinSubtree(name->content, name->length, base.content, base.length);
    if (inside) return true;
  }
  return false;
}

static bool leafNamesPermitted(const X509Certificate* leaf, const X509Certificate* authority) {
  if (!leaf->hasSubjectAltNames) return true;
  DerReader r = derReaderInside(&leaf->subjectAltNames);
  DerElement name;
  while (derMore(&r) && derRead(&r, &name)) {
    // Names of other forms are not held against the constraints.
    if (name.tag != derContext(2) && name.tag != derContext(7)) continue;
    bool constrained;
    // Exclusion is tested first and wins over any permitted subtree.
    if (nameWithinSubtrees(&name, &authority->excludedSubtrees, &constrained)) return false;
    bool permitted = nameWithinSubtrees(&name, &authority->permittedSubtrees, &constrained);
    // The second call has overwritten constrained, so it speaks of the permitted list alone. A
    // list that holds only DNS bases therefore leaves address names unrestricted.
    if (constrained && !permitted) return false;
  }
  return true;
}

// ---- Path building -------------------------------------------------------------------------

struct PathSearch {
  const X509Certificate* certificates;
  i32 count;
  const X509Certificate* anchors;
  i32 anchorCount;
  // In the same unit as the certificates' notBefore and notAfter, with which it is compared
  // directly.
  i64 now;
  u32 used;  // bit i: certificates[i] is on the path
  // Starts as ChainUnknownIssuer and changes only through noteFailure, to a failure of higher
  // rank.
  u32 failure;
  // Signature checks left: a server that sends many certificates under one
  // name and key must not make the search try every ordering of them.
  i32 budget;
  // The search writes path entries as it goes, so after a dead end they may hold certificates of
  // an abandoned branch. length is set only on success.
  ChainVerification* out;
};

// Failures found on the way, kept by how much they tell: a wrong signature or
// a misused certificate says more than an issuer that was not found.
static i32 failureRank(u32 failure) {
  switch (failure) {
    case ChainBadSignature:
      return 6;
    case ChainIssuerNotCa:
      return 5;
    case ChainPathTooLong:
      return 4;
    case ChainCriticalExtension:
      return 4;
    case ChainExpired:
    case ChainNotYetValid:
      return 3;
    case ChainUnsupportedKey:
      return 2;
    // ChainUnknownIssuer ranks here, so any failure listed above replaces it.
    default:
      return 0;
  }
}

static void noteFailure(PathSearch* s, u32 failure) {
  // On equal rank the earlier failure stays: ChainExpired is not replaced by a later
  // ChainNotYetValid.
  if (failureRank(failure) > failureRank(s->failure)) s->failure = failure;
}

// Both ends are inclusive: a certificate is still valid when now equals notAfter.
static u32 validityFailure(const X509Certificate* c, i64 now) {
  if (now < c->notBefore) return ChainNotYetValid;
  if (now > c->notAfter) return ChainExpired;
  return ChainTrusted;
}

static bool sameCertificate(const X509Certificate* a, const X509Certificate* b) {
  // Compares the full encodings. The length test comes first so that memcmp stays within both
  // buffers.
  return a->derLength == b->derLength && memcmp(a->der, b->der, (size_t)a->derLength) == 0;
}

// Whether `issuer` may sign the certificate at path position `position`
// (0 the server's own), checked before its signature is.
static u32 issuerRights(const X509Certificate* issuer, i32 position, bool anchor) {
  // Version 1 anchors predate basicConstraints; every other issuer must
  // claim CA rights explicitly.
  if (issuer->hasBasicConstraints ? !issuer->isCa : !(anchor && issuer->version == 1)) return ChainIssuerNotCa;
  // Without a key usage extension, signing certificates is not restricted.
  if (issuer->hasKeyUsage && !(issuer->keyUsage & KeyUsageKeyCertSign)) return ChainIssuerNotCa;
  // The intermediates below the issuer are those at positions 1 .. position.
  if (issuer->hasPathLength && (i64)issuer->pathLength < position) return ChainPathTooLong;
  if (!anchor && issuer->unhandledCriticalExtension) return ChainCriticalExtension;
  return ChainTrusted;
}

// Runs the cheap tests first, since each signature check uses up budget. A candidate whose subject
// is not the issuer name of c is passed over without noting a failure, as it is simply unrelated.
static bool issuerSigned(PathSearch* s, const X509Certificate* c, const X509Certificate* issuer, i32 position,
                         bool anchor) {
  if (!derSame(&issuer->subject, &c->issuer)) return false;
  u32 rights = issuerRights(issuer, position, anchor);
  if (rights != ChainTrusted) {
    noteFailure(s, rights);
    return false;
  }
  if (issuer->publicKey.kind == PublicKeyUnsupported || c->signatureAlgorithm.kind == SignatureUnsupported) {
    noteFailure(s, ChainUnsupportedKey);
    return false;
  }
  // With the budget spent, every further candidate is refused here, and the search ends with the
  // failure noted so far.
  if (s->budget <= 0) return false;
  s->budget--;
  if (!verifyCertificateSignature(c, &issuer->publicKey)) {
    noteFailure(s, ChainBadSignature);
    return false;
  }
  // Dates come after the signature, so an expired issuer is reported only when it really signed c.
  u32 validity = validityFailure(issuer, s->now);
  if (validity != ChainTrusted) {
    noteFailure(s, validity);
    return false;
  }
  return true;
}

// On entry, every certificate before c on the path has been verified as signed by the next one.
// Each call adds one certificate and recurses, and a false result sends the caller on to its next
// candidate.
static bool extendPath(PathSearch* s, const X509Certificate* c, i32 position) {
  ChainVerification* out = s->out;
  out->path[position] = c;
  for (i32 i = 0; i < s->anchorCount; i++) {
    // The server may send the anchor itself, and the path then ends at c without another
    // signature.
    if (sameCertificate(c, &s->anchors[i])) {
      out->length = position + 1;
      return true;
    }
  }
  // Keeps path[position + 1] within the array: with room for 8 certificates, position 7 can still
  // be an anchor but cannot have an issuer added.
  if (position + 1 >= CertificateChainMaxLength) {
    noteFailure(s, ChainPathTooLong);
    return false;
  }
  // Anchors are tried before the certificates sent, so the path ends as soon as an anchor signed
  // c.
  for (i32 i = 0; i < s->anchorCount; i++) {
    if (issuerSigned(s, c, &s->anchors[i], position, true)) {
      out->path[position + 1] = &s->anchors[i];
      out->length = position + 2;
      return true;
    }
  }
  // Starts at 1 because certificate 0 is the leaf, whose bit is already set.
  for (i32 i = 1; i < s->count; i++) {
    if (s->used & (1u << i)) continue;
    const X509Certificate* candidate = &s->certificates[i];
    if (!issuerSigned(s, c, candidate, position, false)) continue;
    s->used |= 1u << i;
    if (extendPath(s, candidate, position + 1)) return true;
    // Frees the certificate again, so that another branch may use it at a different position.
    s->used &= ~(1u << i);
  }
  return false;
}

u32 verifyCertificateChain(ChainVerification* out, const X509Certificate* certificates, i32 count,
                           const X509Certificate* anchors, i32 anchorCount, String host, i64 now) {
  ProfilingScope profilingScope("Verify certificate chain");
  memset(out, 0, sizeof *out);
  // The used mask has 32 bits, one for each certificate, so a higher count would shift past its
  // end.
  if (count < 1 || count > 32) {
    out->failure = ChainUnreadable;
    return out->failure;
  }
  if (anchorCount < 1) {
    out->failure = ChainNoTrustAnchors;
    return out->failure;
  }
  const X509Certificate* leaf = &certificates[0];
  if (leaf->unhandledCriticalExtension) {
    out->failure = ChainCriticalExtension;
    return out->failure;
  }
  // The initial mask 1u marks the leaf as used, and the budget comes to 4 * 8 = 32 signature
  // checks for the whole search.
  PathSearch s = {certificates, count, anchors, anchorCount, now, 1u, ChainUnknownIssuer, 4 * CertificateChainMaxLength,
                  out};
  if (!extendPath(&s, leaf, 0)) {
    // Entries left in path by the search do not form a chain, and a zero length says so.
    out->length = 0;
    u32 failure = s.failure;
    // Self-signed is reported only when the search noted nothing more specific.
    if (failure == ChainUnknownIssuer && isSelfIssued(leaf)) failure = ChainSelfSigned;
    out->failure = failure;
    return failure;
  }
  // issuerSigned checks the dates of issuers only, so the leaf's own are checked here.
  u32 validity = validityFailure(leaf, now);
  if (validity != ChainTrusted) {
    out->failure = validity;
    return validity;
  }
  if (!certificateNamesHost(leaf, host)) {
    out->failure = ChainWrongHost;
    return out->failure;
  }
  // Index 0 is the leaf, so this covers each issuer on the path, the anchor included. Their
  // constraints are applied to the leaf's names alone.
  for (i32 i = 1; i < out->length; i++) {
    if (out->path[i]->hasNameConstraints && !leafNamesPermitted(leaf, out->path[i])) {
      out->failure = ChainNameNotPermitted;
      return out->failure;
    }
  }
  // The server signs the handshake with this key.
  if ((leaf->hasKeyUsage && !(leaf->keyUsage & KeyUsageDigitalSignature)) ||
      (leaf->hasExtendedKeyUsage && !leaf->serverAuthAllowed)) {
    out->failure = ChainNotForServers;
    return out->failure;
  }
  const CertificatePublicKey* key = &leaf->publicKey;
  if (key->kind == PublicKeyRsa || key->kind == PublicKeyRsaPss) {
    // Parsed only to learn whether the key is usable; the result is dropped.
    RsaPublicKey rsa;
    if (parseRsaPublicKey(&rsa, key->data, key->length) != RsaKeyValid) {
      out->failure = ChainUnsupportedKey;
      return out->failure;
    }
  } else if (key->kind != PublicKeyP256 && key->kind != PublicKeyP384) {
    out->failure = ChainUnsupportedKey;
    return out->failure;
  }
  out->failure = ChainTrusted;
  return ChainTrusted;
}

// ---- Reports -------------------------------------------------------------------------------

u8 chainFailureAlert(u32 failure) {
  switch (failure) {
    case ChainTrusted:
      return 0;
    case ChainUnknownIssuer:
    case ChainSelfSigned:
    case ChainNoTrustAnchors:
      return 48;  // unknown_ca
    case ChainExpired:
    case ChainNotYetValid:
      return 45;  // certificate_expired
    case ChainUnsupportedKey:
      return 43;  // unsupported_certificate
    // Covers the remaining failures, among them a bad signature and a wrong host.
    default:
      return 42;  // bad_certificate
  }
}

String chainFailureText(u32 failure, String host) {
  // Each pattern holds one @, the place of the single argument passed to formatStr, and a new
  // pattern must do the same.
  const char* pattern;
  switch (failure) {
    case ChainTrusted:
      pattern = "Certificate for @ is trusted";
      break;
    case ChainUnreadable:
      pattern = "Certificate for @ could not be read";
      break;
    case ChainUnknownIssuer:
      pattern = "Certificate for @ is issued by an unknown authority";
      break;
    case ChainSelfSigned:
      pattern = "Certificate for @ is self-signed";
      break;
    case ChainBadSignature:
      pattern = "Certificate for @ has a signature that does not verify";
      break;
    case ChainIssuerNotCa:
      pattern = "Certificate for @ is signed by a certificate that may not sign certificates";
      break;
    case ChainPathTooLong:
      pattern = "Certificate for @ has a longer chain than its authority allows";
      break;
    case ChainExpired:
      pattern = "Certificate for @ has expired";
      break;
    case ChainNotYetValid:
      pattern = "Certificate for @ is not yet valid";
      break;
    case ChainWrongHost:
      pattern = "Certificate for @ is issued for another host";
      break;
    case ChainNameNotPermitted:
      pattern = "Certificate for @ names a host its authority may not certify";
      break;
    case ChainCriticalExtension:
      pattern = "Certificate for @ has a critical extension this client does not know";
      break;
    case ChainNotForServers:
      pattern = "Certificate for @ may not be used by a server";
      break;
    case ChainUnsupportedKey:
      pattern = "Certificate for @ uses a key or algorithm this client does not support";
      break;
    case ChainNoTrustAnchors:
      pattern = "Certificate for @ cannot be checked: no trusted authorities are loaded";
      break;
    // Gives a code without its own text a message too, so pattern is set on every path.
    default:
      pattern = "Certificate for @ is not trusted";
      break;
  }
  String text;
  formatStr(&text, pattern, host);
  return text;
}
