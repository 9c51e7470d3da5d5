// The floor for a first frame on this machine: an SDL2 + OpenGL window that is cleared and
// swapped once, with nothing else linked in. scripts/benchmarks starts it beside Tavek and divides
// Tavek's first frame by this one's. Prints the instant of its present like Tavek does. Full screen
// like Tavek by default; `--windowed` opens a plain 1920 x 1080 window instead (no full-screen
// request for a window manager to honour).
#include <GL/gl.h>
#include <SDL.h>
#include <time.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool windowed = argc > 1 && std::strcmp(argv[1], "--windowed") == 0;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1920, 1080,
                                        SDL_WINDOW_OPENGL | (windowed ? 0u : static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP)));
  if (!window) return 1;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return 1;
  SDL_GL_SetSwapInterval(1);
  glClearColor(0.07f, 0.07f, 0.09f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("First frame presented at monotonic %lld ns\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
