#pragma once
// The trust anchors of server authentication: the system's CA bundle (PEM),
// read once at start through the file service (Platform/TrustStoreLoading.h)
// and parsed in place into a fixed store. Anchors beyond its capacity are left
// out, never grown into.
#include "Foundation/String.h"
#include "Network/X509Certificate.h"

struct FileRequest;

enum {
  TrustAnchorCapacity = 256,
  TrustStoreByteCapacity = 512 * 1024,
  TrustBundleMaxBytes = 4 * 1024 * 1024,
};

enum TrustStoreState : u32 {
  TrustStoreNotLoaded = 0,
  TrustStoreReading = 1,
  TrustStoreReady = 2,
  TrustStoreFailed = 3,
};

struct TrustStore {
  u32 state;
  String status;  // the bundle's path and the anchors taken, or why it failed
  FileRequest* request;  // the bundle's read while it runs (the loader's)
  i32 anchorCount;
  i32 skippedCount;  // unreadable, or beyond the capacity
  i64 bytesUsed;
  X509Certificate anchors[TrustAnchorCapacity];
  u8 bytes[TrustStoreByteCapacity];
};

extern const char* const SystemCaBundlePath;

void clearTrustStore(TrustStore* store);
// Adds every "CERTIFICATE" block of PEM text; returns the anchors added.
i32 addPemTrustAnchors(TrustStore* store, const u8* pem, i64 length);
// Adds one DER certificate; false when it is unreadable or does not fit.
bool addTrustAnchor(TrustStore* store, const u8* der, i64 length);
