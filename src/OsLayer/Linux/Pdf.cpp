// PDF pages through the poppler module, loaded on the first document: from
// beside the program, or else where this build wrote it.
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include "OsLayer/Linux/LoadOnce.h"
#include "OsLayer/Linux/PdfModule.h"

static LoadedOnce module;

// The library stays open once it has given a function table, since the pointers in the table lead
// into its code. It is closed again only when the entry is absent or answers null.
static const PdfModuleFunctions* openModuleAt(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  PdfModuleEntry entry = (PdfModuleEntry)dlsym(library, PDF_MODULE_ENTRY);
  const PdfModuleFunctions* functions = entry ? entry() : nullptr;
  if (!functions) dlclose(library);
  return functions;
}

static const PdfModuleFunctions* openModule() {
  char path[4096];
  // readlink writes no NUL, so one byte of path is held back for it.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0) {
    path[length] = 0;
    char* slash = strrchr(path, '/');
    // sizeof counts the NUL of the file name, so the check makes room for it and the copy below
    // ends the path.
    if (slash && (u64)(slash + 1 - path) + sizeof PDF_MODULE_FILE <= sizeof path) {
      memcpy(slash + 1, PDF_MODULE_FILE, sizeof PDF_MODULE_FILE);
      if (const PdfModuleFunctions* functions = openModuleAt(path)) return functions;
    }
  }
  return openModuleAt(SORVANE_PDF_MODULE_PATH);
}

static const void* loadModule() { return openModule(); }
// May open the module, or wait while another thread does; loadedModule only looks. A failed load
// is remembered too, so later documents fail without a new try.
static const PdfModuleFunctions* pdfModule() { return (const PdfModuleFunctions*)loadOnce(&module, loadModule); }

OsPdfResult osLoadPdfDocument(const u8* data, u64 size, OsPdfDocument** document) {
  *document = nullptr;
  const PdfModuleFunctions* functions = pdfModule();
  if (!functions) return OsPdfLoadFailed;
  return functions->loadDocument(data, size, document);
}

// Documents exist only once the module is loaded; without it the answers are
// those for no document.
static const PdfModuleFunctions* loadedModule() { return (const PdfModuleFunctions*)loadedAlready(&module); }

void osReleasePdfDocument(OsPdfDocument* document) {
  if (const PdfModuleFunctions* functions = loadedModule()) functions->releaseDocument(document);
}

OsPdfResult osGetPdfPageSize(OsPdfDocument* document, u32 pageIndex, f64* width, f64* height) {
  const PdfModuleFunctions* functions = loadedModule();
  if (!functions) return OsPdfNoSuchPage;
  return functions->getPageSize(document, pageIndex, width, height);
}

OsPdfResult osRenderPdfPage(OsPdfDocument* document, u32 pageIndex, u32 width, u32 height, u8* pixels,
                            u64 capacity) {
  const PdfModuleFunctions* functions = loadedModule();
  if (functions) return functions->renderPage(document, pageIndex, width, height, pixels, capacity);
  // The same checks in the same order as the module's renderPage, so a bad size or a short buffer
  // gives the same result with or without the module. A page of 100 by 50 needs 20000 bytes.
  if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) return OsPdfRenderFailed;
  if ((u64)width * height * 4 > capacity) return OsPdfRenderFailed;
  return OsPdfNoSuchPage;
}
