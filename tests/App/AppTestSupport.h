#pragma once
// The platform fixture over the application's record, with the App Cache and
// the debug report reset as well.
#include "App/AppCache.h"
#include "App/Application.h"
#include "App/DebugReport.h"
#include "Platform/AppTestSupport.h"

struct AppFixture : OwnerFixture<Application> {
  void SetUp() override {
    OwnerFixture::SetUp();
    resetAppCacheState();
    resetDebugReportState();
  }
  i32 appCacheFrame() {
    i32 r = updateAppCache(app, platform);
    runPass();
    return r;
  }
};
