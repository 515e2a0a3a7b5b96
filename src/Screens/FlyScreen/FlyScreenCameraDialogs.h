#pragma once
// The camera configuration dialog and the Gremsy Vio and Lynx panels: scroll
// menus with the photo interval, the camera's definition settings and, by
// camera, the WIRIS lens, the FPV mounting or the definition version notice.
#include "Cameras/CameraParameters.h"
#include "DroneLink/Drone.h"
#include "Foundation/String.h"
#include "Screens/FlyScreen/FlyScreenCameraRules.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

struct Application;
struct FlyScreenState;
struct Platform;
struct Preferences;
struct RelayControlBlock;
struct TextInputState;

// The Fly Screen's camera dialogs over the left of the free area: the
// configuration dialog (20) and the Gremsy Vio (21) and Lynx (22) panels.
void drawFlyScreenCameraDialogs(FlyScreenState* s, Application* app, Platform* platform, const DrawRect* area,
                                TextInputState* input, UiState* ui, RendererInterface* renderer, i64 now);

// The name shown for a camera model code; empty for 0 and unknown codes.
const char* cameraModelName(u32 modelCode);
// The camera configuration dialog: page 0 lists the recognised cameras,
// page p shows camera p's settings (the caller keeps the page).
void drawCameraConfigDialog(String* edit, CameraPanelState* panel, Platform* platform, TextInputState* input,
                            UiState* ui, RendererInterface* renderer, Preferences* preferences,
                            RelayControlBlock* relay, const RecognisedCameras* cameras, u32* page,
                            const PayloadState* payload, PanZoomView* view, DrawRect rect, i64 now);
// The Gremsy cameras' panels: photo interval, definition settings and the
// notice of a definition version other than the carried one.
void drawGremsyVioPanel(String* edit, CameraPanelState* panel, Platform* platform, TextInputState* input, UiState* ui,
                        RendererInterface* renderer, Preferences* preferences, const GremsyVioState* vio,
                        const Application* app, CameraDefinitionXml* definition, PanZoomView* view, DrawRect rect,
                        i64 now);
void drawGremsyLynxPanel(String* edit, CameraPanelState* panel, Platform* platform, TextInputState* input,
                         UiState* ui, RendererInterface* renderer, Preferences* preferences,
                         const GremsyLynxState* lynx, const Application* app, CameraDefinitionXml* definition,
                         PanZoomView* view, DrawRect rect, i64 now);
