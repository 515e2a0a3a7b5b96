#pragma once
// The depths the screens draw at, named by what lies there. The depth test
// keeps the greater depth (the buffer clears to 0), so a larger value draws
// in front; draws at one depth keep their batches' order. Listed back to
// front within each group. Roles that share a value keep their own names, and
// the values are tuned against each other: move one and check what it must
// stay in front of or behind.
#include "Foundation/Types.h"

// ---- Flat ----------------------------------------------------------------------------
// Text only measured, or laid out into a bitmap of its own, where no depth
// test sorts it.
constexpr f32 NoDepth = 0.0f;
// Video filling the window, and the HUD drawn straight onto it.
constexpr f32 VideoDepth = 0.0f;

// ---- A map's stack, in front of its tiles at 0 ---------------------------------------
// A map lying in front of others adds its tiles' depth to these.
constexpr f32 MapTilesDepth = 0.0f;
constexpr f32 MapRasterOverlayDepth = 0.001f;
constexpr f32 MapTerrainDepth = 0.002f;
constexpr f32 MapVectorOverlayDepth = 0.003f;
constexpr f32 MapHomeHintsDepth = 0.004f;
constexpr f32 MapDrawingsDepth = 0.005f;
// Charge drops and drop points.
constexpr f32 MapDropsDepth = 0.006f;
constexpr f32 MapTransectDepth = 0.007f;
constexpr f32 MapGeofenceDepth = 0.008f;
constexpr f32 MapMissionDepth = 0.009f;
// The tracks behind other aircraft.
constexpr f32 MapTrafficTrackDepth = 0.015f;
// The compass button and the wind indicator beside it.
constexpr f32 MapCompassDepth = 0.21f;
constexpr f32 MapCalloutDepth = 0.212f;
constexpr f32 MapTrafficDepth = 0.212f;
constexpr f32 MapDroneDepth = 0.213f;
constexpr f32 MapScaleRulerDepth = 0.214f;
constexpr f32 MapFollowToggleDepth = 0.22f;

// ---- The opening screen: its pictures under its texts and buttons --------------------
constexpr f32 TitleArtDepth = 0.001f;
constexpr f32 TitleTextDepth = 0.002f;

// ---- Screens that show only a map: overlay viewer, map download, takeoff picker ------
constexpr f32 MapScreenTilesDepth = 0.01f;
constexpr f32 OverlayPreviewDepth = 0.2f;
constexpr f32 DownloadRasterOverlayDepth = 0.29f;
constexpr f32 DownloadTerrainDepth = 0.3f;
constexpr f32 DownloadVectorOverlayDepth = 0.31f;
constexpr f32 DownloadStationDepth = 0.39f;
// The limits of the elevation data's coverage.
constexpr f32 DownloadCoverageLineDepth = 0.4f;
constexpr f32 TakeoffRasterOverlayDepth = 0.47f;
constexpr f32 TakeoffTerrainDepth = 0.48f;
constexpr f32 TakeoffVectorOverlayDepth = 0.49f;
constexpr f32 TakeoffHelipadDepth = 0.55f;
constexpr f32 TakeoffPilotDepth = 0.56f;

// ---- A plain screen ------------------------------------------------------------------
// Its texts, buttons and map buttons.
constexpr f32 ContentDepth = 0.5f;
constexpr f32 ContentScrollbarDepth = 0.51f;
// One step in front of the content: fields, the texts and icons on its
// buttons, a setup panel's buttons; the fill under a raised field, and the
// text of a field over a raised fill.
constexpr f32 RaisedFillDepth = 0.59f;
constexpr f32 RaisedDepth = 0.6f;
constexpr f32 RaisedTextDepth = 0.61f;
// The mission's altitude profile beside the Fly Screen's map.
constexpr f32 MissionSideViewDepth = 0.65f;

// ---- Menus, lists and scrolling text views -------------------------------------------
// A row that asks for attention, lit behind the menu.
constexpr f32 MenuHighlightDepth = 0.6f;
// The rows, their texts, drawings and buttons.
constexpr f32 MenuDepth = 0.7f;
// In a row: an input's level track and bar, a check box with its caption,
// and its tick.
constexpr f32 LevelTrackDepth = 0.705f;
constexpr f32 LevelBarDepth = 0.71f;
constexpr f32 MenuScrollbarDepth = 0.71f;
constexpr f32 CheckBoxDepth = 0.72f;
constexpr f32 CheckMarkDepth = 0.73f;
// In a row of the sharing screen: a toggle's box, its tick and its caption.
constexpr f32 ToggleBoxDepth = 0.75f;
constexpr f32 ToggleTickDepth = 0.76f;
constexpr f32 ToggleCaptionDepth = 0.77f;
// A row's icon and what its accessory draws; an icon laid over it, and the
// mark over a toggle's light.
constexpr f32 MenuIconDepth = 0.8f;
constexpr f32 MenuAccessoryDepth = 0.8f;
constexpr f32 MenuIconTopDepth = 0.81f;
constexpr f32 MenuIconMarkDepth = 0.9f;

// ---- Panels over the map -------------------------------------------------------------
// A side panel: its fill, its texts and its scrollbar.
constexpr f32 SidePanelDepth = 0.6f;
constexpr f32 SidePanelTextDepth = 0.7f;
constexpr f32 SidePanelScrollbarDepth = 0.71f;
// The backdrops of the bands and boxes over the map and the video, and their
// texts and scrollbar.
constexpr f32 BackdropDepth = 0.8f;
constexpr f32 BackdropTextDepth = 0.81f;
constexpr f32 BackdropScrollbarDepth = 0.81f;
// The compass calibration's bar, and the texts over it and its picture.
constexpr f32 CalibrationBarDepth = 0.85f;
constexpr f32 CalibrationTextDepth = 0.9f;

// ---- Buttons and readouts over backdrops ---------------------------------------------
constexpr f32 ButtonDepth = 0.9f;
// The telemetry readouts' values, and the strobe's picture and beams.
constexpr f32 ReadoutTextDepth = 0.9f;
constexpr f32 StrobeIconDepth = 0.9f;
// The outline of a cell with no picture.
constexpr f32 ButtonFrameDepth = 0.91f;
// Labels and values over buttons and backdrops, and the pictures in cells.
constexpr f32 LabelDepth = 0.92f;
constexpr f32 FieldDepth = 0.93f;
// An icon drawn under another icon beside it (signal bars, the drone under
// its latches), the icons, and the texts over icons.
constexpr f32 IconUnderDepth = 0.94f;
constexpr f32 IconDepth = 0.95f;
constexpr f32 IconTextDepth = 0.96f;

// ---- Over every screen ---------------------------------------------------------------
constexpr f32 KeyboardDepth = 0.98f;
constexpr f32 KeyboardKeyDepth = 0.99f;
// The frame's corner button (back, or the window mode), and the icon drawn
// on it.
constexpr f32 ChromeButtonDepth = 0.98f;
constexpr f32 ChromeIconDepth = 1.0f;

// ---- Developer screens ---------------------------------------------------------------
constexpr f32 ClippingBackdropDepth = 0.0f;
constexpr f32 DebugPictureDepth = 0.3f;
constexpr f32 TopoTerrainDepth = 0.3f;
constexpr f32 TestAtlasDepth = 0.35f;
constexpr f32 TestSquareDepth = 0.4f;
constexpr f32 DebugGuideLineDepth = 0.4f;
constexpr f32 DetonatorChargeDepth = 0.4f;
constexpr f32 DetonatorButtonDepth = 0.45f;
constexpr f32 ClippingShapeDepth = 0.5f;
constexpr f32 ClippingRectDepth = 0.6f;
constexpr f32 ClippingLineDepth = 0.7f;
constexpr f32 TopoMaskDepth = 0.9f;
constexpr f32 DebugButtonDepth = 0.96f;
constexpr f32 TestTouchDepth = 1.0f;
