#pragma once
// The running program opened on its Fly Screen for the screen's tests.
#include <chrono>
#include <functional>
#include <thread>

#include "Foundation/GeoCoordinates.h"
#include "Maps/MapCamera.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "Screens/ProgramScreenBench.h"

// True when two rectangles share some area (touching edges do not count).
inline bool rectsOverlap(const DrawRect& a, const DrawRect& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// The running program opened on its Fly Screen, run frame by frame until a
// condition holds, and where a place on the Fly Screen's map is drawn.
struct FlyScreenBench : ProgramScreenBench {
  FlyScreenState* fly() { return (FlyScreenState*)ui->scratch; }
  bool onFlyScreen() { return ui->depth == 2 && ui->stack[1] == (ScreenFunction)FlyScreen; }
  bool openFly(i32 w, i32 h) { return openProgram(w, h) && enterFly(); }
  // From the Main Screen, a tap on "FLY".
  bool enterFly() {
    DrawPoint p = where("FLY");
    if (p.x < 0) return false;
    if (!tapFor(p.x, p.y, [&] { return onFlyScreen(); })) return false;
    frame();
    return true;
  }
  // Called before every frame of tick() and waitFor(), when set (a scripted
  // board that keeps reporting, say).
  std::function<void()> beforeFrame;
  void tick() {
    if (beforeFrame) beforeFrame();
    frame();
  }
  bool waitFor(const std::function<bool()>& condition, double seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      tick();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
  }
  DrawPoint onMap(f64 longitude, f64 latitude) {
    const PanZoomView* view = &app->flyScreenMapView;
    f64 x = recentreMapX(longitudeToMapX(longitude, 0), view->centre.x);
    return projectMapPoint(x, latitudeToMapY(latitude), view);
  }
};
