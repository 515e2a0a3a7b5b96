#pragma once
// Pages of georeferenced PDF maps as pixels, for the raster overlays. A
// Documents read of a ".pdf" file also makes that file the one current PDF
// document; page requests, placed in their own table of slots, are rendered
// from it by the file thread at the largest size with the page's aspect
// ratio whose pixel count stays within the requester's buffer.
#include "Foundation/String.h"

enum PdfPageStatus : u32 {
  PdfPageRequested = 0,
  PdfPageRendering = 1,
  PdfPageDone = 2,
  PdfPageNotLoaded = 4,  // the document is not the current one any more
  PdfPageFailed = 5,     // the message says why
};

struct PdfPageRequest {
  u8* pixels;  // the requester's: 4 bytes per pixel, room for maxPixels pixels
  u32 width;
  u32 height;
  u32 status;  // written last by the file thread
  String message;
  u32 documentId;
  u32 pageIndex;  // from 0
  i64 maxPixels;
};

enum { PdfPageSlotCount = 64 };

struct PdfPageTable {
  u64 occupied;
  PdfPageRequest slots[PdfPageSlotCount];
  PdfPageRequest sharedFailure;  // handed out when all 64 slots are in use
};

struct OsPdfDocument;

// The file thread's PDF state: one current document at a time.
struct PdfService {
  OsPdfDocument* document;
  u32 documentCounter;  // grows by one for every document loaded
  String error;  // set when PDF rendering is not available at all
  PdfPageTable pages;
};

// Window thread: claims a slot (or the shared failure record, status 5 "Too
// many open files"), fills it and only then sets its bit. The pixels stay
// the requester's; at status 2 they hold tightly packed RGBA rows.
PdfPageRequest* requestPdfPage(u8* pixels, u32 documentId, u32 pageIndex, i64 maxPixels, PdfPageTable* table);
u32 pdfPageStatus(const PdfPageRequest* request);
// Clears the slot's bit once it has a final status; never frees the pixels.
void releasePdfPageSlot(PdfPageRequest* request, PdfPageTable* table);

// The output size: the largest W x H within maxPixels that keeps the page's
// width / height exactly (as 32-bit reals), searching from
// floor(sqrt(maxPixels x w / h)) down to 80 % of it; else the first W that
// fits; else 0 x 0.
void choosePdfPageSize(f32 pageWidth, f32 pageHeight, i64 maxPixels, u32* width, u32* height);

// File thread. Loads the bytes of a read ".pdf" file as the current document:
// the new document id, or 0 with the reason in message.
u32 loadPdfDocument(PdfService* service, const u8* data, u64 size, String* message);
// Renders every requested page, in slot order; answers how many.
u32 renderPdfPages(PdfService* service);
void releasePdfDocument(PdfService* service);
