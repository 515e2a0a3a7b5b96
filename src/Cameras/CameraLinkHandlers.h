#pragma once
// The cameras' part of the drone link's handler table: the camera frames the
// link receives and the per-frame driver of the camera device in use.
struct DroneLinkHandlers;

void registerCameraHandlers(DroneLinkHandlers* table);
