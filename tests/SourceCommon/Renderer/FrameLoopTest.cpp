// The whole frame on the real layer: the window and context on SDL's
// offscreen driver, shader sources from the embedded assets through the file
// thread, and scripted input pushed as SDL events.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "PlatformAssetHooks.h"
#include "RendererTestSupport.h"
#include "Platform/FileService.h"
#include "Platform/MainLoop.h"
#include "Platform/WindowProcedure.h"
#include "Platform/OsLayer.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/Renderer/RendererStateBlock.h"

namespace {

i32 frames = 0;
void countFrame(Platform*, RendererInterface* renderer, void*) {
  frames += 1;
  renderer->clearColor = 0x00FF0000u;
}

// The renderer's records lie behind the platform's in the state block, so
// the frame is wired to them only when start-up made room for them.
TEST(FrameLoop, WiredToTheRendererOnlyWithRoomForIt) {
  RendererStateBlock* layout = (RendererStateBlock*)calloc(1, sizeof(RendererStateBlock));
  ASSERT_NE(layout, nullptr);
  WindowsAndApplicationMemory* block = &layout->block;
  block->platform.stateBlockSize = (u32)sizeof(WindowsAndApplicationMemory);
  EXPECT_FALSE(wireFrameToRenderer(block));
  EXPECT_EQ(block->window.services.rendererAndApplication, nullptr);
  EXPECT_EQ(block->window.services.updateAndRender, nullptr);
  block->platform.stateBlockSize = (u32)sizeof(RendererStateBlock);
  EXPECT_TRUE(wireFrameToRenderer(block));
  EXPECT_EQ(block->window.services.glFunctions, &layout->glFunctions);
  EXPECT_EQ(block->window.services.rendererAndApplication, &layout->rendererAndApplication);
  EXPECT_EQ(block->window.services.updateAndRender, updateAndRender);
  free(layout);
}

TEST(FrameLoop, WindowFramesAndShadersFromEmbeddedAssets) {
  pinSystemLibraries();
  StartUpOptions options = rendererStartUpOptions();
  ASSERT_EQ(startUp(&options), 1);
  WindowsAndApplicationMemory* block = gStateBlock;
  ASSERT_TRUE(createMainWindow(block, 320, 200)) << SDL_GetError();
  ASSERT_TRUE(wireFrameToRenderer(block));
  GlFunctions* gl = &getRendererStateBlock(block)->glFunctions;
  RendererAndApplication* r = &getRendererStateBlock(block)->rendererAndApplication;
  wireRendererToPlatform(r, &block->platform);
  r->services.updateApplication = countFrame;

  std::string status;
  for (i32 i = 0; i < 400; i += 1) {
    mainLoop();
    status.assign((const char*)r->rendererStatusText, (size_t)r->rendererInterface.statusWriter.position);
    size_t built = 0;
    for (size_t at = status.find("Loaded Successfully"); at != std::string::npos;
         at = status.find("Loaded Successfully", at + 1)) {
      built += 1;
    }
    if (built == 8) break;
    osSleepMilliseconds(2);
  }
  EXPECT_EQ(block->openGlReady, 1u);
  EXPECT_NE(gl->slots[GlSlot_glUseProgram], nullptr);
  EXPECT_GT(frames, 1);
  EXPECT_EQ(r->rendererInterface.windowWidth, 320);
  EXPECT_EQ(block->window.input.clientHeight, 200);
  for (u32 i = 0; i < ShaderProgramCount; i += 1) EXPECT_EQ(r->shaderPrograms[i].status.length, 0) << status;

  // Scripted input through SDL's queue reaches the input records.
  SDL_Event key = {};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
  SDL_PushEvent(&key);
  SDL_Event text = {};
  text.type = SDL_TEXTINPUT;
  strcpy(text.text.text, "\xC3\xA9z");
  SDL_PushEvent(&text);
  // Multi-byte characters whole; a byte that starts nothing is left out, and
  // a character cut off at the end types nothing.
  SDL_Event wide = {};
  wide.type = SDL_TEXTINPUT;
  strcpy(wide.text.text, "\xE2\x82\xAC\xFF\xF0\x9F\x9A\x81\x80!\xE2\x82");
  SDL_PushEvent(&wide);
  SDL_Event synthetic = {};
  synthetic.type = SDL_MOUSEBUTTONDOWN;
  synthetic.button.which = SDL_TOUCH_MOUSEID;
  synthetic.button.button = SDL_BUTTON_LEFT;
  SDL_PushEvent(&synthetic);
  SDL_Event finger = {};
  finger.type = SDL_FINGERDOWN;
  finger.tfinger.fingerId = 42;
  finger.tfinger.x = 0.5f;
  finger.tfinger.y = 0.25f;
  SDL_PushEvent(&finger);
  OsInputEvent events[16];
  handlePendingWindowEvents(block, events, 16);
  KeyboardState& keys = block->platform.input.keyboard;
  ASSERT_GE(keys.typedCount, 6);
  EXPECT_EQ(keys.typed[keys.typedCount - 6], TypedBackspace);
  EXPECT_EQ(keys.typed[keys.typedCount - 5], 0xE9);
  EXPECT_EQ(keys.typed[keys.typedCount - 4], 'z');
  EXPECT_EQ(keys.typed[keys.typedCount - 3], 0x20AC);
  EXPECT_EQ(keys.typed[keys.typedCount - 2], 0x1F681);
  EXPECT_EQ(keys.typed[keys.typedCount - 1], '!');
  EXPECT_EQ(block->window.input.mouseRecord.state, 0u);  // the mouse press made from a touch is ignored
  PointerRecord& touch = block->platform.input.pointers[1];
  EXPECT_EQ(touch.state, 2u);
  EXPECT_FLOAT_EQ(touch.x, 160);
  EXPECT_FLOAT_EQ(touch.y, 150);

  // A game controller in the XInput layout: A held, D-pad up, left stick up.
  i32 device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_GameController* controller = SDL_GameControllerOpen(device);
  ASSERT_NE(controller, nullptr) << SDL_GetError();
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  i32 typedBefore = keys.typedCount;
  mainLoop();
  GamePadState& pad = block->platform.input.gamePad;
  EXPECT_EQ(pad.padKind, 1u);
  EXPECT_STREQ(cString(pad.name), "XInput 0");
  EXPECT_TRUE(isKeyDown(&keys, KeyPadA));
  EXPECT_TRUE(isKeyDown(&keys, KeyPadUp));
  EXPECT_FALSE(isKeyDown(&keys, KeyPadB));
  EXPECT_NEAR(pad.axes[1], 32767 / 32768.0f, 1e-4);
  EXPECT_NEAR(pad.axes[5], 1.0f, 1e-4);
  EXPECT_EQ(keys.typedCount, typedBefore);  // pad buttons type nothing
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 0);
  mainLoop();
  EXPECT_FALSE(isKeyDown(&keys, KeyPadUp));
  SDL_GameControllerClose(controller);
  SDL_JoystickDetachVirtual(device);

  EXPECT_TRUE(stopThreads(block, 2000));
  osDestroyWindow();
}

}  // namespace
