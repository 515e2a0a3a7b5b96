#pragma once
// KML and KMZ documents imported as map overlays, read into one VectorOverlay:
// point placemarks as markers with icon styles and names, line strings and
// ring outlines as coloured segments, polygons (holes joined in) as coloured
// triangles. Two passes over the token stream, no tree and no allocation
// beyond the triangulation scratch; whatever does not fit a table is counted
// and named in the overlay's warning.
#include "Maps/VectorOverlay.h"

enum OverlayIconState : u32 {
  OverlayIconPending = 0,  // no pixels yet: a KMZ entry or a web address to fetch
  OverlayIconLoaded = 1,
  OverlayIconUnused = 2,  // no marker uses it: never loaded
  OverlayIconUnsupportedType = 3,
  OverlayIconUnsupportedCompression = 4,
  OverlayIconNoScratch = 5,
  OverlayIconDownloadFailed = 6,
  OverlayIconNotFound = 7,
  OverlayIconDecodeFailed = 8,
};

// What a .kmz whose bytes are no ZIP archive at all is refused with.
inline constexpr char KmzNotAnArchiveText[] = "The file is not a KMZ (ZIP) archive";

enum : u64 {
  // Larger entries are refused before anything is allocated for them.
  KmzDocumentMaxBytes = 1000000000,
  KmzIconMaxBytes = 20000000,
  // All that one .kmz may decompress, its documents and icons together: far
  // more than the overlay's tables can take from it, and bounded, so that a
  // document of nothing but spaces, or links repeating it, cannot hold a
  // worker and the memory for minutes.
  KmzInflateBudget = 256000000,
};
// How many documents of one .kmz are read: the first and those it links.
enum { KmzDocumentCapacity = 32 };

// Empties the overlay by its counts: the tables are large (about 190 MB) and
// only their used entries are reset.
void clearVectorOverlay(VectorOverlay* overlay);

// Clears the overlay, then reads the document into it. Empty when both passes
// reached the end of the text; "Truncated file" when the text ended inside an
// open element (what was read stays, and the overlay's warning says so).
String parseKml(const u8* text, u64 length, VectorOverlay* overlay);

// The addresses a document's NetworkLinks name, as written; those past the
// capacity are only counted.
enum { KmlLinkCapacity = 256 };
struct KmlLinks {
  i32 count;
  i32 beyondCapacity;
  String hrefs[KmlLinkCapacity];
};
// parseKml in parts, for documents that link others: each document is read
// into the overlay after those before it (links, when given, takes its
// NetworkLink addresses), then finishKmlOverlay once after the last.
String appendKmlDocument(const u8* text, u64 length, VectorOverlay* overlay, KmlLinks* links);
void finishKmlOverlay(VectorOverlay* overlay);
// Nothing to draw: no marker, no line, no filled area.
bool isVectorOverlayEmpty(const VectorOverlay* overlay);

// Reads a KMZ archive: its first ".kml" entry through parseKml, and the
// entries its NetworkLinks name inside the archive (never a web address; up
// to KmzDocumentCapacity documents, the warning counting those left out),
// then every icon the documents use that the archive holds, decoded into the
// overlay's pixel pool. Empty on success, else the failure that stopped it
// (an archive with nothing to draw is one, so is an entry that would take
// what the archive decompresses past KmzInflateBudget); icon problems only
// set that icon's state and the overlay's warning. Icons named by a web
// address stay pending for the image loader. The caller clears the overlay
// first.
String parseKmz(const u8* bytes, u64 length, VectorOverlay* overlay);
