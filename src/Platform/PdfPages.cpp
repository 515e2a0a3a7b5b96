/*
 * Renders PDF pages on request into pixel buffers the requester supplies. A request takes a free
 * slot, marks it in the table's occupancy bits and rings the file thread's bell; renderPdfPages
 * then works through the marked slots and reports through each slot's status. The requester polls
 * that status and gives the slot back once it has finished. Requests carry the id that
 * loadPdfDocument returned, so one made for a replaced document fails instead of showing a page of
 * the new one. The document and its counter have no lock, so loading, releasing and rendering must
 * not overlap.
 */
#include "Platform/PdfPages.h"

#include <math.h>
#include <string.h>

#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/ServiceBells.h"

static const char* const NotLoadedText = "Pdf is no longer loaded in memory";

// HRESULT values that name the failures in the texts the screens show.
enum : u32 {
  ResultInvalidArgument = 0x80070057u,
  ResultOutOfMemory = 0x8007000Eu,
  ResultFail = 0x80004005u,
};

// The acquire load keeps the caller's later reads of size, message and pixels from moving ahead of
// the status.
u32 pdfPageStatus(const PdfPageRequest* request) { return __atomic_load_n(&request->status, __ATOMIC_ACQUIRE); }

// pixels must have room for maxPixels * 4 bytes and stay valid until the request has finished. The
// free slot is picked from a load and marked only later, so requests must not be made from two
// threads at once.
PdfPageRequest* requestPdfPage(u8* pixels, u32 documentId, u32 pageIndex, i64 maxPixels, PdfPageTable* table) {
  u64 occupied = __atomic_load_n(&table->occupied, __ATOMIC_ACQUIRE);
  // This test must precede the bit search, as __builtin_ctzll has no defined result for zero. The
  // failure record is shared, so the next failed request overwrites it.
  if (occupied == ~(u64)0) {
    PdfPageRequest* failure = &table->sharedFailure;
    failure->width = 0;
    failure->height = 0;
    failure->message = fileResultToString(FileStatusTooManyOpenFiles);
    failure->status = FileStatusTooManyOpenFiles;
    return failure;
  }
  // Lowest clear bit: with slots 0 to 2 taken, ~occupied ends in 1000 and the index is 3.
  u32 index = (u32)__builtin_ctzll(~occupied);
  PdfPageRequest* slot = &table->slots[index];
  // Everything after the pixel pointer is cleared; the status only through
  // an atomic store, the file thread may still look at the old request.
  slot->width = 0;
  slot->height = 0;
  slot->message = emptyString();
  slot->pixels = pixels;
  slot->documentId = documentId;
  slot->pageIndex = pageIndex;
  slot->maxPixels = maxPixels;
  storeStatus(&slot->status, PdfPageRequested);
  // Marked only after the fields are filled: the release pairs with the acquire load in
  // renderPdfPages. The bell comes last, so the woken thread finds the request.
  __atomic_fetch_or(&table->occupied, (u64)1 << index, __ATOMIC_RELEASE);
  osRingBell(&fileThreadBell);
  return slot;
}

// The slot may be reused right after this, so the caller must be done with its fields. On an
// unfinished request nothing happens and the call has to be repeated later.
void releasePdfPageSlot(PdfPageRequest* request, PdfPageTable* table) {
  // Ignores the shared failure record, which has no occupancy bit.
  if (request < table->slots || request >= table->slots + PdfPageSlotCount) return;
  // A slot still being rendered is not given back: the file thread would
  // write into the next request.
  if (pdfPageStatus(request) < PdfPageDone) return;
  u64 index = (u64)(request - table->slots);
  __atomic_fetch_and(&table->occupied, ~((u64)1 << index), __ATOMIC_RELEASE);
}

// Finds the widest size within maxPixels, preferring one that keeps the page's exact proportions.
// For a 612 x 792 page and 1000000 pixels the search starts at width 879, where 879 x 1137 fits
// and is kept as the fallback; at 867 x 1122 the ratio matches exactly and that size wins.
void choosePdfPageSize(f32 pageWidth, f32 pageHeight, i64 maxPixels, u32* width, u32* height) {
  *width = 0;
  *height = 0;
  // Written as negations so that NaN sizes are refused too.
  if (!(pageWidth > 0) || !(pageHeight > 0) || maxPixels <= 0) return;
  f64 first = floor(sqrt((f64)maxPixels * pageWidth / pageHeight));
  if (!(first >= 1)) return;
  if (first > 1e9) first = 1e9;
  i64 w0 = (i64)first;
  f32 ratio = pageWidth / pageHeight;
  bool haveFallback = false;
  // Gives up at 80% of the starting width, so an exact ratio never costs more than a fifth of it.
  for (i64 w = w0; w > 0 && (f64)w > 0.8 * (f64)w0; --w) {
    f64 h = floor((f64)w * pageHeight / pageWidth);
    // A very flat page can round to height 0 at every width tried; the result then stays 0 x 0,
    // which renderPage reports as a failure.
    if (h < 1 || h > 4294967295.0) continue;
    if ((f64)w * h > (f64)maxPixels) continue;
    if (!haveFallback) {
      *width = (u32)w;
      *height = (u32)h;
      haveFallback = true;
    }
    if ((f32)w / (f32)h == ratio) {
      *width = (u32)w;
      *height = (u32)h;
      return;
    }
  }
}

void releasePdfDocument(PdfService* service) {
  osReleasePdfDocument(service->document);
  service->document = nullptr;
}

// Returns the new document's id, or 0 with the reason in *message. The old document is released
// only after the new one has loaded, so a failed load leaves it usable.
u32 loadPdfDocument(PdfService* service, const u8* data, u64 size, String* message) {
  if (service->error.length > 0) {
    *message = service->error;
    return 0;
  }
  OsPdfDocument* document = nullptr;
  OsPdfResult result = osLoadPdfDocument(data, size, &document);
  switch (result) {
    case OsPdfOk: break;
    case OsPdfOutOfMemory:
      hresultToString((i32)ResultOutOfMemory, "IPdfDocumentStatics.LoadFromFileAsync()", message);
      return 0;
    default:
      *message = makeString("IPdfDocumentStatics.LoadFromFileAsync() terminated with an error");
      return 0;
  }
  releasePdfDocument(service);
  service->document = document;
  ++service->documentCounter;
  *message = emptyString();
  return service->documentCounter;
}

static void renderPage(PdfService* service, PdfPageRequest* slot) {
  storeStatus(&slot->status, PdfPageRendering);
  if (!service->document || slot->documentId != service->documentCounter || slot->documentId == 0) {
    slot->message = makeString(NotLoadedText);
    return storeStatus(&slot->status, PdfPageNotLoaded);
  }
  f64 pageWidth = 0, pageHeight = 0;
  OsPdfResult result = osGetPdfPageSize(service->document, slot->pageIndex, &pageWidth, &pageHeight);
  if (result != OsPdfOk) {
    hresultToString((i32)ResultInvalidArgument, "PdfDocument.GetPage()", &slot->message);
    return storeStatus(&slot->status, PdfPageFailed);
  }
  u32 width = 0, height = 0;
  choosePdfPageSize((f32)pageWidth, (f32)pageHeight, slot->maxPixels, &width, &height);
  if (width == 0 || height == 0) {
    hresultToString((i32)ResultInvalidArgument, "PdfPageRenderOptions.put_DestinationWidth()", &slot->message);
    return storeStatus(&slot->status, PdfPageFailed);
  }
  if (!slot->pixels) {
    hresultToString((i32)ResultInvalidArgument, "IBufferFactory.Create()", &slot->message);
    return storeStatus(&slot->status, PdfPageFailed);
  }
  // The capacity is counted from maxPixels at four bytes a pixel; choosePdfPageSize has kept width
  // * height within it.
  result = osRenderPdfPage(service->document, slot->pageIndex, width, height, slot->pixels,
                           (u64)slot->maxPixels * 4);
  switch (result) {
    case OsPdfOk:
      // The size is written before the status that announces it; on failure it stays at the zeros
      // requestPdfPage set.
      slot->width = width;
      slot->height = height;
      return storeStatus(&slot->status, PdfPageDone);
    case OsPdfOutOfMemory:
      hresultToString((i32)ResultOutOfMemory, "PdfPage.RenderWithOptionsToStreamAsync()", &slot->message);
      break;
    default:
      slot->message = makeString("PdfPage.RenderWithOptionsToStreamAsync() terminated with an error");
      break;
  }
  storeStatus(&slot->status, PdfPageFailed);
}

// Works from one snapshot of the occupancy bits, so requests made meanwhile wait for the next
// call. The count returned includes pages that failed.
u32 renderPdfPages(PdfService* service) {
  PdfPageTable* table = &service->pages;
  u32 rendered = 0;
  u64 word = __atomic_load_n(&table->occupied, __ATOMIC_ACQUIRE);
  while (word) {
    u64 index = (u64)__builtin_ctzll(word);
    word &= word - 1;
    PdfPageRequest* slot = &table->slots[index];
    u32 status = 0;
    if (!claimStableRecord(&table->occupied, index, &slot->status, &status)) continue;
    // Finished slots stay marked until their requester releases them and must not be rendered
    // again.
    if (status != PdfPageRequested) continue;
    renderPage(service, slot);
    rendered += 1;
  }
  return rendered;
}
