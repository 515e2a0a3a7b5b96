// The window, its OpenGL context and its input events, on SDL2.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "Foundation/Utf8.h"
#include "OsLayer/Linux/HidGamePads.h"
#include "OsLayer/OsIdle.h"
#include "OsLayer/OsLayer.h"

namespace {

// Where the real size of the window's drawing surface comes from. On X11
// SDL's own size is the one it last asked for: asked for full screen with no
// window manager to grant it, SDL reports the display's size while the
// window keeps its own. The X server knows the truth; elsewhere SDL does.
enum DrawableSizeSource : u32 { SizeFromSdl = 0, SizeFromGlx = 1, SizeFromEgl = 2 };

// GLX and EGL, looked up through SDL's loader; X and EGL handles as the
// plain values they are.
using GlxGetCurrentDisplay = void* (*)();
using GlxGetCurrentDrawable = unsigned long (*)();
using GlxQueryDrawable = void (*)(void* display, unsigned long drawable, int attribute, unsigned int* value);
using EglGetCurrentDisplay = void* (*)();
using EglGetCurrentSurface = void* (*)(int which);
using EglQuerySurface = unsigned int (*)(void* display, void* surface, int attribute, int* value);
enum : int { GlxWidth = 0x801D, GlxHeight = 0x801E, EglHeight = 0x3056, EglWidth = 0x3057, EglDraw = 0x3059 };

// A window manager that grants full screen does so within this time; past
// it the window is moved and sized over the display instead.
enum : i64 { WindowManagerWaitMicroseconds = 500000 };

struct SdlWindowState {
  SDL_Window* window;
  SDL_GLContext context;
  u32 videoStarted;
  i32 savedX, savedY, savedWidth, savedHeight;
  u32 contentLost;
  u32 eventsSeen;
  u32 fullScreen;        // full screen asked for
  u32 fullScreenByMove;  // the window covers the display by our own move and size
  u32 fullScreenReached;
  i64 fullScreenAskedAt;
  u32 sizeSource;
  // The real size as last asked of the window system. Asking is a round
  // trip to the X server (two, with GLX), which cost a busy Fly Screen a
  // fifth of its window thread when made every frame; the size changes only
  // with a ConfigureNotify, which SDL hands on as a window-system event, or
  // through this layer's own full-screen moves.
  u32 realSizeKnown;
  i32 realWidth, realHeight;
  u64 realSizeQueries;
  GlxGetCurrentDisplay glxGetCurrentDisplay;
  GlxGetCurrentDrawable glxGetCurrentDrawable;
  GlxQueryDrawable glxQueryDrawable;
  EglGetCurrentDisplay eglGetCurrentDisplay;
  EglGetCurrentSurface eglGetCurrentSurface;
  EglQuerySurface eglQuerySurface;
  u32 arrowCursorSet;  // the arrow is the window's cursor: setting it again changes nothing
  // What the window thread sleeps on at rest (osWaitForWindowWork): the
  // window system's connection, the sockets' arrival watch and the bell's
  // eventfd, made with the window and closed with it.
  i32 waitSet;          // one more than the epoll descriptor; 0, not made
  i32 waitedSockets;    // the socket watch is in the set
  i32 socketsWake;      // the socket watch is armed in the set (else it is there unarmed)
  OsBell* eventBell;    // rung for each event SDL queues, from whichever thread
  u64 waits;
  u64 woken;
  u64 cursorSets;
};
SdlWindowState sdl;

// The eventfd a bell signals for the window thread; made once, it lives as
// long as the process, as the bells do.
i32 bellEventHandle = -1;

void findDrawableSizeSource() {
  sdl.sizeSource = SizeFromSdl;
  sdl.realSizeKnown = 0;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || strcmp(driver, "x11") != 0) return;
  if (SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE)) {
    sdl.eglGetCurrentDisplay = (EglGetCurrentDisplay)SDL_GL_GetProcAddress("eglGetCurrentDisplay");
    sdl.eglGetCurrentSurface = (EglGetCurrentSurface)SDL_GL_GetProcAddress("eglGetCurrentSurface");
    sdl.eglQuerySurface = (EglQuerySurface)SDL_GL_GetProcAddress("eglQuerySurface");
    if (sdl.eglGetCurrentDisplay && sdl.eglGetCurrentSurface && sdl.eglQuerySurface) sdl.sizeSource = SizeFromEgl;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return;
  }
  // The raw events tell when the real size may have changed (osGetClientSize).
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  sdl.glxGetCurrentDisplay = (GlxGetCurrentDisplay)SDL_GL_GetProcAddress("glXGetCurrentDisplay");
  sdl.glxGetCurrentDrawable = (GlxGetCurrentDrawable)SDL_GL_GetProcAddress("glXGetCurrentDrawable");
  sdl.glxQueryDrawable = (GlxQueryDrawable)SDL_GL_GetProcAddress("glXQueryDrawable");
  if (sdl.glxGetCurrentDisplay && sdl.glxGetCurrentDrawable && sdl.glxQueryDrawable) sdl.sizeSource = SizeFromGlx;
}

// The drawing surface's size in pixels as the window system has it.
void realDrawableSize(i32* width, i32* height) {
  if (sdl.sizeSource != SizeFromSdl) sdl.realSizeQueries += 1;
  if (sdl.sizeSource == SizeFromGlx) {
    void* display = sdl.glxGetCurrentDisplay();
    unsigned long drawable = sdl.glxGetCurrentDrawable();
    unsigned int w = 0, h = 0;
    if (display && drawable) {
      sdl.glxQueryDrawable(display, drawable, GlxWidth, &w);
      sdl.glxQueryDrawable(display, drawable, GlxHeight, &h);
    }
    if (w > 0 && h > 0 && w < 65536 && h < 65536) {
      *width = (i32)w;
      *height = (i32)h;
      return;
    }
  } else if (sdl.sizeSource == SizeFromEgl) {
    void* display = sdl.eglGetCurrentDisplay();
    void* surface = sdl.eglGetCurrentSurface(EglDraw);
    int w = 0, h = 0;
    if (display && surface && sdl.eglQuerySurface(display, surface, EglWidth, &w) &&
        sdl.eglQuerySurface(display, surface, EglHeight, &h) && w > 0 && h > 0) {
      *width = w;
      *height = h;
      return;
    }
  }
  SDL_GL_GetDrawableSize(sdl.window, width, height);
}

// Whether the drawing surface really covers the window's display.
bool coversDisplay() {
  SDL_Rect bounds;
  i32 display = SDL_GetWindowDisplayIndex(sdl.window);
  if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return false;
  // The bounds are in window units, which high-DPI displays scale.
  i32 windowWidth = 0, windowHeight = 0, drawableWidth = 0, drawableHeight = 0, width = 0, height = 0;
  SDL_GetWindowSize(sdl.window, &windowWidth, &windowHeight);
  SDL_GL_GetDrawableSize(sdl.window, &drawableWidth, &drawableHeight);
  f64 scale = windowWidth > 0 && drawableWidth > 0 ? (f64)drawableWidth / windowWidth : 1.0;
  realDrawableSize(&width, &height);
  // What was just asked is the size the next frame is laid out for.
  sdl.realWidth = width;
  sdl.realHeight = height;
  sdl.realSizeKnown = 1;
  return width >= (i32)(bounds.w * scale + 0.5) && height >= (i32)(bounds.h * scale + 0.5);
}

// A window-system event that can change the window's size. SDL's own
// resize event is not enough: SDL leaves it out when the new size is the one
// it last asked for, which is the case when a window manager grants full
// screen late or a size set on leaving it arrives.
bool isConfigureEvent(const SDL_Event* e) {
  return e->type == SDL_SYSWMEVENT && e->syswm.msg && e->syswm.msg->subsystem == SDL_SYSWM_X11 &&
         e->syswm.msg->msg.x11.event.type == ConfigureNotify;
}

// SDL calls this for each event it queues, from the thread that queues it:
// an event pushed by another thread then wakes the window thread too. Of the
// window system's raw events only those that can change the size wake it.
// The marker SDL queues at the start of each poll to find the end of it is
// no event: counted, every pass of the loop would look as if finished work
// had come for it.
int ringOnEvent(void* bell, SDL_Event* e) {
  if (e->type == SDL_POLLSENTINEL) return 0;
  if (e->type == SDL_SYSWMEVENT && !isConfigureEvent(e)) return 0;
  osRingBell((OsBell*)bell);
  return 0;
}

// The window system's connection, for the wait: X11's display socket; -1
// for drivers that have none (offscreen) or one this layer does not know.
int windowSystemHandle() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl.window || !SDL_GetWindowWMInfo(sdl.window, &info)) return -1;
  if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) return ConnectionNumber(info.info.x11.display);
  return -1;
}

void addToWaitSet(int fd) {
  epoll_event event = {};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(sdl.waitSet - 1, EPOLL_CTL_ADD, fd, &event);
}

void closeWaitSet() {
  if (sdl.eventBell) SDL_DelEventWatch(ringOnEvent, sdl.eventBell);
  if (sdl.waitSet) close(sdl.waitSet - 1);
  sdl.waitSet = 0;
  sdl.waitedSockets = 0;
  sdl.socketsWake = 0;
  sdl.eventBell = nullptr;
}

}  // namespace

i32 sdlScancodeToVirtualKey(SDL_Scancode code);
i32 socketArrivalWatchHandle();

bool osCreateWindow(const char* title, i32 width, i32 height) {
  if (sdl.window) return true;
  if (!sdl.videoStarted) {
    // Touches arrive as finger events only; no mouse events are made from them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // Pads are read whether or not the window has the keyboard, as XInput is.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      return false;
    }
    sdl.videoStarted = 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  sdl.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!sdl.window) return false;
  SDL_StartTextInput();
  return true;
}

void osSetWindowIcon(const u8* rgba, i32 width, i32 height, i32 stride) {
  if (!sdl.window) return;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom((void*)rgba, width, height, 32, stride, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(sdl.window, icon);
  SDL_FreeSurface(icon);
}

void osDestroyWindow() {
  closeWaitSet();
  if (sdl.context) SDL_GL_DeleteContext(sdl.context);
  if (sdl.window) SDL_DestroyWindow(sdl.window);
  sdl.context = nullptr;
  sdl.window = nullptr;
  closeHidGamePads();
  if (sdl.videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
  sdl.videoStarted = 0;
  sdl.fullScreen = sdl.fullScreenByMove = sdl.fullScreenReached = 0;
  sdl.sizeSource = SizeFromSdl;
  sdl.realSizeKnown = 0;
  sdl.arrowCursorSet = 0;
}

bool osCreateOpenGlContext() {
  if (!sdl.window) return false;
  if (!sdl.context) sdl.context = SDL_GL_CreateContext(sdl.window);
  if (!sdl.context) return false;
  if (SDL_GL_MakeCurrent(sdl.window, sdl.context) != 0) return false;
  findDrawableSizeSource();
  return true;
}

void* osGetOpenGlProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

bool osSetSwapInterval(i32 interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

bool osGetClientSize(i32* width, i32* height) {
  if (!sdl.window) return false;
  if (sdl.sizeSource == SizeFromSdl) {
    realDrawableSize(width, height);
    return true;
  }
  if (!sdl.realSizeKnown) {
    realDrawableSize(&sdl.realWidth, &sdl.realHeight);
    sdl.realSizeKnown = 1;
  }
  *width = sdl.realWidth;
  *height = sdl.realHeight;
  return true;
}

u64 osRealSizeQueries() { return sdl.realSizeQueries; }

void osSwapBuffers() {
  if (sdl.window) SDL_GL_SwapWindow(sdl.window);
}

bool osWindowIsHidden() {
  return sdl.window && (SDL_GetWindowFlags(sdl.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}

bool osTakeWindowEvents() {
  bool seen = sdl.eventsSeen != 0;
  sdl.eventsSeen = 0;
  return seen;
}

bool osTakeWindowContentLost() {
  bool lost = sdl.contentLost != 0;
  sdl.contentLost = 0;
  return lost;
}

i32 osDisplayRefreshRate() {
  if (!sdl.window) return 0;
  i32 display = SDL_GetWindowDisplayIndex(sdl.window);
  SDL_DisplayMode mode = {};
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

// Full screen is asked of the window manager first, as desktops expect; with
// none to grant it (a kiosk, Xvfb alone) the window is moved and sized over
// its display, which the X server then does as asked. Full screen counts as
// reached only once the window really covers the display.
bool osSetWindowMode(u32 mode) {
  if (!sdl.window) return false;
  sdl.realSizeKnown = 0;
  if (mode == 1) {
    if (!sdl.fullScreen) {
      SDL_GetWindowPosition(sdl.window, &sdl.savedX, &sdl.savedY);
      SDL_GetWindowSize(sdl.window, &sdl.savedWidth, &sdl.savedHeight);
      if (SDL_SetWindowFullscreen(sdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
      sdl.fullScreen = 1;
      sdl.fullScreenReached = 0;
      sdl.fullScreenAskedAt = osMonotonicMicroseconds();
    } else if (!sdl.fullScreenByMove && !sdl.fullScreenReached &&
               osMonotonicMicroseconds() - sdl.fullScreenAskedAt > WindowManagerWaitMicroseconds &&
               !coversDisplay()) {
      SDL_Rect bounds;
      i32 display = SDL_GetWindowDisplayIndex(sdl.window);
      if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return false;
      SDL_SetWindowFullscreen(sdl.window, 0);
      SDL_SetWindowPosition(sdl.window, bounds.x, bounds.y);
      SDL_SetWindowSize(sdl.window, bounds.w, bounds.h);
      sdl.fullScreenByMove = 1;
    }
    if (coversDisplay()) sdl.fullScreenReached = 1;
    return sdl.fullScreenReached;
  }
  if (mode == 0) {
    if (!sdl.fullScreen) return true;
    if (!sdl.fullScreenByMove && SDL_SetWindowFullscreen(sdl.window, 0) != 0) return false;
    if (sdl.savedWidth > 0 && sdl.savedHeight > 0) {
      SDL_SetWindowSize(sdl.window, sdl.savedWidth, sdl.savedHeight);
      SDL_SetWindowPosition(sdl.window, sdl.savedX, sdl.savedY);
    }
    sdl.fullScreen = sdl.fullScreenByMove = sdl.fullScreenReached = 0;
    return true;
  }
  return true;
}

void osSetCursorMode(u32 mode) {
  sdl.arrowCursorSet = 0;
  if (mode == 0) {
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
  } else {
    SDL_ShowCursor(SDL_DISABLE);
    SDL_SetRelativeMouseMode(SDL_TRUE);
  }
}

// The window keeps the cursor it was given: setting it each frame would only
// send the X server the same request sixty times a second.
void osSetArrowCursor() {
  static SDL_Cursor* arrow = nullptr;
  if (sdl.arrowCursorSet) return;
  if (!arrow) arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  if (!arrow) return;
  SDL_SetCursor(arrow);
  sdl.arrowCursorSet = 1;
  sdl.cursorSets += 1;
}

u64 osArrowCursorSets() { return sdl.cursorSets; }

void osWaitForWindowWork(OsBell* bell, u32 seen, i64 untilMicroseconds, bool socketsWake) {
  if (!sdl.waitSet) {
    int made = epoll_create1(EPOLL_CLOEXEC);
    if (made >= 0) {
      sdl.waitSet = made + 1;
      if (bellEventHandle < 0) bellEventHandle = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (bellEventHandle >= 0) addToWaitSet(bellEventHandle);
      int connection = windowSystemHandle();
      if (connection >= 0) addToWaitSet(connection);
    }
  }
  if (bellEventHandle >= 0) __atomic_store_n(&bell->pollHandle, bellEventHandle + 1, __ATOMIC_RELEASE);
  if (sdl.window && sdl.eventBell != bell) {
    if (sdl.eventBell) SDL_DelEventWatch(ringOnEvent, sdl.eventBell);
    SDL_AddEventWatch(ringOnEvent, bell);
    sdl.eventBell = bell;
  }
  // Sockets made after the set was: the watch exists from the first one.
  int sockets = socketArrivalWatchHandle();
  if (sdl.waitSet && !sdl.waitedSockets && sockets >= 0) {
    addToWaitSet(sockets);
    sdl.waitedSockets = 1;
    sdl.socketsWake = 1;
  }
  // Armed or not only when that changes, not with each wait.
  if (sdl.waitedSockets && sdl.socketsWake != (socketsWake ? 1 : 0)) {
    epoll_event event = {};
    event.events = socketsWake ? (u32)EPOLLIN : 0u;
    event.data.fd = sockets;
    if (epoll_ctl(sdl.waitSet - 1, EPOLL_CTL_MOD, sockets, &event) == 0) sdl.socketsWake = socketsWake ? 1 : 0;
  }
  // What Xlib has already read off the connection would not make it
  // readable again: the pump takes it (and sends what Xlib still holds)
  // into SDL's queue, which is then looked at.
  if (sdl.window) {
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
  }
  // Pads and controllers that SDL reads by polling wake nobody.
  i64 until = untilMicroseconds;
  if (hidGamePadsOpen() || SDL_NumJoysticks() > 0) {
    i64 periodEnd = osMonotonicMicroseconds() + 1000000 / (osDisplayRefreshRate() > 0 ? osDisplayRefreshRate() : 60);
    if (periodEnd < until) until = periodEnd;
  }
  __atomic_fetch_add(&bell->sleepers, 1, __ATOMIC_SEQ_CST);
  if (osBellRings(bell) == seen) {
    i64 left = until - osMonotonicMicroseconds();
    if (left > 0) {
      sdl.waits += 1;
      if (sdl.waitSet) {
        epoll_event events[4];
        if (epoll_wait(sdl.waitSet - 1, events, 4, (int)((left + 999) / 1000)) > 0) sdl.woken += 1;
      } else {
        osWaitForBell(bell, seen, (u32)((left + 999) / 1000));
      }
    }
  }
  __atomic_fetch_sub(&bell->sleepers, 1, __ATOMIC_SEQ_CST);
  if (bellEventHandle >= 0) {
    u64 count = 0;
    ssize_t taken = read(bellEventHandle, &count, sizeof count);
    (void)taken;
  }
}

OsWindowWaitCounts osWindowWaitCounts() { return {sdl.waits, sdl.woken}; }

static u32 mouseButtonsOf(u32 state) {
  return ((state & SDL_BUTTON_LMASK) ? 1u : 0u) | ((state & SDL_BUTTON_RMASK) ? 2u : 0u);
}

// Positions in drawable pixels, which differ from window units on high-DPI
// displays.
static void toDrawablePixels(i32* x, i32* y) {
  i32 windowWidth = 0, windowHeight = 0, drawableWidth = 0, drawableHeight = 0;
  SDL_GetWindowSize(sdl.window, &windowWidth, &windowHeight);
  SDL_GL_GetDrawableSize(sdl.window, &drawableWidth, &drawableHeight);
  if (windowWidth > 0 && drawableWidth > 0 && windowWidth != drawableWidth) *x = *x * drawableWidth / windowWidth;
  if (windowHeight > 0 && drawableHeight > 0 && windowHeight != drawableHeight) {
    *y = *y * drawableHeight / windowHeight;
  }
}

i32 osPollInputEvents(OsInputEvent* events, i32 capacity) {
  i32 count = 0;
  SDL_Event e;
  while (count < capacity && SDL_PollEvent(&e)) {
    if (e.type == SDL_SYSWMEVENT) {
      if (isConfigureEvent(&e)) {
        sdl.realSizeKnown = 0;
        sdl.eventsSeen = 1;
      }
      continue;
    }
    sdl.eventsSeen = 1;
    OsInputEvent out = {};
    switch (e.type) {
      case SDL_QUIT: out.kind = OsEventQuit; break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.kind = OsEventQuit;
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          out.kind = OsEventFocus;
          out.down = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        } else if (e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          sdl.realSizeKnown = 0;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                   e.window.event == SDL_WINDOWEVENT_RESTORED) {
          // Frames that change nothing are not drawn; this one must be.
          sdl.contentLost = 1;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        out.key = sdlScancodeToVirtualKey(e.key.keysym.scancode);
        if (!out.key) break;
        out.kind = OsEventKey;
        out.down = e.type == SDL_KEYDOWN;
        out.repeat = e.key.repeat;
        out.altHeld = (e.key.keysym.mod & KMOD_ALT) != 0;
        break;
      case SDL_TEXTINPUT: {
        // One event per code point of the UTF-8 text; malformed bytes are
        // left out, and a sequence cut off by the end ends it.
        const u8* text = (const u8*)e.text.text;
        i64 length = (i64)strnlen(e.text.text, sizeof e.text.text);
        for (i64 cursor = 0; count < capacity;) {
          i32 c = decodeNextCodePoint(text, length, &cursor);
          if (c == CodePointEnd || c == CodePointCutOff) break;
          if (c == CodePointMalformed) continue;
          OsInputEvent typed = {};
          typed.kind = OsEventText;
          typed.codePoint = c;
          events[count++] = typed;
        }
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        out.kind = OsEventMouseButton;
        out.key = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : 4;
        out.down = e.type == SDL_MOUSEBUTTONDOWN;
        out.x = e.button.x;
        out.y = e.button.y;
        toDrawablePixels(&out.x, &out.y);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        out.kind = OsEventMouseMove;
        out.x = e.motion.x;
        out.y = e.motion.y;
        toDrawablePixels(&out.x, &out.y);
        out.buttons = mouseButtonsOf(e.motion.state);
        if (count < capacity - 1 && (e.motion.xrel || e.motion.yrel)) {
          OsInputEvent raw = {};
          raw.kind = OsEventRawMouse;
          raw.dx = e.motion.xrel;
          raw.dy = e.motion.yrel;
          events[count++] = raw;
        }
        break;
      case SDL_MOUSEWHEEL:
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        out.kind = OsEventMouseWheel;
        out.dy = (i32)(e.wheel.preciseY * 120.0f) * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        out.kind = OsEventTouch;
        out.touchPhase = e.type == SDL_FINGERDOWN ? OsTouchDown : e.type == SDL_FINGERUP ? OsTouchUp : OsTouchMove;
        out.touchId = (i64)e.tfinger.fingerId;
        i32 width = 0, height = 0;
        if (sdl.window) SDL_GL_GetDrawableSize(sdl.window, &width, &height);
        out.x = (i32)(e.tfinger.x * (f32)width);
        out.y = (i32)(e.tfinger.y * (f32)height);
        break;
      }
      case SDL_CONTROLLERDEVICEADDED: SDL_GameControllerOpen(e.cdevice.which); break;
      default: break;
    }
    if (out.kind != OsEventNone && count < capacity) events[count++] = out;
  }
  return pollHidGamePadEvents(events, count, capacity);
}
