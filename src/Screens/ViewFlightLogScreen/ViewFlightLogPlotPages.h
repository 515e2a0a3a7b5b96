#pragma once
// What the flight-log viewer's plot pages work out apart from drawing: the
// name being typed in an axis text and its completion, the verdict on one
// axis expression, and the graph page's fixed sample points.
#include "FlightLog/PlotExpression.h"
#include "FlightLog/PlotView.h"
#include "Foundation/Clipping3d.h"

// The name around the text selection that completion works on: bytes
// [start, end) of the axis text; nothing to complete when empty.
struct PlotToken {
  i64 start;
  i64 end;
  u32 completable;  // not empty, and the selection does not pass its end
};

// anchor and caret: the selection's two ends, in either order.
PlotToken findPlotToken(const u8* text, i64 length, i64 anchor, i64 caret);
// Replaces the token by the suggestion, the text kept within the axis
// text's 2,000 bytes; answers the position just after the inserted bytes.
i64 insertPlotSuggestion(u8* text, i64* length, PlotToken token, const String& suggestion);
// A field's suggestion from its last point on; a message name whole.
String plotSuggestionLabel(const String& suggestion);

// The row the expression page shows under an axis's text field.
enum PlotAxisVerdictKind : u32 {
  PlotAxisUsable = 0,    // every variable recognized: no row
  PlotAxisError = 1,     // "Error" with the parser's text or the unknown name
  PlotAxisConstant = 2,  // "Constant @" with its value
};

struct PlotAxisVerdict {
  u32 kind;  // PlotAxisVerdictKind
  u32 plottable;
  String label;
  String value;
};

// Parses the axis text into the record and judges it against the message
// kinds the log holds.
PlotAxisVerdict checkPlotAxis(PlotExpression* record, const u8* text, i64 length, const LogMessageKeyTable* keys);

// The graph page shows these points whatever the expressions say.
enum : i32 { PlotSamplePointCount = 5 };
extern const PlotPoint PlotSamplePoints[PlotSamplePointCount];
// Their bounding box as zoomPlot takes it: min x, y, z, then max x, y, z.
void plotSampleBounds(f64 bounds[6]);
