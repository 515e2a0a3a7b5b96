// Any bytes as text (names and messages from drones, files and peers): laid
// out as lines and columns and wrapped into a box with the app's own font,
// with a selection and a pointer, the layout must stay inside its batches
// and report a caret within the text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "SourceCommon/Renderer/SdfText.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static std::vector<u8> metrics = loadFuzzFile(SORVANE_FONT_INFO);
  static RendererInterface* ri = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  if (!sdfFontInfoUsable(metrics.data(), metrics.size())) abort();
  if (size < 4) return 0;
  Anchor anchor = (Anchor)(data[0] % (AnchorCentre + 1));
  i64 selectionStart = data[1] % 64;
  i64 selectionEnd = data[2] & 1 ? SelectionToPointer : data[2] % 64;
  f32 boxWidth = (f32)(data[3] * 4);
  f32 pointerX = (f32)(data[0] * 3);
  data += 4;
  size -= 4;
  u8* bytes = (u8*)malloc(size ? size : 1);
  memcpy(bytes, data, size);
  ByteWriter text = {(i64)size, (i64)size, 0, bytes};
  TextStyle style = makeOutlinedTextStyle(0xFFFFFFFFu, 0xFF000000u, 24);
  DrawRect crop = {0, 1000, 0, 1000};
  DrawRect box = {100, 100 + boxWidth, 100, 900};
  DrawPoint pointer = {pointerX, (f32)(1000 - selectionStart * 15)};
  ri->sdfText.glyphCount = 0;
  ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
  TextLayoutResult result;
  drawTextLines(&result, &text, anchor, DrawPoint{500, 500}, 0.5f, &crop, &style, selectionStart, selectionEnd,
                pointer, metrics.data(), &ri->sdfText, &ri->uiColoredRect, 500, 500);
  if (result.caretIndex < 0 || result.caretIndex > (i64)size || ri->sdfText.glyphCount > (i32)size) abort();
  drawWrappedText(&result, &text, anchor, 0.5f, &box, &crop, &style, selectionStart, selectionEnd, pointer,
                  metrics.data(), &ri->sdfText, &ri->uiColoredRect, 500, 500);
  if (result.caretIndex < 0 || result.caretIndex > (i64)size || ri->sdfText.glyphCount > 2 * (i32)size) abort();
  free(bytes);
  return 0;
}
