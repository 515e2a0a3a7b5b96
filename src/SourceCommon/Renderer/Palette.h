#pragma once
// Every colour the system draws with, named by what it colours, so that a
// call reads by role and the contrast of text against its ground can be
// checked here rather than across the screens. Roles that share a value today
// keep their own names: a role is retuned here without touching its callers.
// Colours are RGBA with red in the low byte (0xAABBGGRR); alpha 0x00 draws
// nothing, a partial alpha lets the map or the video show through.
#include "Foundation/Types.h"

// ---- Text ----------------------------------------------------------------------------
// Labels and values on dark fills, backdrops, the map and the video.
constexpr u32 TextColor = 0xFFFFFFFFu;
// Labels on light grounds: callouts, waypoint numbers, a held bay counter,
// the slope legend's swatches, the map's attribution.
constexpr u32 TextOnLightColor = 0xFF000000u;
// The rim that keeps light text readable over the map and the video.
constexpr u32 TextOutlineColor = 0xFF000000u;
// The rim that keeps dark text readable over the map (the attribution).
constexpr u32 LightTextOutlineColor = 0xFFFFFFFFu;
// The outline colour of text, or of a filled rectangle, drawn without one.
constexpr u32 NoOutlineColor = 0x00FFFFFFu;
// The highlight behind selected text.
constexpr u32 TextSelectionColor = 0xFFE36400u;
// A vehicle value whose data is too old to trust: a dimmer tone of the fresh
// value's white, always ringed by the outline below (staleTextStyle). It reads
// above 4.5:1 on the backdrop even over a white map tile or white video.
constexpr u32 StaleValueColor = 0xFFB0B0B0u;
constexpr u32 StaleValueOutlineColor = 0xFF000000u;
// The label of a bar action or a flight command that cannot act now: plainly
// dimmer than an enabled white label, still about 3:1 on the backdrop over
// the brightest ground.
constexpr u32 GreyedActionTextColor = 0xFF8C8C8Cu;
// The label of a setup screen's button that cannot act now.
constexpr u32 DisabledButtonTextColor = 0xFF000000u;
// The placeholder of an empty console.
constexpr u32 PlaceholderTextColor = 0xFFC0C0C0u;

// ---- Text fields ---------------------------------------------------------------------
// The hint of an empty field on a panel or a bar: the value in use, which the
// pilot reads in flight; dimmer than typed text, 4.5:1 on the backdrop even
// over a white map tile.
constexpr u32 FieldHintColor = 0xFFA0A0A0u;
// The hint of an empty field on a grey or black field fill.
constexpr u32 FilledFieldHintColor = 0xFF808080u;
// The hint of a camera setting's entry field (its hint is empty).
constexpr u32 CameraEntryHintColor = 0xFF303030u;
// The fill behind the typed coordinates of the edit toolbar.
constexpr u32 CoordinateFieldFillColor = 0xFF505050u;
// The fill and the outline of a setup screen's field being edited.
constexpr u32 SetupFieldFillColor = 0xFF000000u;
constexpr u32 SetupFieldOutlineColor = 0xFFC0C0C0u;

// ---- Buttons and keys ----------------------------------------------------------------
constexpr u32 ButtonFillColor = 0xFF505050u;
// A held button; also its outline.
constexpr u32 ButtonPressedColor = 0xFFC0C0C0u;
// The Main Screen button that asks for attention pulses between its fill and
// this.
constexpr u32 ButtonAttentionColor = 0xFF656600u;
// Buttons laid over the map and the video: no fill until held.
constexpr u32 BarButtonFillColor = 0x00000000u;
constexpr u32 BarButtonPressedColor = 0x66FFFFFFu;
// Buttons laid over the light map of the map download screen, when held.
constexpr u32 MapButtonPressedColor = 0x40000000u;
// The white frame of an outlined cell on the bars and toolbars.
constexpr u32 CellOutlineColor = 0xFFFFFFFFu;
// The inside of a rectangle drawn as an outline only.
constexpr u32 NoFillColor = 0x00FFFFFFu;
// Keys of the on-screen keyboard and of the camera's exposure panel.
constexpr u32 KeyFillColor = 0xFF303030u;
constexpr u32 KeyBorderColor = 0xFFC0C0C0u;
constexpr u32 KeyboardBackgroundColor = 0xFF000000u;
// The camera's menu cross: its keys at rest, under the pointer, held, and
// their outline.
constexpr u32 PadFillColor = 0xFF000000u;
constexpr u32 PadHoverFillColor = 0xFF303030u;
constexpr u32 PadHeldFillColor = 0xFF505050u;
constexpr u32 PadOutlineColor = 0xFFFFFFFFu;
// The camera's toggle switches: the record mark and the light parts, bright
// while they can act, dimmed while held or blocked.
constexpr u32 ToggleMarkColor = 0xFF2020FFu;
constexpr u32 ToggleMarkDimColor = 0xFF1010AAu;
constexpr u32 ToggleLightColor = 0xFFFFFFFFu;
constexpr u32 ToggleLightDimColor = 0xFFAAAAAAu;
// Strokes of icons drawn from lines on dark fills (back, full screen, arrows).
constexpr u32 IconColor = 0xFFFFFFFFu;
// The translucent figures of icons (photo footprints).
constexpr u32 IconShadeColor = 0x77FFFFFFu;

// ---- Grounds -------------------------------------------------------------------------
// Behind every screen that sets no other colour.
constexpr u32 ScreenClearColor = 0xFF000000u;
constexpr u32 MainScreenClearColor = 0xFF090314u;
// Beside the video where its picture does not fill the area.
constexpr u32 VideoClearColor = 0xFF000000u;
// Behind the payload setup screens.
constexpr u32 SetupBackgroundColor = 0xFF303030u;
// Behind the compass calibration's pictures, and its bar.
constexpr u32 CompassCalibrationBackgroundColor = 0xFFFFFFFFu;
// Behind the map where no tile has arrived yet.
constexpr u32 MapClearColor = 0xFFE9EFF2u;
// Behind readouts and panels laid over the map and the video: dark enough
// that white and stale values keep 4.5:1 over a white tile or white video,
// while the map still shows through.
constexpr u32 BackdropColor = 0xCC000000u;
// The scroll bar of the Fly Screen's lists over the map.
constexpr u32 ScrollbarColor = 0xFFFFFFFFu;
// The scroll bar of a setup screen.
constexpr u32 SetupScrollbarColor = 0xFFC0C0C0u;

// ---- Menus ---------------------------------------------------------------------------
constexpr u32 MenuTitleColor = 0xFFFFFFFFu;
// Descriptions, values, separator lines and outlines of menu rows.
constexpr u32 MenuTextColor = 0xFFC0C0C0u;
constexpr u32 MenuBackgroundColor = 0xFF303030u;
constexpr u32 MenuTickedColor = 0xFFCACC00u;
// The hint of an empty field on a menu: dimmer than typed text, 4.5:1 on the
// menu's fill.
constexpr u32 MenuHintColor = 0xFF9A9A9Au;
// The tick of a ticked checkbox row.
constexpr u32 MenuTickMarkColor = 0xFFFFFFFFu;
// The thumb and the track of a slider row.
constexpr u32 MenuSliderThumbColor = 0xFFC0C0C0u;
constexpr u32 MenuSliderTrackColor = 0xFF000000u;
// A control's row on the binds screen with no action bound, darker than the
// menu's own fill.
constexpr u32 UnboundRowFillColor = 0xFF202020u;
// The live level of a bound input: at rest, pressed or past its threshold,
// moved to its positive and negative side, and the track under it.
constexpr u32 InputLevelIdleColor = 0xFFE36400u;
constexpr u32 InputLevelActiveColor = 0xFF00DDFFu;
constexpr u32 InputLevelPositiveColor = 0xFFCACC00u;
constexpr u32 InputLevelNegativeColor = 0xFF9E0283u;
constexpr u32 InputLevelTrackColor = 0xFF000000u;
// The record dot of the binds screen's photo and video pictograms.
constexpr u32 PictogramRedDotColor = 0xFF2020FFu;
// Callout balloons on the map: fill, rim and pointer.
constexpr u32 CalloutFillColor = 0xFFFFFFFFu;
constexpr u32 CalloutRimColor = 0xFF000000u;
// The hill slope bands from 20 degrees up, five degrees each: the legend's
// swatches (the map's slope layer itself is shaded with the same colours by
// Shaders/textured_2d_fragment.glsl).
constexpr u32 SlopeBandColors[6] = {0xFF0DDB89u, 0xFF0CF7F7u, 0xFF0295D9u, 0xFF0226D9u, 0xFFE3059Du, 0xFFE33105u};

// ---- Alerts --------------------------------------------------------------------------
// Danger: a fault, a limit crossed, an overheating camera.
constexpr u32 WarningColor = 0xFF0000DDu;
// Care: a state to watch.
constexpr u32 CautionColor = 0xFF00DDFFu;

// ---- Drawing on the map and the video ------------------------------------------------
// Lines and marks drawn over the map or the video, and the black rim drawn
// under or around them.
constexpr u32 MapLineColor = 0xFFFFFFFFu;
constexpr u32 MapLineOutlineColor = 0xFF000000u;
// Draggable vertex handles of the region editors.
constexpr u32 HandleFillColor = 0xFFFFFFFFu;
constexpr u32 HandleRimColor = 0xFF000000u;
// The wind sock's stripes.
constexpr u32 WindsockStripeColor = 0xFF0070DDu;
constexpr u32 WindsockGapColor = 0xFFFFFFFFu;
// The circle dragged to steer the drone.
constexpr u32 DragCircleFillColor = 0x77000000u;
constexpr u32 DragCircleOutlineColor = 0xFF505050u;
// Aircraft reported over ADS-B: the track of one flying at or below the
// warning cylinder, of one above it, and the arrow to one off the map.
constexpr u32 LowTrafficTrackColor = 0xFF00FFFFu;
constexpr u32 HighTrafficTrackColor = 0xFFFFFF00u;
constexpr u32 TrafficArrowColor = 0xFF00DDFFu;
// The latitudes beyond which the elevation data ends (map download screen).
constexpr u32 ElevationLimitLineColor = 0xFF0000DDu;
// The charge layer: the verdict on a drop, the line to the nearest charge.
constexpr u32 ChargeVerdictColor = 0xFF00DDFFu;
constexpr u32 ChargeDistanceLineColor = 0xFF0000DDu;

// ---- Missions ------------------------------------------------------------------------
constexpr u32 OrdinaryLegColor = 0xFFE36400u;
// A leg flown with the igniter on.
constexpr u32 IgnitionLegColor = 0xFF00DDFFu;
// A mission preview's geofence and vertices.
constexpr u32 PreviewFenceColor = 0xFFFFFFFFu;
// The side views of a mission and of a replayed log: sky, terrain, the bands
// of the low altitude warning margin, the airspace band; the mission's guides,
// snap marks and warning dot.
constexpr u32 SideViewSkyColor = 0xFFFFA64Du;
constexpr u32 SideViewTerrainColor = 0xFF364459u;
constexpr u32 SideViewDarkMarginColor = 0xFF267326u;
constexpr u32 SideViewLightMarginColor = 0xFF339933u;
constexpr u32 SideViewAirspaceColor = 0xFFFFCC99u;
constexpr u32 SideViewGuideColor = 0x77505050u;
constexpr u32 SnapMarkColor = 0xFF0070DDu;

// ---- Flight logs ---------------------------------------------------------------------
// A log's track image and the viewer's side view: the flight, and where the
// Aurex was dropping.
constexpr u32 FlightTrackColor = 0xFFE36400u;
constexpr u32 DroppingTrackColor = 0xFF00DDFFu;

// ---- Drone setup ---------------------------------------------------------------------
// The multirotor the compass calibration turns: its body and the marking on
// its back half.
constexpr u32 DroneModelBodyColor = 0xFF505050u;
constexpr u32 DroneModelMarkingColor = 0xFF0070DDu;

// ---- Overlays ------------------------------------------------------------------------
// The seven colours a pilot draws overlays in, in the order of the editor's
// colour choices.
constexpr u32 OverlayRedColor = 0xFF0000DDu;
constexpr u32 OverlayOrangeColor = 0xFF0070DDu;
constexpr u32 OverlayYellowColor = 0xFF00DDFFu;
constexpr u32 OverlayAquaColor = 0xFFCACC00u;
constexpr u32 OverlayBlueColor = 0xFFE36400u;
constexpr u32 OverlayPurpleColor = 0xFF9E0283u;
constexpr u32 OverlayWhiteColor = 0xFFFFFFFFu;
// What an overlay file's line and polygon styles draw in when they name no
// colour.
constexpr u32 OverlayDefaultLineColor = 0xFFFFFFFFu;
constexpr u32 OverlayDefaultFillColor = 0x77FFFFFFu;
// What an overlay file's colour that does not read as hexadecimal draws in.
constexpr u32 OverlayUnreadableColor = 0xFFFFFFFFu;
// The black under-line an exported overlay gives every line.
constexpr u32 OverlayLineOutlineColor = 0xFF000000u;
// Behind an overlay's preview picture.
constexpr u32 OverlayPreviewBackgroundColor = 0xFF303030u;

// ---- Developer tools -----------------------------------------------------------------
// The glyph preview: behind it, and behind the glyph inside its picture.
constexpr u32 GlyphPreviewClearColor = 0xFFFFFFFFu;
constexpr u32 GlyphPreviewBackgroundColor = 0xFFCACC00u;
// Behind the developer menu.
constexpr u32 DeveloperMenuClearColor = 0xFF090314u;
// The Test Screen's square: at rest, while a pointer is held, while F is held.
constexpr u32 TestSquareIdleColor = 0xFFCACC00u;
constexpr u32 TestSquarePressedColor = 0xFF0000DDu;
constexpr u32 TestSquareKeyColor = 0xFF0070DDu;
// The hint of the Test Screen's empty text field.
constexpr u32 TestFieldHintColor = 0xFF303030u;
// The disc under each held pointer, and its rim.
constexpr u32 TouchDiscColor = 0xFF0070DDu;
constexpr u32 TouchDiscRimColor = 0xFF000000u;
// The cropping test: the inner rectangle, the rounded rectangle, the triangle
// and the two lines.
constexpr u32 ClippingBackdropColor = 0xFF303030u;
constexpr u32 ClippingRectFillColor = 0xFF00DDFFu;
constexpr u32 ClippingRectOutlineColor = 0xFFCACC00u;
constexpr u32 ClippingTriangleColor = 0xFFCACC00u;
constexpr u32 ClippingFirstLineColor = 0xFF0000DDu;
constexpr u32 ClippingSecondLineColor = 0xFFE36400u;
// The Duniks playground's button, at rest and pressed.
constexpr u32 DetonateButtonColor = 0xFF0000DDu;
constexpr u32 DetonateButtonPressedColor = 0xFF00DDFFu;
// Around the topo icon's square, and behind it.
constexpr u32 TopoIconMaskColor = 0xFF000000u;
constexpr u32 TopoIconClearColor = 0xFF505050u;
// The 3-D test: the floor grid and the faces of its three boxes (+y, +x,
// -y, -x, +z, -z).
constexpr u32 Test3DGridColor = 0xFF303030u;
constexpr u32 Test3DModelColor = 0xFFFFFFFFu;
constexpr u32 Test3DBoxColors[3][6] = {
    {0xFF0000DDu, 0xFF0070DDu, 0xFF00DDFFu, 0xFFCACC00u, 0xFFE36400u, 0xFF9E0283u},
    {0xFF9E0283u, 0xFF0000DDu, 0xFF0070DDu, 0xFF00DDFFu, 0xFFCACC00u, 0xFFE36400u},
    {0xFFE36400u, 0xFF9E0283u, 0xFF0000DDu, 0xFF0070DDu, 0xFF00DDFFu, 0xFFCACC00u},
};

// ---- Flight-log viewer ---------------------------------------------------------------
// The toggle square of an entry-filter row: on, off and its rim.
constexpr u32 FilterToggleOnColor = 0xFFCACC00u;
constexpr u32 FilterToggleOffColor = 0xFF303030u;
constexpr u32 FilterToggleRimColor = 0xFFC0C0C0u;
constexpr u32 FilterCheckMarkColor = 0xFFFFFFFFu;
// The entry list's rows by what they hold: a received datagram, a sent one,
// any other entry; their texts, top lines and the replay marker are black.
constexpr u32 ReceivedEntryFillColor = 0xFFFFFFFFu;
constexpr u32 SentEntryFillColor = 0xFFEEEEEEu;
constexpr u32 OtherEntryFillColor = 0xFFAAAAAAu;
constexpr u32 EntryLineColor = 0xFF000000u;
// Behind the entry list, and the scroll bars of the list and the filter page.
constexpr u32 EntryListBackgroundColor = 0xFF000000u;
constexpr u32 EntryListScrollbarColor = 0xFF505050u;
// The plot box's axes and its grid on the back planes.
constexpr u32 PlotAxisColor = 0xFFFFFFFFu;
constexpr u32 PlotGridColor = 0xFF303030u;
// The plot page's completion strip, its suggestion buttons and the graph's sample points.
constexpr u32 PlotSuggestionStripColor = 0xFF000000u;
constexpr u32 PlotSuggestionFillColor = 0xFF303030u;
constexpr u32 PlotSamplePointColor = 0xFFFFFFFFu;
// The pressed fill of the viewer's outlined buttons.
constexpr u32 PlaybackPressedColor = 0x77FFFFFFu;
// The field a log's new name is typed in.
constexpr u32 RenameFieldFillColor = 0xFF505050u;
