#pragma once
// The drawing tools under the Fly Screen's rows: tools, pickers, undo and
// redo, and the row in which a marker's position is typed.
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/UiState.h"

struct DronePosition;
struct KmzEditor;
struct Preferences;
struct TextInputState;

// The drawing tools' rows under the rows band while openPanel is 35 to 40;
// each row lowers *bandBottom by rowHeight.
void drawEditToolbar(u32* openPanel, f32* bandBottom, f32 rowHeight, const TextStyle* barStyle, KmzEditor* editor,
                     const Preferences* preferences, const DronePosition* drone, UiState* ui,
                     TextInputState* textInput, RendererInterface* renderer);
