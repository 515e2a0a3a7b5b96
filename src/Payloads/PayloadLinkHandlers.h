#pragma once
// The payloads' part of the drone link's handler table: the payload frames
// the link receives and the payloads' per-frame control.
struct DroneLinkHandlers;

void registerPayloadHandlers(DroneLinkHandlers* table);
