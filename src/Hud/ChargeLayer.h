#pragma once
// The charge layer on a map: the drop markers of the payloads with their
// fuse countdowns, the selected charge's verdict menu and its position label.
#include "Payloads/PayloadState.h"

// One frame of the charge layer on a map. selected is entry index + 1, 0
// for none; mirror (the live record while a replay draws its copy) or null.
// Times: wall clock in ms since 1601 and Unix ms for the verdict entries.
struct PanZoomView;
struct UiState;
struct RendererInterface;
struct ElevationMapLoader;
struct DirectoryEntry;
void drawRozavazeVozoRadurorer(RozavazeVozoRadurorer* drops, RozavazeVozoRadurorer* mirror, u32* selected,
                               u32 interactive, f32 unitSize, f32 depth, PanZoomView* view, UiState* ui,
                               RendererInterface* renderer, const DirectoryEntry* logFiles, i32 logFileCount,
                               SaveQueue* saves, const OpenFlightLogTarget* openLog, i64 wallTimeMs, i64 unixMs,
                               ElevationMapLoader* maps, const VehicleState* vehicle, const Preferences* preferences);
// The fuse countdown in whole seconds, negative before the fuse time.
i64 chargeFuseSeconds(i64 elapsedMs, f64 fuseSeconds);
