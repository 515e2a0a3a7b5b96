// The AppStart benchmark's peer: a bare SDL2 program that opens the window
// and OpenGL 4.3 context the program opens, as the program asks for them,
// clears and presents one frame, says so and ends. What it takes is the floor
// that SDL, the dynamic loader and the OpenGL driver set for any program.
#include <SDL.h>
#include <stdio.h>

int main(int, char**) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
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
  SDL_Window* window = SDL_CreateWindow("Bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) return 3;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context || SDL_GL_MakeCurrent(window, context) != 0) return 4;
  SDL_GL_SetSwapInterval(1);
  typedef void (*ClearColor)(float, float, float, float);
  typedef void (*Clear)(unsigned);
  ClearColor clearColor = (ClearColor)SDL_GL_GetProcAddress("glClearColor");
  Clear clear = (Clear)SDL_GL_GetProcAddress("glClear");
  if (!clearColor || !clear) return 5;
  clearColor(0.07f, 0.08f, 0.1f, 1.0f);
  clear(0x00004000 | 0x00000100);  // colour and depth
  SDL_GL_SwapWindow(window);
  printf("first frame\n");
  fflush(stdout);
  return 0;
}
