// Web links and the clipboard on SDL2.
#include <SDL2/SDL.h>

#include <cstring>

#include "OsLayer/OsLayer.h"

bool osOpenWebLink(const char* url) {
  bool web = strncmp(url, "https://", 8) == 0 || strncmp(url, "http://", 7) == 0;
  if (!web) return false;
  // Control characters and blanks have no place in an address; refusing them
  // keeps the launcher from reading the text as anything else.
  for (const u8* c = (const u8*)url; *c; c += 1) {
    if (*c <= ' ' || *c == 0x7F) return false;
  }
  return SDL_OpenURL(url) == 0;
}

i64 osGetClipboardText(u8* buffer, i64 capacity) {
  if (!SDL_HasClipboardText()) return -1;
  char* text = SDL_GetClipboardText();
  if (!text) return -1;
  i64 length = (i64)strlen(text);
  if (length > capacity) length = capacity;
  memcpy(buffer, text, (size_t)length);
  SDL_free(text);
  return length;
}

bool osSetClipboardText(const char* utf8, i64 length) {
  char* copy = (char*)SDL_malloc((size_t)length + 1);
  if (!copy) return false;
  memcpy(copy, utf8, (size_t)length);
  copy[length] = 0;
  bool ok = SDL_SetClipboardText(copy) == 0;
  SDL_free(copy);
  return ok;
}
