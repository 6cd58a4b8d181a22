// Function pointers to SDL2, bound at run time by TLibraryLoader from MediaSymbols.inc.
#pragma once

#define SDL_MAIN_HANDLED
#include <SDL.h>

namespace sdl {
#define SDL_SYMBOL(name) extern decltype(&::name) name;
#include "MediaSymbols.inc"
}  // namespace sdl
