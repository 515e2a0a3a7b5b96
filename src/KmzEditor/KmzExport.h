#pragma once
// The drawing as a KMZ file: "doc.kml" with the lines joined into paths and
// closed rings (each written first in black and wider, then in its colour),
// lone points as pins with a coloured dot, and every marker as a pin whose
// icon is its picture with its number and position printed on it; the icons
// are stored beside the document. The archive goes to the save queue.
#include "KmzEditor/KmzEditor.h"

struct FileRequest;
struct FileRequestTable;
struct SaveQueue;
struct SaveResult;
struct RendererInterface;
struct Preferences;

// The seven dot icons "kmz_dot_red.png" ... "kmz_dot_white.png", requested
// from the embedded assets on the first frame and kept loaded; by colour.
extern const char* const kmzDotIconNames[KmzColorCount];
extern FileRequest* kmzDotIconRequests[KmzColorCount];
enum : u64 { KmzDotIconMaxBytes = 20000 };

// The image asset index of a marker icon's picture (the eight are
// consecutive), -1 when the table has none.
i32 kmzMarkerImageAsset(u32 icon);

// path: relative to the app folder ("Drawn Kmzs/@_@_@_@_@_@.kmz"). result is
// zeroed, then follows the save (2 when written); 16 when a buffer could not
// be had, 22 when an icon could not be made (nothing is saved then). The
// scratch area holds the line graph and then each marker icon with its PNG,
// within budget bytes. The renderer gives the marker images and the font.
void writeKmz(const KmzEditor* editor, String path, SaveQueue* saveQueue, SaveResult* result,
              const RendererInterface* renderer, u8* scratch, i64 budget, const Preferences* preferences);
