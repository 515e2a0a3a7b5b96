#pragma once
// The saved drawings of "Drawn Kmzs": the list to load or merge from, and
// the panel that saves, overwrites, renames and deletes them. The panels keep
// nothing of their own: scroll views, the entry being renamed, the typed name
// and the pending requests are the caller's.
#include "Foundation/String.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

struct ExportedKmzList;
struct FileRequest;
struct KmzEditor;
struct Platform;
struct Preferences;
struct TextInputState;

// The saved drawings, newest first, with "Load" and "Merge": each starts one
// read into the import request while none is pending.
void drawDrawnKmzListPanel(f32 lineHeight, f32 margin, f32 doubleRowHeight, Platform* platform, UiState* ui,
                           RendererInterface* renderer, const ExportedKmzList* list, PanZoomView* menu, DrawRect rect,
                           FileRequest** pendingImport, u32* mergeFlag, u32* target, u32 targetValue);

// Saves the drawing as a new file or over one, renames and deletes; every
// write reports into the list's save result. editedId: the entry whose name
// is typed, -1 for none.
void drawDrawnKmzSavePanel(f32 lineHeight, f32 margin, f32 doubleRowHeight, Platform* platform, UiState* ui,
                           RendererInterface* renderer, TextInputState* textInput, const KmzEditor* editor,
                           ExportedKmzList* list, PanZoomView* menu, i32* editedId, String* name, DrawRect rect,
                           const Preferences* preferences);
