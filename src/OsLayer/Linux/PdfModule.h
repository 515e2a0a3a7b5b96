#pragma once
// The PDF renderer is a module of its own, loaded on the first document, so
// that poppler and the twenty-odd libraries it pulls in cost nothing at start
// and nothing at all to a run that never opens a PDF.
#include "OsLayer/OsLayer.h"

struct PdfModuleFunctions {
  OsPdfResult (*loadDocument)(const u8* data, u64 size, OsPdfDocument** document);
  void (*releaseDocument)(OsPdfDocument* document);
  OsPdfResult (*getPageSize)(OsPdfDocument* document, u32 pageIndex, f64* width, f64* height);
  OsPdfResult (*renderPage)(OsPdfDocument* document, u32 pageIndex, u32 width, u32 height, u8* pixels,
                            u64 capacity);
};

// The module's one exported symbol: answers its function table.
#define PDF_MODULE_ENTRY "sorvanePdfModuleFunctions"
#define PDF_MODULE_FILE "libsorvane_pdf.so"
typedef const PdfModuleFunctions* (*PdfModuleEntry)();
