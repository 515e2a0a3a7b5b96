#pragma once
// The system's CA bundle is read once at start through the file service; the
// network stack below parses it into the trust store.
#include "Network/TrustStore.h"
#include "Platform/FileService.h"

// Once per frame from the start until the state is Ready or Failed: asks the
// file service for the bundle, then parses it when the read has finished.
void updateTrustStoreLoading(TrustStore* store, FileRequestTable* table, const char* path);
