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

enum : u64 {
  // Larger entries are refused before anything is allocated for them.
  KmzDocumentMaxBytes = 1000000000,
  KmzIconMaxBytes = 20000000,
};

// Empties the overlay by its counts: the tables are large (about 190 MB) and
// only their used entries are reset.
void clearVectorOverlay(VectorOverlay* overlay);

// Clears the overlay, then reads the document into it. Empty when both passes
// reached the end of the text; "Truncated file" when the text ended inside an
// open element (what was read stays, and the overlay's warning says so).
String parseKml(const u8* text, u64 length, VectorOverlay* overlay);

// Reads a KMZ archive: its first ".kml" entry through parseKml, then every
// icon the document uses that the archive holds, decoded into the overlay's
// pixel pool. Empty on success, else the failure that stopped it; icon
// problems only set that icon's state and the overlay's warning. Icons named
// by a web address stay pending for the image loader. The caller clears the
// overlay first.
String parseKmz(const u8* bytes, u64 length, VectorOverlay* overlay);
