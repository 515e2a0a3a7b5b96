// PDF pages with poppler: the document is parsed from our own copy of the
// bytes, a page is rendered by Splash into ARGB32 and turned into RGBA rows.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <string.h>

#include "OsLayer/Linux/PdfModule.h"

// In poppler's own ARGB order; pages are drawn on white whatever their
// colours.
static const unsigned WhitePaper = 0xFFFFFFFFu;

struct OsPdfDocument {
  poppler::document* document;
  u8* bytes;  // poppler reads from these for as long as the document lives
};

// Damaged files make poppler talk on stderr; the caller gets the status.
static void ignorePopplerMessage(const std::string&, void*) {}

static OsPdfResult loadDocument(const u8* data, u64 size, OsPdfDocument** out) {
  *out = nullptr;
  if (!data || size == 0 || size > 0x7FFFFFFF) return OsPdfLoadFailed;
  poppler::set_debug_error_function(ignorePopplerMessage, nullptr);
  OsPdfDocument* handle = (OsPdfDocument*)osAllocatePages(sizeof(OsPdfDocument));
  u8* bytes = (u8*)osAllocatePages(size);
  if (!handle || !bytes) {
    osFreePages(handle);
    osFreePages(bytes);
    return OsPdfOutOfMemory;
  }
  memcpy(bytes, data, size);
  poppler::document* document = poppler::document::load_from_raw_data((const char*)bytes, (int)size);
  if (!document || document->is_locked()) {
    delete document;
    osFreePages(handle);
    osFreePages(bytes);
    return OsPdfLoadFailed;
  }
  handle->document = document;
  handle->bytes = bytes;
  *out = handle;
  return OsPdfOk;
}

static void releaseDocument(OsPdfDocument* handle) {
  if (!handle) return;
  delete handle->document;
  osFreePages(handle->bytes);
  osFreePages(handle);
}

static poppler::page* createPage(OsPdfDocument* handle, u32 pageIndex) {
  if (!handle || pageIndex >= (u32)handle->document->pages()) return nullptr;
  return handle->document->create_page((int)pageIndex);
}

static void shownSize(poppler::page* page, f64* width, f64* height) {
  poppler::rectf box = page->page_rect(poppler::crop_box);
  *width = box.width();
  *height = box.height();
  poppler::page::orientation_enum turn = page->orientation();
  if (turn == poppler::page::landscape || turn == poppler::page::seascape) {
    f64 t = *width;
    *width = *height;
    *height = t;
  }
}

static OsPdfResult getPageSize(OsPdfDocument* handle, u32 pageIndex, f64* width, f64* height) {
  poppler::page* page = createPage(handle, pageIndex);
  if (!page) return OsPdfNoSuchPage;
  shownSize(page, width, height);
  delete page;
  return OsPdfOk;
}

static OsPdfResult renderPage(OsPdfDocument* handle, u32 pageIndex, u32 width, u32 height, u8* pixels,
                            u64 capacity) {
  if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) return OsPdfRenderFailed;
  if ((u64)width * height * 4 > capacity) return OsPdfRenderFailed;
  poppler::page* page = createPage(handle, pageIndex);
  if (!page) return OsPdfNoSuchPage;
  f64 pageWidth = 0, pageHeight = 0;
  shownSize(page, &pageWidth, &pageHeight);
  if (!(pageWidth > 0) || !(pageHeight > 0)) {
    delete page;
    return OsPdfRenderFailed;
  }
  poppler::page_renderer renderer;
  renderer.set_paper_color(WhitePaper);
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  poppler::image image = renderer.render_page(page, width * 72.0 / pageWidth, height * 72.0 / pageHeight, 0, 0,
                                              (int)width, (int)height);
  delete page;
  if (!image.is_valid() || image.format() != poppler::image::format_argb32) return OsPdfRenderFailed;
  // Splash may give a row or column less at the edge; the rest stays paper.
  u32 gotWidth = (u32)image.width() < width ? (u32)image.width() : width;
  u32 gotHeight = (u32)image.height() < height ? (u32)image.height() : height;
  if (gotWidth < width || gotHeight < height) memset(pixels, 0xFF, (u64)width * height * 4);
  const u8* rows = (const u8*)image.const_data();
  i64 stride = image.bytes_per_row();
  for (u32 y = 0; y < gotHeight; ++y) {
    // ARGB32 is a native-endian word: B, G, R, A in memory here.
    const u8* from = rows + (i64)y * stride;
    u8* to = pixels + (u64)y * width * 4;
    for (u32 x = 0; x < gotWidth; ++x) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
      from += 4;
      to += 4;
    }
  }
  return OsPdfOk;
}

extern "C" __attribute__((visibility("default"))) const PdfModuleFunctions* sorvanePdfModuleFunctions() {
  static const PdfModuleFunctions functions = {loadDocument, releaseDocument, getPageSize, renderPage};
  return &functions;
}
