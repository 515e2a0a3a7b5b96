#pragma once
// The running program's Fly Screen with its camera column open: taps on the
// column's buttons and capture discs found from the texts drawn beside them.
#include <functional>
#include <string>
#include <vector>

#include "Cameras/CameraDefinition.h"
#include "Cameras/MavlinkCamera.h"
#include "DroneLink/DroneTestSupport.h"
#include "Screens/FlyScreen/FlyScreenBench.h"

struct ColumnBench : FlyScreenBench {
  std::vector<u8> definitionBuffer = std::vector<u8>(MavlinkCameraDefinitionBufferSize);
  // The driver's record of a recognised camera with its loaded definition.
  bool load(u32 slot, u32 file, i32 kind) {
    GimbalCameraSet* set = &app->drone.mavlinkGimbal;
    set->entries[slot].kind = kind;
    set->entries[slot].definitionNumber = (u8)(slot + 1);
    set->cameraCount = (i32)slot + 1;
    return loadCameraDefinition(file, 1, definitionBuffer.data(), (i64)definitionBuffer.size(),
                                &app->drone.cameraDefinitions[slot]) != 0;
  }
  // Drags a scrolling panel up by three lines at a time, holding it by the
  // text `handle`, until `text` is drawn (at most five drags).
  void scrollUntilDrawn(const std::string& text, const std::string& handle) {
    for (i32 i = 0; i < 5 && where(text).x < 0; ++i) {
      DrawPoint from = where(handle);
      f32 lift = 3 * app->uiMetrics.lineHeight;
      touchDown(5, from.x, from.y);
      frame();
      for (i32 k = 1; k <= 6; ++k) {
        touchMove(5, from.x, from.y + lift * k / 6);
        frame();
      }
      touchUp(5, from.x, from.y + lift);
      frames(2);
    }
  }
  // The MAVLink camera driver's record of one main camera.
  void setMainCamera(i32 kind, u16 senderIds) {
    GimbalCameraSet* set = &app->drone.mavlinkGimbal;
    set->cameraCount = 1;
    set->entries[0].kind = kind;
    set->entries[0].senderIds = senderIds;
    set->mainCameraKind = (u32)kind;
  }
  // Types into the focused field and confirms it.
  void type(const char* text, i32 erase = 0) {
    for (i32 i = 0; i < erase; ++i) pressAndRelease(SDL_SCANCODE_BACKSPACE);
    this->text(text);
    frames(2);
    // The on-screen keyboard's "Done" ends the entry.
    DrawPoint done = where("Done");
    if (done.x >= 0) tapFor(done.x, done.y, [&] { return ui->textInput.focus.line == 0; });
    frames(2);
  }
  bool tapText(const std::string& text, const std::function<bool()>& done) {
    DrawPoint p = where(text);
    if (p.x < 0) return false;
    // A row draws what a tap opened in the frame after the tap.
    return tapFor(p.x, p.y, [&] {
      frame();
      return done();
    });
  }
  // The capture disc in the cell of double height below a label drawn at
  // the bottom of its cell (the column's "Video" and "Photo" labels).
  DrawPoint discBelow(const std::string& text) {
    DrawPoint p = where(text);
    if (p.x < 0) return p;
    f32 lh = app->uiMetrics.lineHeight;
    f32 right = ri->windowRect.right - (ri->windowRect.right - ri->safeRect.right);
    f32 width = 1.2f * app->uiMetrics.doubleRowHeight;
    return DrawPoint{right - width / 2, p.y - 1.5f * lh};
  }
  bool tapDisc(const std::string& text, const std::function<bool()>& done) {
    DrawPoint p = discBelow(text);
    if (p.x < 0) return false;
    return tapFor(p.x, p.y, [&] {
      frame();
      return done();
    });
  }
};
