#pragma once
// One pass of the request a download connection serves: queue the request
// bytes for the TLS client, run it once, read what came back.
#include "Network/HttpResponse.h"

HttpsGetResult* httpsGetOperation(HttpsGetResult* result, DownloadConnection* connection, Socket* socket);
