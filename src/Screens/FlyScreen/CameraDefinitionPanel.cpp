/*
 * Draws one settings row for each parameter of a camera definition, each frame, and turns an
 * accepted edit into a wanted value on that parameter. getCameraParameterOption decides the kind
 * of row: no options gives a number row, and otherwise a selector or a picker. The rows share the
 * entry, selection and name storage in the panel state, so a row's result has to be used before
 * the next row is drawn.
 */
#include <cmath>

#include "Screens/FlyScreen/CameraDefinitionPanel.h"
#include "Foundation/Utf8.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/EditRows.h"

static const char widgetSourceFile[] = "Screens/FlyScreen/CameraDefinitionPanel";

namespace {

// Stamps the time of the last read request. Number rows do this in each frame, option rows only
// when a changed value cannot be sent.
void markInUse(CameraDefinitionParameter* p, i64 now) { p->value.readRequestTime = now; }
bool hasValue(const CameraDefinitionParameter* p) { return p->value.receiveTime != 0; }

}  // namespace

void doCameraDefinitionPanel(CameraDefinitionXml* d, CameraPanelState* panel, i64 now) {
  for (i32 i = 0; i < d->parameterCount; ++i) {
    CameraDefinitionParameter* p = &d->parameters[i];
    ParameterOptions options = getCameraParameterOption(d, i, now);
    const String* title = &p->description;
    if (options.optionCount == 0) {
      // Limits with no range between them, such as 0 and 0, leave nothing to enter, so the
      // parameter gets no row and is not marked as in use.
      if (!(options.max > options.min)) continue;
      markInUse(p, now);
      String value = hasValue(p) ? stringFromDoubleTrimmed(p->value.currentValue, 3) : makeString("Unknown");
      if (options.readOnly) {
        String none = emptyString();
        doEditableRow(title, &value, nullptr, &value, &none, KeyboardNumeric, 0, panel->ui, panel->renderer,
                      panel->input, panel->view, idOf(WIDGET_ID(i)));
        continue;
      }
      String hint = stringFromDoubleTrimmed(options.defaultValue, 3);
      EditableRowResult row = doNumberEntryRow(title, &value, &panel->entry, &hint, KeyboardNumeric, 0, panel->ui,
                                               panel->renderer, panel->input, panel->view,
                                               idOf(WIDGET_ID(i)));
      if (row.submitted) setWantedParameterValue(&p->value, cameraParameterEntryValue(&panel->entry, &options), now);
      continue;
    }
    // Bounds the fill of panel->names below; options past the limit are not offered.
    i32 count = options.optionCount < (i32)CameraPanelOptionLimit ? options.optionCount : (i32)CameraPanelOptionLimit;
    for (i32 k = 0; k < count; ++k) panel->names[k] = cameraOptionText(d, options.firstOption + k);
    CameraParameterValueText current = getCameraParameterValueText(d, i, &options, now);
    OptionRowResult row;
    // 50 still gives the selector, 51 the picker.
    if (p->numericNames <= 50) {
      String none = emptyString();
      row = doOptionSelectorRow(title, &current.text, &none, current.position, &panel->selected, panel->names, count,
                                0, panel->ui, panel->renderer, panel->view, idOf(WIDGET_ID(i)));
    } else {
      row = doPickerRow(title, &current.text, current.position, &panel->selected, panel->names, count,
                        cameraPickerItemWidth(panel->renderer, panel->names, count), 0, panel->ui, panel->renderer,
                        panel->view, idOf(WIDGET_ID(i)));
    }
    // The index is checked before it is added to firstOption: with firstOption 12 and selection 2
    // the value is optionValues[14].
    if (row.changed && panel->selected >= 0 && panel->selected < count) {
      // Only a known type takes a wanted value; any other is just read.
      if (p->value.type >= ParameterTypeUint8 && p->value.type <= ParameterTypeReal64) {
        setWantedParameterValue(&p->value, d->optionValues[options.firstOption + panel->selected], now);
      } else {
        markInUse(p, now);
      }
    }
  }
}

// Gives the widest name as a multiple of the font's line height. With ascender 800, descender -200
// and a widest name of 2500 units it returns 2.5. Without usable font metrics it returns 1.
f32 cameraPickerItemWidth(const RendererInterface* renderer, const String* names, i32 count) {
  const u8* metrics = renderer ? renderer->fontMetrics : nullptr;
  if (!metrics) return 1;
  SdfFontHeader header = readSdfFontHeader(metrics);
  f32 lineHeight = (f32)(header.ascender - header.descender);
  if (lineHeight <= 0) return 1;
  f32 widest = 0;
  for (i32 i = 0; i < count; ++i) {
    f32 width = 0;
    i64 cursor = 0;
    while (cursor < names[i].length) {
      i64 before = cursor;
      i32 codePoint = decodeNextCodePoint(names[i].text, names[i].length, &cursor);
      // Stops at undecodable text, and when the cursor does not advance, which would otherwise
      // loop forever.
      if (codePoint < 0 || cursor <= before) break;
      i32 glyph = sdfGlyphIndex(metrics, codePoint);
      width += glyph >= 0 ? (f32)readSdfGlyph(metrics, glyph).advance : (f32)header.spaceAdvance;
    }
    if (width > widest) widest = width;
  }
  return widest / lineHeight;
}
